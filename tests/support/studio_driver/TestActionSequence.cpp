/*
 * Drives a comma-separated plan on a 10 ms timer. RunNext takes the next step, resets the per-step
 * counters and marks, and runs the step through the run hook unless it is a wait: or until- step.
 * Poll then asks Settled on each tick until the step's conditions hold or its deadline passes, and
 * only then moves to the next step. A process-wide log tap, installed once and chained to the
 * handler it replaces, numbers and keeps recent log lines so that until-log: steps can search what
 * was written after a mark.
 */
#include "TestActionSequence.h"

#include <QFileInfo>

#include <util/base.h>

#include <cstring>

#include <deque>
#include <mutex>

namespace {
constexpr int kPollMs = 10;
// Posted work of a step is run by the loop within two turns; a few quiet
// turns more cover work that work posts in turn.
constexpr int kQuietPolls = 3;
// The first new frame may have been under way when the step ran.
constexpr int kFramesAfterStep = 2;
// Older lines are dropped, so a mark older than the kept window searches only the lines still
// held.
constexpr size_t kKeptLines = 4096;

// Log tap: keeps the last lines written by any thread, numbered.
struct LogTap {
  std::mutex lock;
  std::deque<std::string> lines;
  uint64_t written = 0;
  log_handler_t previous = nullptr;
  void* previousParam = nullptr;
  bool installed = false;
};

LogTap& Tap() {
  static LogTap* tap = new LogTap;  // outlives every logging thread
  return *tap;
}

void TapHandler(int level, const char* format, va_list args, void* param) {
  LogTap& tap = Tap();
  // The arguments are copied before formatting because the same list is passed on to the previous
  // handler below.
  va_list copy;
  va_copy(copy, args);
  char text[2048];
  // Messages longer than 2047 characters are cut in the kept copy; the previous handler still
  // formats the full text.
  vsnprintf(text, sizeof(text), format, copy);
  va_end(copy);
  {
    std::lock_guard<std::mutex> hold(tap.lock);
    tap.lines.emplace_back(text);
    if (tap.lines.size() > kKeptLines) tap.lines.pop_front();
    ++tap.written;
  }
  // The previous handler is called outside the lock, so the tap's lock is held only for the copy.
  if (tap.previous) tap.previous(level, format, args, tap.previousParam);
  (void)param;
}

void InstallTap() {
  LogTap& tap = Tap();
  // A second installation would read the tap itself as the previous handler and call itself; the
  // flag makes later sequences reuse the first one.
  if (tap.installed) return;
  base_get_log_handler(&tap.previous, &tap.previousParam);
  base_set_log_handler(TapHandler, nullptr);
  tap.installed = true;
}
}  // namespace

uint64_t TestActionSequence::LogMark() {
  LogTap& tap = Tap();
  std::lock_guard<std::mutex> hold(tap.lock);
  return tap.written;
}

bool TestActionSequence::LoggedSince(uint64_t mark, const std::string& text) {
  LogTap& tap = Tap();
  std::lock_guard<std::mutex> hold(tap.lock);
  // written counts every line ever logged, and lines keeps at most 4096 of them, so line n sits at
  // index n - first; with written 5000, first is 904, and a mark of 100 starts the search at 904.
  const uint64_t first = tap.written - tap.lines.size();
  for (uint64_t n = std::max(mark, first); n < tap.written; ++n)
    if (tap.lines[n - first].find(text) != std::string::npos) return true;
  return false;
}

QStringList TestActionSequence::Parse(const QString& plan) {
  QStringList steps;
  // A step cannot itself hold a comma; whitespace-only pieces survive SkipEmptyParts and are
  // dropped after trimming.
  for (const QString& step : plan.split(',', Qt::SkipEmptyParts)) {
    const QString trimmed = step.trimmed();
    if (!trimmed.isEmpty()) steps << trimmed;
  }
  return steps;
}

TestActionSequence::TestActionSequence(const QString& plan, Hooks hooks, QObject* parent,
                                       std::chrono::milliseconds limit)
    : QObject(parent), steps_(Parse(plan)), hooks_(std::move(hooks)), limit_(limit) {
  InstallTap();
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &TestActionSequence::Poll);
}

TestActionSequence::~TestActionSequence() = default;

void TestActionSequence::Start() {
  // The first step waits for the start-up itself to settle.
  current_ = "start-up";
  waiting_ = true;
  quietPolls_ = 0;
  lastFrameTime_ = hooks_.frameTime ? hooks_.frameTime() : 0;
  framesSinceStep_ = 0;
  audioSettled_ = false;
  logMarkAtStep_ = LogMark();
  stepStart_ = std::chrono::steady_clock::now();
  waitUntil_ = stepStart_;
  deadline_ = stepStart_ + limit_;
  poll_.start();
}

