/*
 * Runs ffprobe as a child process and turns its JSON or CSV output into plain values for the
 * tests. RunProbe is the shared launcher. ProbeMedia summarises the first video and audio stream,
 * ProbeVideoCoding reads the first video stream's profile and keyframe times, and the packet
 * helpers sum that stream's packets inside a time window. Each call starts and waits for its own
 * ffprobe, so no state is shared between calls.
 */
#include "media_probe.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace outputs_test {
namespace {

// Gives ffprobe's standard output, or an empty array with its standard error in *error when it
// does not finish within 60 s or exits nonzero.
QByteArray RunProbe(const QStringList& args, QString* error) {
  QProcess p;
  p.start("ffprobe", args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    *error = QString::fromUtf8(p.readAllStandardError());
    return {};
  }
  return p.readAllStandardOutput();
}

}  // namespace

MediaProbe ProbeMedia(const std::string& path) {
  MediaProbe r;
  QString error;
  // -count_frames has ffprobe read every frame so that nb_read_frames is filled in.
  QByteArray out = RunProbe({"-v", "error", "-count_frames", "-show_entries",
                             "stream=codec_type,codec_name,width,height,sample_rate,channels,"
                             "nb_read_frames,r_frame_rate:format=duration",
                             "-of", "json", QString::fromStdString(path)},
                            &error);
  if (out.isEmpty()) {
    r.error = error.toStdString();
    return r;
  }
  QJsonObject root = QJsonDocument::fromJson(out).object();
  for (const QJsonValue& v : root.value("streams").toArray()) {
    QJsonObject s = v.toObject();
    // Only the first stream of each kind is taken: once a codec name is set, later video or audio
    // streams are skipped.
    if (s.value("codec_type").toString() == "video" && r.video_codec.empty()) {
      r.video_codec = s.value("codec_name").toString().toStdString();
      r.width = s.value("width").toInt();
      r.height = s.value("height").toInt();
      // Numbers that arrive as JSON strings are read as text and converted, and a missing field
      // becomes 0.
      r.video_frames = s.value("nb_read_frames").toString().toLong();
      const QStringList rate = s.value("r_frame_rate").toString().split('/');
      // The rate comes as a fraction: "30000/1001" gives about 29.97 and "30/1" gives 30, while a
      // zero denominator as in "0/0" leaves frame_rate at 0.
      if (rate.size() == 2 && rate[1].toDouble() > 0) r.frame_rate = rate[0].toDouble() / rate[1].toDouble();
    } else if (s.value("codec_type").toString() == "audio" && r.audio_codec.empty()) {
      r.audio_codec = s.value("codec_name").toString().toStdString();
      r.sample_rate = s.value("sample_rate").toString().toInt();
      r.channels = s.value("channels").toInt();
    }
  }
  r.duration = root.value("format").toObject().value("duration").toString().toDouble();
  r.ok = true;
  return r;
}

VideoCoding ProbeVideoCoding(const std::string& path) {
  VideoCoding r;
  QString error;
  QByteArray out = RunProbe({"-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=profile,has_b_frames:packet=pts_time,flags", "-of", "json",
                             QString::fromStdString(path)},
                            &error);
  // Failure is not reported here: an empty output parses to an empty object, leaving profile
  // empty, has_b_frames at -1 and no keyframe times.
  QJsonObject root = QJsonDocument::fromJson(out).object();
  QJsonArray streams = root.value("streams").toArray();
  if (!streams.isEmpty()) {
    r.profile = streams[0].toObject().value("profile").toString().toStdString();
    r.has_b_frames = streams[0].toObject().value("has_b_frames").toInt(-1);
  }
  for (const QJsonValue& v : root.value("packets").toArray()) {
    QJsonObject p = v.toObject();
    // Keyframe packets carry a flags string beginning with K.
    if (p.value("flags").toString().startsWith("K"))
      r.keyframe_times.push_back(p.value("pts_time").toString().toDouble());
  }
  return r;
}

namespace {
// Bytes and packets of the video stream with pts in [from, to).
std::pair<long, long> VideoPacketsBetween(const std::string& path, double from, double to) {
  QString error;
  QByteArray out = RunProbe({"-v", "error", "-select_streams", "v:0", "-show_entries",
                             "packet=pts_time,size", "-of", "json", QString::fromStdString(path)},
                            &error);
  long bytes = 0, packets = 0;
  for (const QJsonValue& v : QJsonDocument::fromJson(out).object().value("packets").toArray()) {
    QJsonObject p = v.toObject();
    double t = p.value("pts_time").toString().toDouble();
    // The window is half-open: with from 1.0 and to 2.0, a packet at 1.0 counts and one at 2.0
    // does not; a packet without pts_time is taken as time 0.
    if (t >= from && t < to) {
      bytes += p.value("size").toString().toLong();
      ++packets;
    }
  }
  return {bytes, packets};
}
}  // namespace

long VideoBytesBetween(const std::string& path, double from, double to) {
  return VideoPacketsBetween(path, from, to).first;
}

double RecordedVideoSeconds(const std::string& path) {
  // A file still being written may end inside a packet: ffprobe's complaint
  // about that does not matter, the packets before it count.
  QProcess p;
  p.start("ffprobe", {"-v", "quiet", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0",
                      QString::fromStdString(path)});
  // The exit code is ignored, so a truncated file still yields the packets before the cut; a run
  // that does not finish within 60 s gives 0.
  if (!p.waitForFinished(60000)) return 0;
  double last = 0;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    bool ok = false;
    // Empty or non-numeric lines fail to parse and are skipped, so the last parsable time wins.
    const double t = line.trimmed().toDouble(&ok);
    if (ok) last = t;
  }
  return last;
}

double VideoBytesPerPacketBetween(const std::string& path, double from, double to) {
  const auto [bytes, packets] = VideoPacketsBetween(path, from, to);
  // Zero packets give 0 rather than a division by zero; 30 packets totalling 60000 bytes give
  // 2000.
  return packets > 0 ? double(bytes) / double(packets) : 0.0;
}

}  // namespace outputs_test
