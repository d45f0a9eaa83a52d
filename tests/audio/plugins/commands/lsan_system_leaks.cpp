// The window tests here draw text through the toolkit, whose font configuration keeps caches
// for the life of the process; the leak checker of the sanitizer builds is told to skip that
// system library only, so that leaks of our own code are still reported.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
