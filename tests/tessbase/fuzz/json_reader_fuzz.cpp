// Fuzz target for the JSON reader: any input must parse or fail cleanly, and
// whatever parses must write back to text that parses to an equal tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json_reader.h"
#include "base/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (int options : {base::JSON_PARSE_RFC, base::JSON_ALLOW_TRAILING_COMMAS}) {
    std::unique_ptr<base::Value> value = base::JSONReader::Read(text, options);
    if (!value) continue;
    std::string out;
    if (!base::JSONWriter::Write(*value, &out)) std::abort();
    std::unique_ptr<base::Value> again = base::JSONReader::Read(out);
    if (!again || !again->Equals(value.get())) std::abort();
  }
  return 0;
}
