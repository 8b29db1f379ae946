// fake-main-app: the main application's side of the helper sockets for
// scripted runs. Listens on --socket, appends one JSON line per event to
// --record ({"event":"connect"|"frame"|"eof", "conn":n, "type":t,
// "payload":"…"}), prints "READY <pid>" when listening, then runs the steps
// of --script (a JSON array) and afterwards one step per line of stdin:
//   {"waitConnections": n, "timeoutMs": t}   {"sleepMs": t}
//   {"send": {"type": t, "payload": {…}}, "conn": c}   (c: -1 = newest)
//   {"sendText": {"type": t, "text": "…"}, "conn": c}
//   {"sendHex": "…", "conn": c}   {"close": c}   {"quit": true}
// SIGTERM/SIGINT or end of stdin with --exit-on-eof ends it.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "FakeMainApp.h"

using pellum::test::FakeMainApp;

namespace {

std::mutex g_record_mutex;
FILE* g_record = nullptr;

void Record(const QJsonObject& event) {
  std::lock_guard<std::mutex> lock(g_record_mutex);
  if (!g_record) return;
  QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
  std::fprintf(g_record, "%s\n", line.constData());
  std::fflush(g_record);
}

// Returns false on {"quit": true}.
bool RunStep(FakeMainApp& app, const QJsonObject& step) {
  const int conn = step.contains("conn") ? step.value("conn").toInt() : -1;
  if (step.contains("waitConnections")) {
    app.waitForConnections(step.value("waitConnections").toInt(),
                           std::chrono::milliseconds(step.value("timeoutMs").toInt(5000)));
  } else if (step.contains("sleepMs")) {
    usleep(useconds_t(step.value("sleepMs").toInt()) * 1000);
  } else if (step.contains("send")) {
    QJsonObject s = step.value("send").toObject();
    app.sendJson(conn, uint32_t(s.value("type").toInt()), s.value("payload").toObject());
  } else if (step.contains("sendText")) {
    QJsonObject s = step.value("sendText").toObject();
    app.send(conn, uint32_t(s.value("type").toInt()), s.value("text").toString().toUtf8());
  } else if (step.contains("sendHex")) {
    app.sendRaw(conn, QByteArray::fromHex(step.value("sendHex").toString().toLatin1()));
  } else if (step.contains("close")) {
    app.closeConnection(step.value("close").toInt());
  } else if (step.value("quit").toBool()) {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket_path, record_path, script_path;
  bool exit_on_eof = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--socket") socket_path = value();
    else if (a == "--record") record_path = value();
    else if (a == "--script") script_path = value();
    else if (a == "--exit-on-eof") exit_on_eof = true;
  }
  if (socket_path.empty()) {
    std::fprintf(stderr, "usage: fake-main-app --socket PATH [--record FILE] [--script FILE] [--exit-on-eof]\n");
    return 2;
  }
  if (!record_path.empty()) g_record = std::fopen(record_path.c_str(), "a");

  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int sfd = signalfd(-1, &mask, SFD_CLOEXEC);

  FakeMainApp app(socket_path);
  app.setConnectionObserver([](int conn, bool opened) {
    Record(QJsonObject{{"event", opened ? "connect" : "eof"}, {"conn", conn}});
  });
  app.setFrameObserver([](const FakeMainApp::Frame& f) {
    Record(QJsonObject{{"event", "frame"}, {"conn", f.conn}, {"type", int(f.type)},
                       {"payload", QString::fromUtf8(f.payload)}});
  });
  if (!app.start()) {
    std::fprintf(stderr, "fake-main-app: cannot listen on %s: %s\n", socket_path.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("READY %d\n", int(getpid()));
  std::fflush(stdout);

  bool running = true;
  if (!script_path.empty()) {
    QFile f(QString::fromStdString(script_path));
    if (f.open(QIODevice::ReadOnly))
      for (const auto& step : QJsonDocument::fromJson(f.readAll()).array())
        if (running) running = RunStep(app, step.toObject());
  }
  std::string line;
  bool stdin_open = true;
  while (running) {
    struct pollfd p[2] = {{sfd, POLLIN, 0}, {stdin_open ? 0 : -1, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[0].revents) break;
    if (p[1].revents) {
      char buf[4096];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) {
        stdin_open = false;
        if (exit_on_eof) break;
        continue;
      }
      line.append(buf, size_t(n));
      size_t nl;
      while (running && (nl = line.find('\n')) != std::string::npos) {
        QByteArray one = QByteArray::fromStdString(line.substr(0, nl));
        line.erase(0, nl + 1);
        if (!one.trimmed().isEmpty()) running = RunStep(app, QJsonDocument::fromJson(one).object());
      }
    }
  }
  app.stop();
  return 0;
}
