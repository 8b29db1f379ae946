// MD5 digest (RFC 1321). Stateless; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kivo {

std::array<uint8_t, 16> KivoMd5(const void* data, size_t length);
// 32 lowercase hexadecimal digits.
std::string KivoMd5Hex(const std::string& text);

}  // namespace kivo
