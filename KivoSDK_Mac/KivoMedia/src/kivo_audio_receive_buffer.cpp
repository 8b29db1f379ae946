/*
 * Reorders, decodes and conceals one Opus receive stream, and keeps the list of missing sequence
 * numbers for NACK. insertPacket unwraps each 16-bit sequence number into a 64-bit key, applies
 * the late, duplicate and jump rules, stores the packet and then calls drain. drain plays held
 * packets in key order through decode, or conceals a frame once too many packets wait behind a
 * gap. decode feeds the PCM sink, the output peak and the NACK list's decoded position. Every
 * public method takes mutex_, and the private helpers expect it to be held already.
 */
#include "kivo_audio_receive_buffer.h"

#include "kivo_log.h"

#include <opus/opus.h>

#include <algorithm>
#include <cstdlib>

namespace kivo {

// Wrap-around order: a is newer if it is less than half the range ahead of b. At exactly half the
// range, the larger raw value wins. Example: a=5 and b=0xFFFFFFFB give diff 10, so a is newer.
bool KivoIsNewerTimestamp(uint32_t a, uint32_t b) {
  const uint32_t diff = a - b;
  if (diff == 0x80000000u) return a > b;
  return diff != 0 && diff < 0x80000000u;
}

bool KivoIsNewerSequenceNumber(uint16_t a, uint16_t b) {
  const uint16_t diff = static_cast<uint16_t>(a - b);
  if (diff == 0x8000u) return a > b;
  return diff != 0 && diff < 0x8000u;
}

// The first packet only sets the reference point, and a repeat of the last sequence number is
// ignored. Any other packet leaves the missing list. Only a newer one adds its gap, with
// timestamps spread evenly. Example: last 10 at timestamp 960 and new 13 at 3840 give step 960, so
// 11→1920 and 12→2880 are added.
void KivoNackList::updateLastReceivedPacket(uint16_t sequenceNumber, uint32_t timestamp) {
  if (!anyReceived_) {
    anyReceived_ = true;
    lastReceivedSequence_ = sequenceNumber;
    lastReceivedTimestamp_ = timestamp;
    return;
  }
  if (sequenceNumber == lastReceivedSequence_) return;
  missing_.erase(sequenceNumber);
  if (!KivoIsNewerSequenceNumber(sequenceNumber, lastReceivedSequence_)) return;
  const uint16_t gap = static_cast<uint16_t>(sequenceNumber - lastReceivedSequence_);
  if (gap > 1) {
    const uint32_t step = (timestamp - lastReceivedTimestamp_) / gap;
    // Only the newest kMaxListSize of a long gap can still be asked for.
    const uint16_t first = gap > kMaxListSize ? static_cast<uint16_t>(gap - kMaxListSize) : 1;
    // Example: a gap of 300 starts at i=50 and adds 250 entries. The trim below then drops the
    // lowest keys until 250 remain.
    for (uint16_t i = first; i < gap; ++i) {
      const uint16_t seq = static_cast<uint16_t>(lastReceivedSequence_ + i);
      missing_[seq] = lastReceivedTimestamp_ + step * i;
    }
  }
  while (missing_.size() > kMaxListSize) missing_.erase(missing_.begin());
  lastReceivedSequence_ = sequenceNumber;
  lastReceivedTimestamp_ = timestamp;
}

// A first or newer decoded packet prunes every missing entry at or before it. Anything else only
// advances the decoded timestamp by 480 at 48 kHz.
void KivoNackList::updateLastDecodedPacket(uint16_t sequenceNumber, uint32_t timestamp) {
  if (!anyDecoded_ || KivoIsNewerSequenceNumber(sequenceNumber, lastDecodedSequence_)) {
    anyDecoded_ = true;
    lastDecodedSequence_ = sequenceNumber;
    lastDecodedTimestamp_ = timestamp;
    // What is decoded past needs no retransmission.
    for (auto it = missing_.begin(); it != missing_.end();) {
      if (!KivoIsNewerSequenceNumber(it->first, sequenceNumber)) {
        it = missing_.erase(it);
      } else {
        ++it;
      }
    }
    return;
  }
  if (sequenceNumber != lastDecodedSequence_) {
    KLOGE("NackTracker::UpdateLastDecodedPacket old packet, sequence_num_last_received_rtp: %u current update "
          "sequence_num: %u",
          static_cast<unsigned>(lastReceivedSequence_), static_cast<unsigned>(sequenceNumber));
  }
  // Playout went on without a newer packet: 10 ms later.
  lastDecodedTimestamp_ += static_cast<uint32_t>(sampleRateHz_ / 100);
}

void KivoNackList::reset() {
  anyReceived_ = false;
  anyDecoded_ = false;
  lastReceivedSequence_ = 0;
  lastReceivedTimestamp_ = 0;
  lastDecodedSequence_ = 0;
  lastDecodedTimestamp_ = 0;
  missing_.clear();
}

// In numeric key order, so after a wrap 0 comes before 65535.
std::vector<uint16_t> KivoNackList::missing() const {
  std::vector<uint16_t> out;
  for (const auto& entry : missing_) out.push_back(entry.first);
  return out;
}

// If the decoder fails, decoder_ stays null and decode drops every packet without output. pcm_
// holds 120 ms of stereo audio: 48000*120/1000*2 = 11520 samples.
KivoAudioReceiveBuffer::KivoAudioReceiveBuffer(PcmSink sink) : sink_(std::move(sink)) {
  int error = 0;
  decoder_ = opus_decoder_create(kRate, kChannels, &error);
  if (error != OPUS_OK) {
    KLOGE("KivoAudioReceiveBuffer opus decoder not created: %d", error);
    decoder_ = nullptr;
  }
  pcm_.resize(static_cast<size_t>(kRate) * 120 / 1000 * kChannels);
}

KivoAudioReceiveBuffer::~KivoAudioReceiveBuffer() {
  if (decoder_) opus_decoder_destroy(decoder_);
}

void KivoAudioReceiveBuffer::setNackEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  nackEnabled_ = enabled;
}

