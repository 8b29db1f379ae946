// Entry points of the Nautilus module besides the three that Nautilus calls.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*plsyncstatus_url_opener_fn)(const char* url, void* ctx);

// Test seam, to be called before nautilus_module_initialize: the home
// folder and flag folder to use instead of the passwd home and /var/tmp, and
// a function that receives action URLs instead of the desktop's URL handler.
// NULL or empty values keep the defaults.
__attribute__((visibility("default"))) void plsyncstatus_module_configure(const char* home, const char* flag_folder,
                                                                         plsyncstatus_url_opener_fn opener,
                                                                         void* opener_ctx);

#ifdef __cplusplus
}
#endif
