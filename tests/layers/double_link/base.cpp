// Counts calls; the increment comes first, so the first returns 1.
int base_counter = 0;
int BaseNext() { return ++base_counter; }
