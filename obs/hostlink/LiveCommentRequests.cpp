/*
 * Parses comment ids from text and reads the counts of a live-stopped notification; either way,
 * bad input becomes a plain false or zero counts rather than an error.
 */
#include "LiveCommentRequests.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace live_comment {

bool ParseCommentId(const std::string& text, int64_t* id) {
  // Twenty characters fit the longest int64 text, a sign plus 19 digits, so longer input fails
  // before strtoll.
  if (text.empty() || text.size() > 20)
    return false;
  size_t i = (text[0] == '-') ? 1 : 0;
  if (i == text.size())
    return false;
  // Checking the digits first keeps out texts strtoll would accept, such as leading spaces or a
  // '+'.
  for (size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9')
      return false;
  }
  // errno is cleared so ERANGE reflects only this call; twenty nines pass the digit check but fail
  // here.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || end != text.c_str() + text.size())
    return false;
  *id = static_cast<int64_t>(value);
  return true;
}

FinishCounts ReadFinishCounts(const std::string& json) {
  struct Counts {
    int32_t pv = 0;
    int32_t uv = 0;
    int32_t likes_count = 0;
    static auto JsonMembers() {
      using T = Counts;
      return std::make_tuple(JSON_MEMBER_INT_OR_ZERO(T, pv), JSON_MEMBER_INT_OR_ZERO(T, uv),
                             JSON_MEMBER_INT_OR_ZERO(T, likes_count));
    }
  };
  Counts counts;
  if (!JsonStrToClass(json, &counts))
    return {};
  return FinishCounts{counts.pv, counts.uv, counts.likes_count};
}

}  // namespace live_comment
