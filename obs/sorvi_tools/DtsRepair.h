// Decode-timestamp repair of one stream class (video, or everything else)
// during a remux: steps that go backwards keep the last dts (the muxer then
// refuses the packet), and a forward jump far beyond the usual step (1500x
// for video, 3000x otherwise) continues one usual step after the last
// written dts. Thread: one export thread.
#pragma once

#include <cstdint>
#include <map>

namespace tools {

class DtsRepair {
 public:
  enum class Kind { kVideo, kOther };

  // `sample_counter` is the caller's process-wide counter of this class.
  DtsRepair(Kind kind, int64_t* sample_counter) : kind_(kind), samples_(sample_counter) {}
  DtsRepair(const DtsRepair&) = delete;
  DtsRepair& operator=(const DtsRepair&) = delete;

  // Returns the dts to write for a packet with source `dts`. The first packet
  // keeps its dts, or gets 0 with `first_at_zero`.
  int64_t Repair(int64_t dts, bool first_at_zero);
  // Continues the class from a packet written at `written_dts` whose source
  // dts was `source_dts` (start of a new part).
  void ContinueFrom(int64_t source_dts, int64_t written_dts);
  // The next packet is a first packet again.
  void Restart() { first_ = true; }

  int64_t estimate() const { return estimate_; }

  // The usual step from a histogram of positive steps (0 = unknown).
  static int64_t VideoEstimate(const std::map<int64_t, int64_t>& histogram);
  static int64_t OtherEstimate(const std::map<int64_t, int64_t>& histogram);

 private:
  Kind kind_;
  int64_t* samples_;
  bool first_ = true;
  int64_t last_source_ = 0;
  int64_t last_written_ = 0;
  int64_t estimate_ = 0;
  std::map<int64_t, int64_t> histogram_;
};

}  // namespace tools
