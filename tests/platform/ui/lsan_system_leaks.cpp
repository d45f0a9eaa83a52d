// The leak checker of the sanitizer builds skips what system libraries keep for the life of
// the process: the font configuration caches the toolkit's text rendering fills. Only system
// libraries are named here, so that every leak of our own code is still reported.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
