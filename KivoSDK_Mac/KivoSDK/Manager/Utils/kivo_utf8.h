// UTF-8 checks of byte strings. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace kivo {

// Length (1 to 4) of the well-formed UTF-8 sequence at the start of `bytes` (of `size` bytes);
// 0 when it is not one: a stray continuation byte, a cut sequence, an overlong form, a
// surrogate or a code point above U+10FFFF.
size_t KivoUtf8SequenceLength(const unsigned char* bytes, size_t size);
// Whether the whole text is well-formed UTF-8.
bool KivoIsValidUtf8(const std::string& text);

}  // namespace kivo
