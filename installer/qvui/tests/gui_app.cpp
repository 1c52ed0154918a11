// Leaks the sanitizer must not report in this test program: fontconfig keeps
// parts of its configuration unreachable once Qt has loaded the font list,
// and the offscreen application lives until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
