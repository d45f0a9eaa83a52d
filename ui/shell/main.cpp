// Entry point of the program (placeholder until the start-up sequence lands).
#include <cstdio>

int main() {
    std::puts("Vexil: nothing is started yet.");
    return 0;
}