bool KivoAudioReceiveBuffer::nackEnabled() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nackEnabled_;
}

int KivoAudioReceiveBuffer::insertPacket(uint16_t sequenceNumber, uint32_t timestamp, const uint8_t* payload,
                                         size_t size) {
  if (!payload || size == 0) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  // This rule applies only while NACK is on and something has been decoded. A decoded timestamp of
  // 0 counts as nothing decoded.
  if (nackEnabled_ && lastDecodedTimestamp_ != 0 && !KivoIsNewerTimestamp(timestamp, lastDecodedTimestamp_)) {
    KLOGE("InsertPacketInternal: InsertPacketInternal::receive old packet,  last decoded timestamp%u receive old "
          "packet timestamp: %u packet sequence_number:%u",
          lastDecodedTimestamp_, timestamp, static_cast<unsigned>(sequenceNumber));
    ++counters_.droppedLate;
    return 0;
  }
  ++counters_.inserted;
  // The signed 16-bit delta from the highest unwrapped key carries across wraps. Example:
  // lastUnwrapped_ 65535 and sequence 2 give a delta of 3, so the key is 65538.
  int64_t unwrapped = sequenceNumber;
  if (haveNext_) {
    const int16_t delta = static_cast<int16_t>(sequenceNumber - static_cast<uint16_t>(lastUnwrapped_));
    unwrapped = lastUnwrapped_ + delta;
    // The threshold is 25 + 3: more than 28 keys past the next one to play counts as a new stream.
    if (unwrapped - nextSequence_ > kMaxGapFrames + static_cast<int64_t>(kMaxWaiting)) {
      restartStream(unwrapped);
    } else if (unwrapped < nextSequence_) {
      // Behind the playout: a duplicate or a late retransmission, unless it is far behind or the
      // start of a run (the far end went back).
      oldRun_ = (oldRun_ > 0 && unwrapped == lastOld_ + 1) ? oldRun_ + 1 : 1;
      lastOld_ = unwrapped;
      if (nextSequence_ - unwrapped <= kMaxLateDistance && oldRun_ <= kMaxWaiting) {
        ++counters_.droppedOld;
        // A dropped late packet is still reported, so its number leaves the missing list.
        nack_.updateLastReceivedPacket(sequenceNumber, timestamp);
        return 0;
      }
      restartStream(unwrapped);
    } else {
      oldRun_ = 0;
    }
  }
  nack_.updateLastReceivedPacket(sequenceNumber, timestamp);
  if (!haveNext_) lastUnwrapped_ = unwrapped;
  lastUnwrapped_ = std::max(lastUnwrapped_, unwrapped);
  // emplace keeps the first copy when a key is already held, so a duplicate ahead of the playout
  // is ignored.
  packets_.emplace(unwrapped, Packet{sequenceNumber, timestamp, std::vector<uint8_t>(payload, payload + size)});
  drain();
  return 0;
}

