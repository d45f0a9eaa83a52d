// Exits with 0 when the first count comes back as 1.
int WindowNext();
int main() { return WindowNext() == 1 ? 0 : 1; }
