/*
 * Names the calling thread through pthreads, after cutting the name to its first 15 bytes.
 */
#include "kivo_thread_name.h"

#include <pthread.h>

namespace kivo {

std::string KivoThreadNameFor(const std::string& name) { return name.substr(0, 15); }

void KivoSetCurrentThreadName(const std::string& name) {
  pthread_setname_np(pthread_self(), KivoThreadNameFor(name).c_str());
}

}  // namespace kivo
