// Leak reports the communication library's media tests and helper programs leave to their owner,
// OpenSSL: the state it keeps for each thread, made on the thread's first use of it (the random
// generators by `RAND_get0_public` and `RAND_get0_private`, the error queue by the first
// `ERR_clear_error` of an SSL read or handshake) and freed by OpenSSL's thread-stop handler; the
// DTLS elements use OpenSSL on GStreamer's streaming threads, some of which end without it. The
// entries name OpenSSL's functions, never a GStreamer module: an allocation of ours made in a
// callback under a DTLS element's push is still checked, and so is everything GLib allocates
// (its first quark block is marked by glib_quark_block.c, linked beside this file in
// leak-checking builds). The allocation stacks are taken the slow way: GLib and OpenSSL have no
// frame pointers, and a suppression must see the OpenSSL frame.
extern "C" const char* __lsan_default_suppressions() { return "leak:RAND_get0_public\nleak:RAND_get0_private\nleak:ERR_clear_error\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