// Under mutex_. What is held belongs to the old stream; the next packet plays at once.
void KivoAudioReceiveBuffer::restartStream(int64_t unwrapped) {
  // Logs only the first three resets and then every thousandth.
  ++counters_.streamResets;
  if (counters_.streamResets <= 3 || counters_.streamResets % 1000 == 0) {
    KLOGW("KivoAudioReceiveBuffer sequence jump from %lld to %lld, a new stream (%llu)",
          static_cast<long long>(nextSequence_), static_cast<long long>(unwrapped),
          static_cast<unsigned long long>(counters_.streamResets));
  }
  packets_.clear();
  haveNext_ = false;
  oldRun_ = 0;
  nack_.reset();
  lastUnwrapped_ = unwrapped;
}

// Under mutex_.
void KivoAudioReceiveBuffer::drain() {
  // The lowest held key sets the playout position when there is none. Example: next is 10 and keys
  // 12..15 are held; four is more than kMaxWaiting, so 10 and 11 are concealed, then 12..15 are
  // decoded.
  while (!packets_.empty()) {
    auto first = packets_.begin();
    if (!haveNext_) {
      haveNext_ = true;
      nextSequence_ = first->first;
    }
    if (first->first == nextSequence_) {
      Packet packet = std::move(first->second);
      packets_.erase(first);
      decode(&packet.payload, packet.sequenceNumber, packet.timestamp);
      ++nextSequence_;
    } else if (packets_.size() > kMaxWaiting || first->first < nextSequence_) {
      // Keys below the playout position are discarded without output.
      if (first->first < nextSequence_) {
        packets_.erase(first);
        continue;
      }
      decode(nullptr, 0, 0);  // the gap is concealed
      ++nextSequence_;
    } else {
      break;
    }
  }
}

// Under mutex_. payload null: conceal one frame.
void KivoAudioReceiveBuffer::decode(const std::vector<uint8_t>* payload, uint16_t sequenceNumber,
                                    uint32_t timestamp) {
  if (!decoder_) return;
  const int maxSamples = static_cast<int>(pcm_.size() / kChannels);
  int samples;
  if (payload) {
    samples = opus_decode(decoder_, payload->data(), static_cast<opus_int32>(payload->size()), pcm_.data(), maxSamples,
                          0);
  } else {
    // Concealment produces as many samples as the last good frame, 960 (20 ms) before any decode.
    samples = opus_decode(decoder_, nullptr, 0, pcm_.data(), lastFrameSamples_, 0);
  }
  if (samples < 0) {
    ++counters_.decodeErrors;
    if (!decodeErrorLogged_) {
      decodeErrorLogged_ = true;
      KLOGE("KivoAudioReceiveBuffer decode failed: %s", opus_strerror(samples));
    }
    return;
  }
  if (payload) {
    ++counters_.decodedPackets;
    // Only a decode that yields samples moves the frame size, the decoded timestamp and the NACK
    // list's decoded position.
    if (samples > 0) {
      lastFrameSamples_ = samples;
      lastDecodedTimestamp_ = timestamp;
      nack_.updateLastDecodedPacket(sequenceNumber, timestamp);
    }
  } else {
    ++counters_.concealedFrames;
  }
  counters_.decodedSamples += static_cast<uint64_t>(samples);
  int32_t peak = outputLevel_;
  // The peak builds up across calls until takeOutputLevel resets it. The clamp is needed because
  // abs(-32768) is 32768.
  for (int i = 0; i < samples * kChannels; ++i) peak = std::max(peak, std::abs(static_cast<int32_t>(pcm_[i])));
  outputLevel_ = std::min(peak, 32767);
  // The sink runs on the inserting thread with mutex_ held, so calling back into this buffer from
  // it would deadlock.
  if (sink_ && samples > 0) sink_(pcm_.data(), static_cast<size_t>(samples));
}

uint32_t KivoAudioReceiveBuffer::lastDecodedTimestamp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastDecodedTimestamp_;
}

std::vector<uint16_t> KivoAudioReceiveBuffer::nackList() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nack_.missing();
}

int32_t KivoAudioReceiveBuffer::takeOutputLevel() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t level = outputLevel_;
  outputLevel_ = 0;
  return level;
}

int32_t KivoAudioReceiveBuffer::bufferedMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Estimated from the last frame size. Example: 3 held × 960 samples × 1000 / 48000 = 60 ms.
  return static_cast<int32_t>(packets_.size()) * lastFrameSamples_ * 1000 / kRate;
}

size_t KivoAudioReceiveBuffer::heldPackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return packets_.size();
}

KivoAudioReceiveBuffer::Counters KivoAudioReceiveBuffer::counters() {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

// Moves only the NACK list's decoded position; the buffer's own state stays as it is.
void KivoAudioReceiveBuffer::updateNackListForTests(uint16_t sequenceNumber, uint32_t timestamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  nack_.updateLastDecodedPacket(sequenceNumber, timestamp);
}

}  // namespace kivo
