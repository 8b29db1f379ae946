// Fuzz target over the ELF identity-note reader (the peer's executable is
// outside input): the input is written to a memory file and parsed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PLElfNote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("elf", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size == 0 || write(fd, data, size) == ssize_t(size)) {
    std::string value, error;
    // A refusal says why; a note read comes from inside the file.
    if (PLReadElfNote(fd, ".note.pellum.team", "Pellum", 1, &value, &error)) {
      if (value.size() > size) std::abort();
    } else if (error.empty()) {
      std::abort();
    }
  }
  close(fd);
  return 0;
}
