// Locale keys that a text lookup could not find. Any thread may call.
#pragma once

#include <string>
#include <vector>

// Notes a key that has no text in the loaded locale: the first time a key is
// noted it is logged at debug level (the key only); later notes of the same
// key are not logged again.
void NoteMissingTextKey(const char* key);

// Every key noted since the start, sorted.
std::vector<std::string> MissingTextKeys();
