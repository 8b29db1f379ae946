// Leak reports the media tests leave to their owners: GLib's allocations in its library
// constructor, which live for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
