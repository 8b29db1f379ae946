// Fills the narrowing table of the global locale's std::ctype<char> whole,
// once, while the program or library that includes this loads (before any
// thread of ours runs). libstdc++ fills that table lazily, one character at a
// time, from whichever thread narrows the character first; every std::regex
// compile narrows, so two threads compiling their first regexes write the
// table at once. Filled whole, the table is only read from then on.
// Include it in each source file that compiles a std::regex.
#pragma once

#include <locale>

namespace stdlocale {

inline bool FillNarrowTable() {
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  char from[256];
  char to[256];
  for (int i = 0; i < 256; ++i) from[i] = static_cast<char>(i);
  ctype.narrow(from, from + 256, '\0', to);
  return true;
}

// One fill per program or library that includes this header.
[[maybe_unused]] static const bool kNarrowTableFilled = FillNarrowTable();

}  // namespace stdlocale
