// The main of the executable that holds every benchmark (the sanitizer
// build's vexil_benchmarks): the benchmark runner, then the program scenes
// that benchmarks started are closed while the window layer still exists.
#include "bench/program_scene.h"

int main(int argc, char** argv) {
    return vexil_bench::RunBenchmarksThenCloseScenes(argc, argv);
}
