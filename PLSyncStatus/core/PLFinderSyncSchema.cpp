/*
 * Builds the action URL for a context-menu choice. The constructor picks the action name and
 * whether the path is a folder or a file. fullSchema then appends it, Base64 encoded, to the fixed
 * base.
 */
#include "PLFinderSyncSchema.h"

PLFinderSyncSchema::PLFinderSyncSchema(unsigned type, const std::string& path) {
  static const char* const kActions[] = {"startsync", "cancelsync", "share", "history"};
  if (type > 3) return;
  action_ = kActions[type];
  if (type == 3)
    file_ = path;
  else
    folder_ = path;
}

std::string PLFinderSyncSchema::based64Path(const std::string& path) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Reserves four output characters per started group of three bytes: a 4-byte path reserves
  // (4+2)/3*4 = 8.
  out.reserve((path.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(path.data());
  for (; i + 2 < path.size(); i += 3) {
    const unsigned v = s[i] << 16 | s[i + 1] << 8 | s[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two leftover bytes give two or three characters, padded with '=' to four.
  if (i < path.size()) {
    const unsigned v = s[i] << 16 | (i + 1 < path.size() ? s[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < path.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string PLFinderSyncSchema::fullSchema() const {
  if (action_.empty()) return {};
  std::string url = base_schema_ + "?action=" + action_;
  if (!folder_.empty()) url += "&folder=" + based64Path(folder_);
  if (!file_.empty()) url += "&file=" + based64Path(file_);
  return url;
}
