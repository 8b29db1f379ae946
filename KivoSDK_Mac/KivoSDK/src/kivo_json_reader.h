// Type-checked reading of signalling JSON: wrong member types give empty text, 0 or false
// instead of an exception. Stateless; any thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace kivo {

// Parses text whose root is a JSON object; false for anything else.
bool KivoParseJsonObject(const std::string& text, Json::Value& root);

// The member, or a null value when v is not an object or lacks the key.
const Json::Value& KivoJsonMember(const Json::Value& v, const char* key);

// Text of a value: strings as they are, numbers in decimal, booleans "true"/"false",
// anything else empty.
std::string KivoJsonText(const Json::Value& v);
// Integer of a value: numbers truncated and clamped to 32 bits, booleans 0/1, texts as atoi
// reads them, anything else 0.
int32_t KivoJsonInt(const Json::Value& v);
// Boolean of a value: booleans, non-zero numbers, the texts "true" and "1".
bool KivoJsonBool(const Json::Value& v);

// Leading decimal integer of a text as atoi reads it, clamped to 32 bits (0 when none).
int32_t KivoTextToInt(const std::string& text);
// Leading floating number of a text as atof reads it (0 when none).
double KivoTextToDouble(const std::string& text);

inline std::string KivoJsonText(const Json::Value& v, const char* key) { return KivoJsonText(KivoJsonMember(v, key)); }
inline int32_t KivoJsonInt(const Json::Value& v, const char* key) { return KivoJsonInt(KivoJsonMember(v, key)); }
inline bool KivoJsonBool(const Json::Value& v, const char* key) { return KivoJsonBool(KivoJsonMember(v, key)); }

}  // namespace kivo
