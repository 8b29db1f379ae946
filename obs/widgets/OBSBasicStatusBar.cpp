/*
 * Keeps the studio's status-bar labels: a blinking recording dot, a session clock, and the upload
 * bitrate with a network word, plus delay, dropped-frame and CPU labels. Start and stop calls for
 * stream, recording and kivo feed Activate and Deactivate, which start and delete one refresh
 * timer. Each tick runs UpdateStatusBar, which samples libobs counters through the Readers
 * functions and reports to the IStatusBarHost.
 */
#include "OBSBasicStatusBar.h"

#include "StatusBarHost.h"
#include "WidgetsHost.h"
#include "WidgetsResources.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <util/platform.h>

#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cwchar>
#include <thread>

namespace {

// Frame-drop usage reports per process run (at most six reach the host).
int g_frameDropReportBudget = 5;

// Labels only grow during a session; measured from the text so that updates
// while the window is hidden or not laid out yet give sane widths.
void GrowMinimumWidth(QLabel* label) {
  label->setMinimumWidth(qMax(label->minimumWidth(), label->sizeHint().width()));
}

const char* const kGray = "color: #888888;";
const char* const kRed = "color: #F25643;";
const char* const kGreen = "color: #50E3C2;";
const char* const kOrange = "color: #FF943E;";

std::wstring StringPrintfWide(const wchar_t* format, ...) {
  wchar_t buffer[256];
  va_list args;
  va_start(args, format);
  // vswprintf returns a negative value when the text does not fit in 256 wide characters, and the
  // result is then an empty string.
  const int n = std::vswprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, args);
  va_end(args);
  return n < 0 ? std::wstring() : std::wstring(buffer, size_t(n));
}

}  // namespace

OBSBasicStatusBar::Readers OBSBasicStatusBar::DefaultReaders() {
  Readers r;
  r.totalBytes = [](obs_output_t* o) { return obs_output_get_total_bytes(o); };
  r.framesDropped = [](obs_output_t* o) { return obs_output_get_frames_dropped(o); };
  r.totalFrames = [](obs_output_t* o) { return obs_output_get_total_frames(o); };
  r.activeDelay = [](obs_output_t* o) { return int(obs_output_get_active_delay(o)); };
  r.nowNs = [] { return os_gettime_ns(); };
  return r;
}

// Setting networkIcon makes UpdateBandwidth go through ApplyNetworkVerdict, which also updates the
// tips label and the icon.
OBSBasicStatusBar::OBSBasicStatusBar(IStatusBarHost* main, QWidget* host, QPushButton* networkIcon,
                                     QLabel* networkTips)
    : OBSBasicStatusBar(main, host) {
  this->networkIcon = networkIcon;
  this->networkTips = networkTips;
}

