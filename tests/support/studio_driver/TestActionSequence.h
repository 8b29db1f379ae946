// Runs a list of test actions one after another on the UI thread. A step
// starts only once the step before it has taken effect: the UI loop has run
// the work that step posted, libobs's audio thread has shown or hidden the
// scene items it changed and the graphics thread has rendered frames after
// that, no output
// is still starting or stopping, and any condition the step names holds.
// Thread: UI thread only; the log tap it installs may be called from any
// thread and only touches its own guarded state.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class TestActionSequence : public QObject {
 public:
  struct Hooks {
    // Runs one action; false when no handler knows it.
    std::function<bool(const QString&)> run;
    // True while an output is starting or stopping (or another effect of a
    // step is still on its way).
    std::function<bool()> busy;
    // The time stamp of libobs's latest rendered frame (0 when video is not
    // running): a step has settled once the graphics thread has moved on.
    std::function<uint64_t()> frameTime;
    // True while libobs's audio thread has still to show or hide a scene
    // item (it does so for audio sources, behind its buffering, and the
    // graphics thread activates the source after that): frames are counted
    // only once nothing is pending.
    std::function<bool()> sceneAudioPending;
    // Conditions for "until-NAME:ARG" steps, by NAME: true once the effect
    // the step waits for has shown (called with ARG on every poll).
    std::map<QString, std::function<bool(const QString&)>> conditions;
  };

  // Steps, separated by commas:
  //   action            run the action, then wait until it has settled
  //   wait:MS           let MS milliseconds pass (for steps that need time,
  //                     such as a stream that must run for a while)
  //   until-log:TEXT    wait until a log line holding TEXT is written after
  //                     the step before it started
  //   until-file:PATH   wait until PATH exists (the test says it has seen
  //                     what the steps before showed)
  //   until-NAME:ARG    wait until the hooks' condition NAME holds for ARG
  // A step that does not settle within `limit` is logged and the list goes
  // on, so the test sees what happened.
  TestActionSequence(const QString& plan, Hooks hooks, QObject* parent,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));
  ~TestActionSequence() override;
  TestActionSequence(const TestActionSequence&) = delete;
  TestActionSequence& operator=(const TestActionSequence&) = delete;

  // Starts with the first step once the caller's start-up has settled.
  void Start();
  bool finished() const { return next_ >= steps_.size() && !waiting_; }

  // Splits a plan into its steps (empty steps dropped, spaces trimmed).
  static QStringList Parse(const QString& plan);
  // Number of log lines holding `text` written since the tap was installed.
  static uint64_t LogMark();
  static bool LoggedSince(uint64_t mark, const std::string& text);

 private:
  void Poll();
  bool Settled();
  void RunNext();
  // The hooks' condition an "until-NAME:ARG" step names, or null.
  const std::function<bool(const QString&)>* Condition(const QString& step) const;

  QStringList steps_;
  Hooks hooks_;
  QTimer poll_;
  int next_ = 0;
  bool waiting_ = false;
  bool running_ = false;
  int quietPolls_ = 0;
  uint64_t lastFrameTime_ = 0;
  int framesSinceStep_ = 0;
  bool audioSettled_ = false;
  uint64_t logMarkAtStep_ = 0;
  QString current_;
  std::chrono::steady_clock::time_point stepStart_;
  std::chrono::steady_clock::time_point waitUntil_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds limit_;
};
