/*
 * Implements the recording test doubles. Every notification from the manager becomes one log
 * string of the form name:arg:arg, appended in call order, and tests check those strings by exact
 * count or by the newest one with a given prefix. The layout also owns one render view and one
 * QWidget per tile, built in the constructor, so pointers handed to the manager stay valid for the
 * layout's lifetime.
 */
#include "recording_conf_layout.h"

#include <algorithm>

namespace {
// Booleans are logged as 1 or 0, so a test can match e.g. UpdateViewMute:2:1 exactly.
std::string B(bool v) { return v ? "1" : "0"; }
// Counts whole-string matches only: UpdateViewMute:2 does not match UpdateViewMute:2:1.
int CountIn(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}
}  // namespace

// Views and widgets are pushed in step, so both vectors hold `tiles` entries; a tiles value of
// zero or below leaves no valid index.
RecordingConfLayout::RecordingConfLayout(int tiles, int page_size, int tile_width, int tile_height)
    : page_size_(page_size) {
  for (int i = 0; i < tiles; ++i) {
    views_.push_back(std::make_unique<RecordingRenderView>());
    auto widget = std::make_unique<QWidget>();
    widget->resize(tile_width, tile_height);
    widgets_.push_back(std::move(widget));
  }
}

void RecordingConfLayout::SetTileSize(int index, int width, int height) {
  // at() throws std::out_of_range for an index outside the tiles, and the resize is not logged.
  widgets_.at(static_cast<size_t>(index))->resize(width, height);
}

// Logs the request before deciding, so a refused change still shows in the calls. It hands out
// indexes 0..count-1, or nothing when count exceeds the page plus one big view or the tiles that
// exist. With page_size 4 and 9 tiles, 5 gives {0..4} and 6 gives an empty vector; a page size of
// 0 counts as 1, allowing 2.
std::vector<int> RecordingConfLayout::ChangeToView(int count) {
  Add("ChangeToView:" + std::to_string(count));
  std::vector<int> out;
  const int usable = std::max(page_size_, 1) + 1;  // the page's tiles and one enlarged/big view
  if (count > usable || count > static_cast<int>(views_.size())) return out;
  for (int i = 0; i < count; ++i) out.push_back(i);
  return out;
}

IConfRenderView* RecordingConfLayout::GetViewWId(int index) {
  return IsValidIndex(index) ? views_[static_cast<size_t>(index)].get() : nullptr;
}

QWidget* RecordingConfLayout::GetViewWidget(int index) {
  return IsValidIndex(index) ? widgets_[static_cast<size_t>(index)].get() : nullptr;
}

void RecordingConfLayout::UpdateVideoSize(int index, int width, int height) {
  Add("UpdateVideoSize:" + std::to_string(index) + ":" + std::to_string(width) + "x" + std::to_string(height));
}

void RecordingConfLayout::UpdateViewNick(int index, const std::string& nick, const std::string& uid) {
  Add("UpdateViewNick:" + std::to_string(index) + ":" + nick + ":" + uid);
}

void RecordingConfLayout::UpdateViewSpeaking(int index, bool is_speaking) {
  Add("UpdateViewSpeaking:" + std::to_string(index) + ":" + B(is_speaking));
}

void RecordingConfLayout::UpdateViewMute(int index, bool is_mute) {
  Add("UpdateViewMute:" + std::to_string(index) + ":" + B(is_mute));
}

void RecordingConfLayout::UpdateViewOrg(int index, const std::string& org) {
  Add("UpdateViewOrg:" + std::to_string(index) + ":" + org);
}

void RecordingConfLayout::UpdateViewCamera(int index, bool is_off) {
  Add("UpdateViewCamera:" + std::to_string(index) + ":" + B(is_off));
}

void RecordingConfLayout::UpdateViewShareScreen(int index, bool sharing) {
  Add("UpdateViewShareScreen:" + std::to_string(index) + ":" + B(sharing));
}

void RecordingConfLayout::UpdateCameraMute(int index, bool mute) {
  Add("UpdateCameraMute:" + std::to_string(index) + ":" + B(mute));
}

// Row-major 5×5 grid: (2,3) gives 13. (5,5) alone maps to 25 and is checked before the range test;
// any other row or column outside 0..4 gives -1.
int RecordingConfLayout::GetIndexbyRowColumn(int row, int column) {
  if (row == 5 && column == 5) return 25;
  if (row < 0 || column < 0 || row > 4 || column > 4) return -1;
  return row * 5 + column;
}

int RecordingConfLayout::Count(const std::string& call) const { return CountIn(calls_, call); }

void RecordingConfMainWindow::UpdateMultiPageBtns(int pages, int current) {
  Add("UpdateMultiPageBtns:" + std::to_string(pages) + ":" + std::to_string(current));
}

void RecordingConfMainWindow::UpdateConfTitle(int joined, int unjoined) {
  Add("UpdateConfTitle:" + std::to_string(joined) + ":" + std::to_string(unjoined));
}

void RecordingConfMainWindow::UpdateRemoteUserMuteIcon(const std::string& uid, StreamTrack track, bool muted) {
  Add("UpdateRemoteUserMuteIcon:" + uid + ":" + std::to_string(track) + ":" + B(muted));
}

void RecordingConfMainWindow::UpdateMuteIcon(StreamTrack track, bool muted) {
  Add("UpdateMuteIcon:" + std::to_string(track) + ":" + B(muted));
}

int RecordingConfMainWindow::Count(const std::string& call) const { return CountIn(calls_, call); }

// Walks from the newest call back; rfind(prefix, 0) == 0 is a starts-with test. Gives an empty
// string when no call matches.
std::string RecordingConfMainWindow::Last(const std::string& prefix) const {
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
    if (it->rfind(prefix, 0) == 0) return *it;
  return std::string();
}

int RecordingConfMembersWindow::Count(const std::string& call) const { return CountIn(calls_, call); }
