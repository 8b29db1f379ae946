// Leak reports the communication library's media tests and helper programs leave to their owners: GLib's allocations in its library
// constructor, which live for the life of the process (GLib has no frame pointers, so the
// allocation stacks are taken the slow way to reach the constructor frame), and OpenSSL's
// per-thread state on GStreamer's DTLS threads, which GLib's thread pool keeps past the end of a
// call (seen when a process quits right after its connection was lost).
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\nleak:libgstdtls.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
