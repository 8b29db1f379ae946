// Keeps the objects loaded so far mapped past their last dlclose
// (RTLD_NODELETE), so that a leak report at exit can still name their frames.
// The names are gathered first and opened after the walk: a dlopen from
// inside dl_iterate_phdr's callback holds the loader's lock while a
// sanitizer's dlopen hook takes its own, the other way round from a thread
// that loads a library at the same moment (the GL driver's JIT does).
// dlmopen into the base namespace is dlopen without the sanitizers' hook:
// that hook walks every loaded object again on each call, which made this
// walk quadratic (minutes for the studio's few hundred objects under TSan),
// and an object already loaded brings nothing new for it to see.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace pellum::test {

template <typename Which>
void KeepLoadedObjectsMapped(Which&& which) {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  for (const std::string& name : names)
    if (which(name)) dlmopen(LM_ID_BASE, name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace pellum::test