QString OBSBasicStatusBar::GetSessionTime() const {
  const int s = totalSeconds;
  return QString::asprintf("%02d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
}

// Checks run in order. A rate of 0 is broken (state 2, red). A host code rate of 700, or no
// visible video source, is state 0 in gray. A rate up to 699 with more dropped frames than at the
// last sample is poor (state 1, orange). Anything else is good, in green. Example: a rate of 500
// with drops rising from 10 to 12 gives poor.
void OBSBasicStatusBar::ApplyNetworkVerdict(int rate, double shownKbps, int dropped) {
  if (!main) return;
  if (main->IsPublicLive()) {
    // A public live shows no verdict and reports a good network.
    lastNetworkState = 0;
    main->UpdateNetworkWidget(0, rate);
    return;
  }
  struct Verdict {
    int state;
    const char* key;
    const char* icon;
    const char* style;
  };
  static const Verdict kBroken{2, "Sorvi.NetworkBroken", ":/res/images/new/icon_network_shut.png", kRed};
  static const Verdict kPoor{1, "Sorvi.NetworkPoor", ":/res/images/new/icon_network_poor.png", kOrange};
  static const Verdict kQuiet{0, "Sorvi.NetworkGood", ":/res/images/new/icon_network.png", kGray};
  static const Verdict kGood{0, "Sorvi.NetworkGood", ":/res/images/new/icon_network.png", kGreen};
  const Verdict* verdict = &kGood;
  if (rate == 0)
    verdict = &kBroken;
  else if (main->GetCodeRate() == 700 || !main->HasVisibleVideoSource())
    verdict = &kQuiet;
  else if (rate <= 699 && dropped > lastDroppedFrames)
    verdict = &kPoor;
  const QString word = WidgetsText(verdict->key);
  SetBitrateText(shownKbps, word, verdict->style);
  if (networkTips) networkTips->setText(word);
  if (networkIcon) networkIcon->setIcon(QIcon(verdict->icon));
  lastNetworkState = verdict->state;
  main->UpdateNetworkWidget(verdict->state, rate);
}

// The labels are created without a parent, and only the four added to the host layout get one,
// through Qt's reparenting on addWidget. With no host, all seven stay parentless.
OBSBasicStatusBar::OBSBasicStatusBar(IStatusBarHost* main, QWidget* host)
    : delayInfo(new QLabel),
      droppedFrames(new QLabel),
      statusSquare(new QLabel),
      sessionTime(new QLabel),
      cpuUsage(new QLabel),
      kbps(new QLabel),
      separator(new QLabel),
      hostWidget(host),
      main(main),
      readers(DefaultReaders()) {
  EnsureWidgetsResources();

  sessionTime->setText(QString("00:00:00"));
  kbps->setText("0kb/s");

  statusSquare->setPixmap(QPixmap(":/res/images/graydot.png"));
  statusSquare->setFixedSize(6, 6);
  statusSquare->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sessionTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  separator->setPixmap(QPixmap(":/res/images/status_split.png"));
  separator->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  kbps->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  QLayout* layout = host ? host->layout() : nullptr;
  if (host && !layout)
    layout = new QHBoxLayout(host);
  if (layout) {
    layout->addWidget(statusSquare);
    layout->addWidget(sessionTime);
    layout->addWidget(separator);
    layout->addWidget(kbps);
  }
}

OBSBasicStatusBar::~OBSBasicStatusBar() {
  // Disconnecting first keeps libobs from calling back into a destroyed object.
  DisconnectStreamSignals();
  // The labels that were never placed have no parent.
  delete delayInfo;
  delete droppedFrames;
  delete cpuUsage;
  if (!hostWidget) {
    delete statusSquare;
    delete sessionTime;
    delete separator;
    delete kbps;
  }
}

void OBSBasicStatusBar::SetReaders(Readers r) { readers = std::move(r); }

void OBSBasicStatusBar::SetRefreshInterval(int milliseconds) {
  refreshInterval = milliseconds;
  if (refreshTimer)
    refreshTimer->setInterval(milliseconds);
}

// Counts direct child timers other than the log upload timer, so a value above 1 means more than
// one refresh timer exists.
int OBSBasicStatusBar::RefreshTimerCount() const {
  int count = 0;
  for (QTimer* timer : findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
    if (timer != logUploadTimer.data())
      ++count;
  return count;
}

// The budget starts at 5, and a report is sent while it is still 0 or more, so six reports are
// allowed. This returns 6 at first and 0 after the sixth.
int OBSBasicStatusBar::FrameDropReportsLeft() { return g_frameDropReportBudget + 1; }

void OBSBasicStatusBar::DisconnectStreamSignals() {
  if (!streamOutput)
    return;
  signal_handler_t* handler = obs_output_get_signal_handler(streamOutput);
  // The function and data pointer must match those given to signal_handler_connect for the handler
  // to be removed.
  signal_handler_disconnect(handler, "reconnect", OBSOutputReconnect, this);
  signal_handler_disconnect(handler, "reconnect_success", OBSOutputReconnectSuccess, this);
}

void OBSBasicStatusBar::StartRefreshTimer() {
  // One refresh timer at a time: a second one would make time run faster.
  if (refreshTimer)
    return;
  refreshTimer = new QTimer(this);
  connect(refreshTimer.data(), &QTimer::timeout, this, &OBSBasicStatusBar::UpdateStatusBar);
  refreshTimer->start(refreshInterval);
}

void OBSBasicStatusBar::Activate() {
  // Deactivate(true) sets fullStartPending, so the next Activate starts a new session: the clock
  // goes back to 0, the log timer starts when a tag is set, and active is set. Otherwise only the
  // refresh timer is ensured and the clock keeps its value.
  if (fullStartPending) {
    if (active)
      return;
    StartRefreshTimer();
    totalSeconds = 0;
    if (main && !logUploadTag.empty()) {
      logUploadTimer = new QTimer(this);
      connect(logUploadTimer.data(), &QTimer::timeout, this, &OBSBasicStatusBar::DoUpdoadLog);
      logUploadTimer->start(logUploadInterval);
    }
    active = true;
    fullStartPending = false;
  } else {
    StartRefreshTimer();
  }
}

void OBSBasicStatusBar::Deactivate(bool stop) {
  // Deactivate(false) pauses: the timer goes, and the dot and bitrate turn gray. Deactivate(true)
  // is ignored while the host reports outputs still active; otherwise every label, counter, the
  // log timer and the tag are reset. fullStartPending is set even without a host.
  fullStartPending = stop;
  if (!main)
    return;

  if (!stop) {
    delete refreshTimer.data();
    statusSquare->setPixmap(QPixmap(":/res/images/graydot.png"));
    kbps->setText("0kb/s");
    kbps->setStyleSheet(kGray);
    return;
  }

  if (main->HasOutputHandler() && main->OutputsActive())
    return;

  delete refreshTimer.data();
  statusSquare->setPixmap(QPixmap(":/res/images/graydot.png"));
  sessionTime->setText(QString("00:00:00"));
  delayInfo->setText("");
  droppedFrames->setText("");
  kbps->setText("0kb/s");
  kbps->setStyleSheet(kGray);
  blinkCounter = 0;
  delaySecStarting = 0;
  delaySecStopping = 0;
  reconnectTimeout = 0;
  delaySecTotal = 0;
  delete logUploadTimer.data();
  logUploadTag.clear();
  main->SetSessionTimeString("00:00:00");
  active = false;
}

void OBSBasicStatusBar::UpdateDelayMsg() {
  QString msg;
  // There is no message while delaySecTotal is 0. When both countdowns run, the stopping seconds
  // are the first argument.
  if (delaySecTotal) {
    if (delaySecStarting && delaySecStopping) {
      msg = WidgetsText("Basic.StatusBar.DelayStartingStoppingIn")
                .arg(delaySecStopping)
                .arg(delaySecStarting);
    } else if (delaySecStarting) {
      msg = WidgetsText("Basic.StatusBar.DelayStartingIn").arg(delaySecStarting);
    } else if (delaySecStopping) {
      msg = WidgetsText("Basic.StatusBar.DelayStoppingIn").arg(delaySecStopping);
    } else {
      msg = WidgetsText("Basic.StatusBar.Delay").arg(delaySecTotal);
    }
  }
  delayInfo->setText(msg);
}

void OBSBasicStatusBar::SetBitrateText(double shownKbps, const QString& word, const char* style) {
  kbps->setStyleSheet(style);
  kbps->setText(QString::number(shownKbps, 'f', 0) + QString("kb/s") + " " + word);
  GrowMinimumWidth(kbps);
}

void OBSBasicStatusBar::UpdateBandwidth() {
  if (!streamOutput)
    return;
  // The counter is reset to 0 after each sample, so a sample is taken on every second call; the -1
  // set by ReconnectSuccess skips one more call.
  if (bitrateUpdateSeconds++ <= 0)
    return;

  uint64_t bytesSent = readers.totalBytes(streamOutput);
  const uint64_t bytesSentTime = readers.nowNs();
  const int dropped = readers.framesDropped(streamOutput);
  // A zero count means the output restarted its counter; dropping the old value keeps the unsigned
  // difference below from wrapping.
  if (bytesSent == 0)
    lastBytesSent = 0;

  if (lastBytesSentTime == 0 || bytesSentTime <= lastBytesSentTime) {
    // No interval to measure over yet: take this as the baseline only.
    lastBytesSent = bytesSent;
    lastBytesSentTime = bytesSentTime;
    lastDroppedFrames = dropped;
    if (dropWindowStart == 0)
      dropWindowStart = bytesSentTime;
    bitrateUpdateSeconds = 0;
    return;
  }

  const uint64_t bitsBetween = (bytesSent - lastBytesSent) * 8;
  const double timePassed = double(bytesSentTime - lastBytesSentTime) / 1000000000.0;
  // Example: 250000 bytes over 2 s give 2000000 bits, so 1000 kbit/s.
  const double kbitsPerSec = double(bitsBetween) / timePassed / 1000.0;
  lastKbps = int(kbitsPerSec);

  if (main)
    main->UpdateRealTimeBandwidth(lastKbps, dropped);

  const int droppedNow = readers.framesDropped(streamOutput);
  const int totalNow = readers.totalFrames(streamOutput);
  // Computes the frames sent per second over the same interval; a negative rate, from counters
  // that went back, is shown as 0.
  const int sent = totalNow - droppedNow;
  sentFramesPerSecond = int(double(sent - lastSentFrames) / timePassed);
  if (sentFramesPerSecond < 0)
    sentFramesPerSecond = 0;

  // About every 9.5 s, the drop share of the window is checked. Example: 300 frames in the window
  // with 60 more dropped give 20%, which is above 15%, so the host gets OnFrameDropCallback and,
  // while budget remains, one DoFrameDropQmReport.
  if (double(bytesSentTime - dropWindowStart) / 1000000000.0 > 9.5) {
    const int oldWindowDropped = windowDroppedFrames;
    const int windowFrames = totalNow - windowTotalFrames;
    windowTotalFrames = totalNow;
    windowDroppedFrames = droppedNow;
    dropWindowStart = bytesSentTime;
    if (windowFrames > 0) {
      const int droppedDelta = dropped - oldWindowDropped;
      const double percentage = double(droppedDelta) / double(windowFrames) * 100.0;
      if (percentage > 15.0 && main) {
        if (g_frameDropReportBudget >= 0) {
          --g_frameDropReportBudget;
          main->DoFrameDropQmReport(percentage);
        }
        main->OnFrameDropCallback(droppedDelta, percentage);
      }
    }
  }
  lastSentFrames = sent;

  // Without networkIcon, the ladder differs from ApplyNetworkVerdict. There is no public-live
  // check, a rate of 700 or more is good even with new drops, and a lower rate without new drops
  // shows no word, in gray.
  if (main && networkIcon) {
    ApplyNetworkVerdict(lastKbps, kbitsPerSec, dropped);
  } else if (main) {
    if (lastKbps == 0) {
      SetBitrateText(kbitsPerSec, WidgetsText("Sorvi.NetworkBroken"), kRed);
    } else if (main->GetCodeRate() == 700 || !main->HasVisibleVideoSource()) {
      SetBitrateText(kbitsPerSec, QString(), kGray);
    } else if (lastKbps >= 700) {
      SetBitrateText(kbitsPerSec, WidgetsText("Sorvi.NetworkGood"), kGreen);
    } else if (dropped > lastDroppedFrames) {
      SetBitrateText(kbitsPerSec, WidgetsText("Sorvi.NetworkPoor"), kOrange);
    } else {
      SetBitrateText(kbitsPerSec, QString(), kGray);
    }
  }

  lastBytesSent = bytesSent;
  lastBytesSentTime = bytesSentTime;
  lastDroppedFrames = dropped;
  bitrateUpdateSeconds = 0;
}

void OBSBasicStatusBar::UpdateSessionTime() {
  // The clock advances one second per call, so it matches wall time only with a 1000 ms refresh
  // interval.
  ++totalSeconds;
  const int seconds = totalSeconds % 60;
  const int totalMinutes = totalSeconds / 60;
  const int minutes = totalMinutes % 60;
  const int hours = totalMinutes / 60;
  const QString text = QString::asprintf("%02d:%02d:%02d", hours, minutes, seconds);
  sessionTime->setText(text);
  GrowMinimumWidth(sessionTime);
  if (sessionTimeLabel) sessionTimeLabel->setText(text);

  if (main) {
    main->SetSessionTimeString(text);
    main->UpdateStreamingTime(totalSeconds);
  }

  if (reconnectTimeout > 0)
    --reconnectTimeout;

  // A stopping countdown also advances the starting one, and the delay message is rewritten only
  // while a countdown runs.
  if (delaySecStopping > 0) {
    --delaySecStopping;
    if (delaySecStarting > 0)
      --delaySecStarting;
    UpdateDelayMsg();
  } else if (delaySecStarting > 0) {
    --delaySecStarting;
    UpdateDelayMsg();
  }
}

void OBSBasicStatusBar::UpdateDroppedFrames() {
  if (!streamOutput)
    return;
  const int totalFrames = readers.totalFrames(streamOutput);
  if (!totalFrames)
    return;
  const int dropped = readers.framesDropped(streamOutput);
  const double percent = double(dropped) / double(totalFrames) * 100.0;
  droppedFrames->setText(
      WidgetsText("DroppedFrames").arg(QString::number(dropped), QString::number(percent, 'f', 1)));
  GrowMinimumWidth(droppedFrames);
}

void OBSBasicStatusBar::UpdateStatusBar() {
  const IWidgetsHost& app = WidgetsHost();
  // The link-mic path needs the "link-mic" switch without "degrade", and it takes the rate from
  // the host instead of from libobs.
  const bool linkMicPath = app.HasSwitch("link-mic") && !app.HasSwitch("degrade");

  if (!linkMicPath) {
    UpdateBandwidth();
    UpdateSessionTime();
    UpdateDroppedFrames();
  } else {
    if (main) {
      const int rate = main->GetLinkmicKbps();
      const bool inited = main->GetSendRateInited();
      lastKbps = rate;
      // A zero rate counts as broken only once the host reports that its send rate is initialised.
      if (rate == 0 && inited)
        SetBitrateText(rate, WidgetsText("Sorvi.NetworkBroken"), kRed);
      else
        SetBitrateText(rate, QString(), kGray);
    }
    UpdateSessionTime();
  }

  ++blinkCounter;
  // The dot shows on odd ticks and is blank on even ones, and the host's hover bar gets the same
  // tick.
  const bool odd = blinkCounter % 2 == 1;
  statusSquare->setPixmap(odd ? QPixmap(":/res/images/reddot.png") : QPixmap());
  if (main)
    main->SetHoverbarActiveTick(odd);
}

void OBSBasicStatusBar::UpdateCPUUsage() {
  if (!main)
    return;
  cpuUsage->setText(QString("CPU: ") + QString::number(main->CpuUsage(), 'f', 1) + QString("%"));
  GrowMinimumWidth(cpuUsage);
}

void OBSBasicStatusBar::StreamStarted(obs_output_t* output) {
  // Disconnecting any earlier output first keeps the handlers from being connected twice.
  DisconnectStreamSignals();
  streamOutput = output;
  signal_handler_t* handler = obs_output_get_signal_handler(streamOutput);
  signal_handler_connect(handler, "reconnect", OBSOutputReconnect, this);
  signal_handler_connect(handler, "reconnect_success", OBSOutputReconnectSuccess, this);

  retries = 0;
  lastBytesSent = 0;
  windowTotalFrames = 0;
  windowDroppedFrames = 0;
  lastDroppedFrames = 0;
  // A nonzero time baseline with 0 bytes lets the first sample measure from the start of the
  // stream.
  lastBytesSentTime = readers.nowNs();
  dropWindowStart = lastBytesSentTime;
  Activate();
}

void OBSBasicStatusBar::StreamStopped(bool stop) {
  if (!streamOutput)
    return;
  DisconnectStreamSignals();
  streamOutput = nullptr;
  Deactivate(stop);
}

void OBSBasicStatusBar::StreamDelayStarting(int seconds) {
  if (!main || !main->HasOutputHandler())
    return;
  // The output comes from the host's handler, and no reconnect signals are connected on this path.
  streamOutput = main->HandlerStreamOutput();
  delaySecTotal = delaySecStarting = seconds;
  UpdateDelayMsg();
  Activate();
}

void OBSBasicStatusBar::StreamDelayStopping(int seconds) {
  delaySecTotal = delaySecStopping = seconds;
  UpdateDelayMsg();
}

void OBSBasicStatusBar::RecordingStarted(obs_output_t* output) {
  recordOutput = output;
  Activate();
}

void OBSBasicStatusBar::RecordingStopped() {
  recordOutput = nullptr;
  Deactivate(false);
}

void OBSBasicStatusBar::KivoStarted(obs_output_t* output) {
  kivoOutput = output;
  Activate();
}

void OBSBasicStatusBar::KivoStopped() {
  kivoOutput = nullptr;
  Deactivate(false);
}

void OBSBasicStatusBar::OBSOutputReconnect(void* data, calldata_t* params) {
  auto* bar = static_cast<OBSBasicStatusBar*>(data);
  const int seconds = int(calldata_int(params, "timeout_sec"));
  // libobs raises this on its own thread. invokeMethod with the default connection type queues the
  // call to the bar's thread, and it finds Reconnect by name, so Reconnect must stay invokable.
  QMetaObject::invokeMethod(bar, "Reconnect", Q_ARG(int, seconds));
}

void OBSBasicStatusBar::OBSOutputReconnectSuccess(void* data, calldata_t*) {
  auto* bar = static_cast<OBSBasicStatusBar*>(data);
  QMetaObject::invokeMethod(bar, "ReconnectSuccess");
}

void OBSBasicStatusBar::Reconnect(int seconds) {
  ++retries;
  reconnectTimeout = seconds;
  if (streamOutput) {
    delaySecTotal = readers.activeDelay(streamOutput);
    UpdateDelayMsg();
  }
  if (main)
    main->ShowToast(WidgetsText("Sorvi.ToastNetworkReconnect"));
}

void OBSBasicStatusBar::ReconnectSuccess() {
  retries = 0;
  reconnectTimeout = 0;
  // The counters are rebaselined as in StreamStarted, and -1 skips two sample calls before the
  // next measurement.
  bitrateUpdateSeconds = -1;
  lastBytesSent = 0;
  lastBytesSentTime = readers.nowNs();
  dropWindowStart = lastBytesSentTime;
  windowTotalFrames = 0;
  windowDroppedFrames = 0;
  lastDroppedFrames = 0;
  if (streamOutput) {
    delaySecTotal = readers.activeDelay(streamOutput);
    UpdateDelayMsg();
  }
}

// Fills one log record with epoch seconds, the tag, the last bitrate, the sent frame rate,
// hardware_concurrency (0 when unknown) and physical memory in MiB. Example: 4194304 pages of 4096
// bytes give 16384 MiB.
void OBSBasicStatusBar::DoUpdoadLog() {
  if (!main)
    return;
  UploadLogItem item;
  item.time = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  item.tag = logUploadTag;
  item.kbps = lastKbps;
  item.sentFramesPerSecond = sentFramesPerSecond;
  item.processors = int32_t(std::thread::hardware_concurrency());
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  item.physicalMemoryMiB =
      pages > 0 && pageSize > 0 ? int32_t((uint64_t(pages) * uint64_t(pageSize)) / 1048576) : 0;
  item.cpuUsage = StringPrintfWide(L"%.2f%%", main->CpuUsage());
  main->ZpUploadLog(item);
}
