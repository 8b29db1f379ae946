// Drain step of the live comment panel: 500 queued comments of mixed lengths
// (a third of them long enough to split over rows), handled one step at a
// time as the 50-ms timer would, timed on the UI thread without the waits.
// The alternative appends the same texts as plain QListWidget items.
// Prints both per-comment figures, their ratio and the longest single step,
// in wall time and in the UI thread's own CPU time (which a busy machine's
// other work does not inflate).
//
//   QT_QPA_PLATFORM=offscreen build/bin/hover_msg_bench [rounds]
#include <QApplication>
#include <QListWidget>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HoverMsgWidget.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

std::vector<SetGotNewConvMsgData> Comments(int round) {
  std::vector<SetGotNewConvMsgData> out;
  for (int i = 0; i < 500; ++i) {
    SetGotNewConvMsgData r;
    r.mid = "m" + std::to_string(round) + "-" + std::to_string(i);
    r.type = i % 7 == 0 ? 6 : 0;
    r.display_name = "viewer" + std::to_string(i % 37);
    r.attention = i % 5 == 0;
    if (i % 3 == 0) {
      for (int w = 0; w < 30; ++w) r.msg += "long words " + std::to_string(w) + " ";  // splits
    } else if (i % 3 == 1) {
      r.msg = "hello " + std::to_string(i);
    } else {
      r.msg = "\xe4\xbd\xa0\xe5\xa5\xbd, a middle sized comment number " + std::to_string(i);
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  double panelNs = 0, listNs = 0, longestStepNs = 0, firstNs = 0, lastNs = 0;
  double panelCpuNs = 0, listCpuNs = 0, longestStepCpuNs = 0;
  long stepsOver16msCpu = 0;
  long comments = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::vector<SetGotNewConvMsgData> batch = Comments(round);
    HoverMsgWidget panel;
    panel.show();
    for (const auto& r : batch) panel.RecvMessage(r);
    for (int step = 0; panel.PendingCount() > 0; ++step) {
      const auto t0 = Clock::now();
      const double c0 = ThreadCpuNs();
      panel.RecvMessageImpl();
      const double cpu = ThreadCpuNs() - c0;
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      panelCpuNs += cpu;
      longestStepCpuNs = std::max(longestStepCpuNs, cpu);
      if (cpu >= 16e6) ++stepsOver16msCpu;
      panelNs += ns;
      if (step < 50) firstNs += ns;
      if (step >= 450) lastNs += ns;
      longestStepNs = std::max(longestStepNs, ns);
    }
    QListWidget list;
    list.show();
    const auto t0 = Clock::now();
    const double c0 = ThreadCpuNs();
    for (const auto& r : batch)
      list.addItem(QString::fromStdString(r.display_name) + ": " + QString::fromStdString(r.msg));
    list.scrollToBottom();
    listCpuNs += ThreadCpuNs() - c0;
    listNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    comments += long(batch.size());
    app.processEvents();
  }
  const double panelUs = panelNs / comments / 1000.0, listUs = listNs / comments / 1000.0;
  std::printf("comments: %ld in %d rounds of 500 (a third split over rows)\n", comments, rounds);
  std::printf("comment panel drain step: %.1f us per comment\n", panelUs);
  std::printf("plain QListWidget items:  %.1f us per comment\n", listUs);
  std::printf("ratio (panel / plain list): %.2f\n", listUs > 0 ? panelUs / listUs : 0.0);
  std::printf("mean step, first 50 comments: %.2f ms; last 50 (about 650 rows before trimming): %.2f ms\n",
              firstNs / (50.0 * rounds) / 1e6, lastNs / (50.0 * rounds) / 1e6);
  std::printf("longest single drain step: %.2f ms (%s 16 ms)\n", longestStepNs / 1e6,
              longestStepNs < 16e6 ? "under" : "OVER");
  const double panelCpuUs = panelCpuNs / comments / 1000.0, listCpuUs = listCpuNs / comments / 1000.0;
  std::printf("UI thread CPU time: panel %.1f us, plain list %.1f us per comment (ratio %.2f)\n", panelCpuUs,
              listCpuUs, listCpuUs > 0 ? panelCpuUs / listCpuUs : 0.0);
  std::printf("longest single drain step in UI thread CPU time: %.2f ms (%s 16 ms); steps at 16 ms or more: %ld\n",
              longestStepCpuNs / 1e6, longestStepCpuNs < 16e6 ? "under" : "OVER", stepsOver16msCpu);
  return 0;
}
