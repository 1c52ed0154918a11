// The thread sanitizer's defaults for the classroom tests (only in the
// tsan build).
//
// Qt's raster engine spreads large image work (conversions, smooth
// scaling, drawing a 960 x 720 page) over Qt's own thread pool, which
// hands its tasks over with futexes inside Debian's uninstrumented
// libQt6Core: the sanitizer sees those threads' allocations and copies but
// not their ordering, and reports every hand-over. Accesses made inside
// uninstrumented libraries are therefore not checked; every access of the
// system's own code still is.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif
