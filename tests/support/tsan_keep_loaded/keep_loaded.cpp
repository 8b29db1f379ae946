// Linked into every program of the ThreadSanitizer build (top CMakeLists).
// The lists (tests/*/tsan.supp) name Mesa's GL driver, its GLX and EGL front
// ends, xcb's DRI2 library and NSS's crypto modules under called_from_lib,
// and ThreadSanitizer ends the process when such a library is unloaded. Mesa
// unloads its libraries when the last display or context using them closes
// (a Qt window, libobs's graphics at shutdown), NSS its modules when the last
// SRTP session ends, so each program loads them once here and keeps them for
// its whole life. A program that uses none of them pays a few hundred
// milliseconds.
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void KeepSkippedLibrariesLoaded() {
  static const char* const kLibraries[] = {
      "libGLX_mesa.so.0",
      "libEGL_mesa.so.0",
      "libxcb-dri2.so.0",
      "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
      "libsoftokn3.so",
      "libfreeblpriv3.so",
  };
  for (const char* name : kLibraries)
    dlopen(name, RTLD_NOW | RTLD_NODELETE);
}

}  // namespace
