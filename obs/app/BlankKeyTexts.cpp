/*
 * Parses INI-style locale text into a key-to-text map, keeping only entries whose key contains a
 * space or tab. AddFile reads a whole file and feeds it to AddText. Find looks keys up through the
 * map's transparent comparator without building a string.
 */
#include "BlankKeyTexts.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace {

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  // All-blank input yields an empty view.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// A quoted value loses its quotes and its escapes (\n, \t, \", \\); an
// unquoted one is taken as it stands.
std::string Value(std::string_view v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  v = v.substr(1, v.size() - 2);
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it stands.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char next = v[++i];
    // Any other escaped character stands for itself, so backslash-quote gives a quote and a
    // doubled backslash gives one backslash.
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

}  // namespace

void BlankKeyTexts::AddText(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string_view trimmed = Trim(line);
    // Lines starting with ; or # and section headers are skipped. Sections are not tracked, so
    // equal keys in different sections replace each other.
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' || trimmed.front() == '[') continue;
    const size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = Trim(trimmed.substr(0, eq));
    // Keys without any blank are left to the libobs lookup.
    if (key.empty() || key.find_first_of(" \t") == std::string_view::npos) continue;
    // Later lines and later files replace the earlier text of the same key.
    texts[std::string(key)] = Value(Trim(trimmed.substr(eq + 1)));
  }
}

bool BlankKeyTexts::AddFile(const std::string& path) {
  // Binary mode keeps any CR at line ends; Trim removes it after getline.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  AddText(all.str());
  return true;
}

const char* BlankKeyTexts::Find(const char* key) const {
  if (!key) return nullptr;
  const auto it = texts.find(std::string_view(key));
  return it == texts.end() ? nullptr : it->second.c_str();
}