const std::function<bool(const QString&)>* TestActionSequence::Condition(const QString& step) const {
  if (!step.startsWith("until-")) return nullptr;
  // "until-list-rows:scenes|2" looks up "list-rows"; the text after the first colon is the
  // argument Settled passes to the condition.
  const auto it = hooks_.conditions.find(step.mid(int(strlen("until-"))).section(':', 0, 0));
  return it == hooks_.conditions.end() ? nullptr : &it->second;
}

bool TestActionSequence::Settled() {
  const auto now = std::chrono::steady_clock::now();
  if (now < waitUntil_) return false;
  if (current_.startsWith("until-file:") && !QFileInfo::exists(current_.mid(int(strlen("until-file:"))))) return false;
  if (current_.startsWith("until-log:") &&
      !LoggedSince(logMarkAtStep_, current_.mid(int(strlen("until-log:"))).toStdString()))
    return false;
  if (const auto* condition = Condition(current_); condition && !(*condition)(current_.section(':', 1))) return false;
  // Only a busy hook resets the quiet count, so the three quiet polls have to follow the last busy
  // one in a row.
  if (hooks_.busy && hooks_.busy()) {
    quietPolls_ = 0;
    return false;
  }
  if (!audioSettled_) {
    if (hooks_.sceneAudioPending && hooks_.sceneAudioPending()) return false;
    audioSettled_ = true;
    // The graphics thread acts on what the audio thread did: frames count from here.
    lastFrameTime_ = hooks_.frameTime ? hooks_.frameTime() : 0;
    framesSinceStep_ = 0;
  }
  if (hooks_.frameTime) {
    const uint64_t frameTime = hooks_.frameTime();
    if (frameTime != lastFrameTime_) {
      lastFrameTime_ = frameTime;
      ++framesSinceStep_;
    }
    // A frame time of 0 means video is not running and no frames are awaited. Otherwise two
    // changes of the frame time must be seen by separate polls: times 100, 133 and 166 after the
    // step give a count of 2 on the poll that sees 166.
    if (frameTime != 0 && framesSinceStep_ < kFramesAfterStep) return false;
  }
  // Counted only when every other check passes, so at 10 ms polls a step settles after about 30 ms
  // at the earliest.
  return ++quietPolls_ >= kQuietPolls;
}

void TestActionSequence::Poll() {
  // A step that opens a nested loop (a modal dialog) must end before the
  // next one starts.
  if (running_) return;
  if (waiting_) {
    const auto now = std::chrono::steady_clock::now();
    if (!Settled()) {
      if (now < deadline_) return;
      blog(LOG_WARNING, "test action did not settle in time: %s", current_.toUtf8().constData());
    }
    waiting_ = false;
  }
  RunNext();
}

void TestActionSequence::RunNext() {
  // After the last step the timer stops, and finished() turns true because Poll has already
  // cleared waiting_.
  if (next_ >= steps_.size()) {
    poll_.stop();
    return;
  }
  current_ = steps_[next_++];
  lastFrameTime_ = hooks_.frameTime ? hooks_.frameTime() : 0;
  framesSinceStep_ = 0;
  // "until-log:" looks at what the step before it logged too.
  if (!current_.startsWith("until-log:")) logMarkAtStep_ = LogMark();
  stepStart_ = std::chrono::steady_clock::now();
  waitUntil_ = stepStart_;
  deadline_ = stepStart_ + limit_;
  quietPolls_ = 0;
  audioSettled_ = false;
  waiting_ = true;
  // A non-numeric MS reads as 0, which adds no wait.
  if (current_.startsWith("wait:")) {
    waitUntil_ = stepStart_ + std::chrono::milliseconds(current_.mid(5).toInt());
    return;
  }
  // These steps only set what Settled checks; they are not handed to the run hook.
  if (current_.startsWith("until-log:") || current_.startsWith("until-file:") || Condition(current_)) return;
  blog(LOG_INFO, "test action: %s", current_.toUtf8().constData());
  running_ = true;
  // run may sit in a nested modal loop where the timer keeps firing; running_ makes those polls
  // return.
  const bool known = hooks_.run(current_);
  running_ = false;
  if (!known) blog(LOG_WARNING, "unknown test action: %s", current_.toUtf8().constData());
}
