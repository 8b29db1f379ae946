// JSON helpers of the messenger (the dictionary category of the original
// messenger): compact writer, tolerant reader, UTF-8 validation.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <cstddef>

// Compact UTF-8 JSON text of `object` (no added white space).
QByteArray PLIPCToJsonString(const QJsonObject& object);

// Parses `text` as a JSON object. Anything else (parse error, an array, a
// scalar) gives an empty object and *ok = false.
QJsonObject PLIPCDictionaryWithString(const QByteArray& text, bool* ok = nullptr);

// True when [data, data + size) is well-formed UTF-8 (no overlongs, no
// surrogates, nothing above U+10FFFF).
bool PLIPCIsValidUtf8(const char* data, size_t size);
