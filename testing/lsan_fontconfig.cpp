// Leaks the sanitizer must not report in a program that draws text with Qt
// (link orvtest_lsan_fontconfig): fontconfig keeps parts of its
// configuration unreachable once Qt has loaded the font list, and the
// application lives until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
