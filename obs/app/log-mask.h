// Masks secrets in log text: stream keys in RTMP push addresses, and the
// values of query parameters, JSON members and "name=value" / "name: value"
// pairs whose names say key, token, secret, password, sign or auth.
// Thread-safe.
#pragma once

#include <string>

std::string MaskSecrets(const std::string& text);
// A push address with its stream key masked ("rtmp://host/app/****").
std::string MaskPushUrl(const std::string& url);
