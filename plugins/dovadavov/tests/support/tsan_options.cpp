// The thread sanitizer's defaults for the classroom's tests (read only by a
// sanitized build; TSAN_OPTIONS adds to them). Qt's image code runs large
// scalings and conversions on Qt's own thread pool, which hands its tasks
// and buffers over under QMutex, a futex the sanitizer cannot see: every
// allocation Qt makes there would look unordered. Allocations and copies that
// uninstrumented libraries make are therefore not checked; the system's own
// code still is.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
