// Shared by the live-road tests: the frames the fake host received, the live
// buttons' state as one text, answering the next message box, and the
// studio's requests to quit.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

#include "LiveWindowHarness.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace pellum::live_test {

inline int g_exitRequests = 0;
inline void NoteExitRequest() { ++g_exitRequests; }

inline bool Streaming() { return Window() && Window()->StreamingActive(); }

inline size_t Count(uint32_t command) {
  size_t n = 0;
  for (const auto& frame : Host().Frames())
    if (frame.command == command) ++n;
  return n;
}

inline std::vector<std::string> Payloads(uint32_t command) {
  std::vector<std::string> out;
  for (const auto& frame : Host().Frames())
    if (frame.command == command) out.push_back(frame.payload);
  return out;
}

// The visibility and enabled state of the four live buttons, as one text:
// "S" shown and enabled, "s" shown and disabled, "-" hidden.
inline std::string Buttons() {
  std::string out;
  for (QPushButton* b : {Form()->startStreamBtn, Form()->pauseStreamBtn, Form()->restartStreamBtn,
                         Form()->stopStreamBtn}) {
    if (b->isHidden())
      out += '-';
    else
      out += b->isEnabled() ? 'S' : 's';
  }
  return out;
}

// Answers the next modal message box with the button of that text, once it
// is up; records the box's text and text format.
struct BoxAnswer {
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  bool answered = false;
  QPointer<QTimer> poll;
  BoxAnswer() = default;
  BoxAnswer(const BoxAnswer&) = delete;
  BoxAnswer& operator=(const BoxAnswer&) = delete;
  ~BoxAnswer() { delete poll.data(); }
};

inline void AnswerNextBox(const QString& button, BoxAnswer* answer) {
  auto* poll = new QTimer(qApp);
  answer->poll = poll;
  QObject::connect(poll, &QTimer::timeout, [poll, button, answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() != button) continue;
      answer->text = box->text();
      answer->format = box->textFormat();
      answer->answered = true;
      poll->stop();
      poll->deleteLater();
      b->click();
      return;
    }
  });
  poll->start(10);
}

}  // namespace pellum::live_test
