// The export window in this process (its own X server): form, title,
// progress, the cancel question, failure dialogs, and real exports that
// complete or are cancelled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <thread>

#include "ErrorNotifyDialog.h"
#include "ExportMp4.h"
#include "ExportMp4Wnd.h"
#include "FakeOneWayHost.h"
#include "KJTransientRootProxy.h"
#include "RpcClientManager.h"
#include "ToolsTestUtil.h"
#include "base/at_exit.h"
#include "base/message_loop.h"
#include "support/test_limits.h"
#include "support/test_loop.h"
#include "ui_ExportMp4Wnd.h"

namespace {
using namespace tools_test;
using pellum::test::RunLoopUntil;
using namespace std::chrono_literals;

// Waits (in the event loop) for a modal widget and hands it to `answer`.
void AnswerModal(std::function<void(QWidget*)> answer) {
  // The timer has no parent and deletes itself once it has answered. Polling every 20 ms lets the
  // answer be set up before the call that opens the modal. That call blocks in the modal's own
  // event loop, which still fires this timer.
  auto* timer = new QTimer();
  timer->setInterval(20);
  // Stopping the timer before `answer` runs means each call answers exactly one modal, even if
  // `answer` opens another one. If no modal ever appears, the timer keeps polling.
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      answer(modal);
    }
  });
  timer->start();
}

// Clicks the first push button whose text matches exactly. A missing button is a non-fatal
// failure, so the test goes on and its later expectations still report.
void ClickButton(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == text) {
      b->click();
      return;
    }
  ADD_FAILURE() << "no button " << text.toStdString();
}

class ExportWindowTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The fake one-way host listens on the socket named by
  // kOneWayServerName, and the completed-export test counts its frames. The input is 20 s of
  // 320x240 H.264 at 30 fps, with a key frame every 30 frames, plus AAC audio.
  static void SetUpTestSuite() {
    at_exit_ = new base::AtExitManager();
    base::InitUIMessageLoop();
    runtime_ = MakeTempDir("window-runtime");
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    host_ = new pellum::test::FakeOneWayHost();
    ASSERT_TRUE(host_->Start(KJTransientRootProxy::SocketPathForName(kOneWayServerName)));
    inputs_ = MakeTempDir("window-inputs");
    ASSERT_EQ(0, Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i sine -t 20 "
                     "-c:v libx264 -preset ultrafast -g 30 -c:a aac " + ShellQuote(inputs_ + "/in.flv")));
  }
  static void TearDownTestSuite() {
    host_->Stop();
    delete host_;
    RemoveTree(runtime_);
    RemoveTree(inputs_);
  }
  // Each test gets a clear cancel flag, its own output folder and a new window. WA_DeleteOnClose
  // means the window deletes itself when it closes.
  void SetUp() override {
    tools::ResetCancelForTesting();
    out_ = MakeTempDir("window-out");
    window_ = new ExportMp4Wnd(nullptr);
    window_->setAttribute(Qt::WA_DeleteOnClose, true);
  }
  // If the window still exists, it is deleted only after its export has stopped running, waiting
  // at most 30 s. A window that closed itself has already left window_ null.
  void TearDown() override {
    if (window_) {
      RunLoopUntil([&] { return !window_->exportRunning(); }, 30s);
      delete window_.data();
    }
    tools::ResetCancelForTesting();
    RemoveTree(out_);
  }

  // One limit for each whole test (below CTest's 300 s at the same scale):
  // each step waits for its effect for what is left of it.
  pellum::test::Deadline limit_{std::chrono::seconds(240)};
  static base::AtExitManager* at_exit_;
  static std::string runtime_, inputs_;
  static pellum::test::FakeOneWayHost* host_;
  // QPointer turns null when the window deletes itself, which is how the tests see that the window
  // went away.
  QPointer<ExportMp4Wnd> window_;
  std::string out_;
};
base::AtExitManager* ExportWindowTest::at_exit_ = nullptr;
std::string ExportWindowTest::runtime_;
std::string ExportWindowTest::inputs_;
pellum::test::FakeOneWayHost* ExportWindowTest::host_ = nullptr;

// Reports sent through the static ExportMp4Wnd functions reach the window through the event loop.
// So the test waits until the title ends with the merge key. The retry and merge keys are appended
// to the title in the order they arrived.
TEST_F(ExportWindowTest, FormTitleAndReports) {
  Ui_ExportMp4* ui = window_->form();
  EXPECT_EQ(Qt::FramelessWindowHint, window_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(QSize(450, 70), window_->minimumSize());
  EXPECT_EQ(QSize(450, 80), window_->maximumSize());
  EXPECT_FALSE(ui->progressBar->isTextVisible());
  EXPECT_EQ("1%", ui->percentLabel->text());
  window_->SetMediaSrc("/in.flv");
  window_->SetTargetPath("/some/folder/my file.mp4");
  window_->BringToTop();
  EXPECT_EQ("Sorvi.ExportMp4 (my file.mp4)", ui->titleLabel->text());

  // Retry, progress and merge reports do not end the export. Progress 42 sets both the bar and the
  // percent label.
  ExportMp4Wnd::ExportRetry();
  ExportMp4Wnd::ExportProgress(42);
  ExportMp4Wnd::ExportMerge();
  ASSERT_TRUE(RunLoopUntil([&] { return ui->titleLabel->text().endsWith("Sorvi.ExportMerge"); }, limit_.Left()));
  EXPECT_EQ("Sorvi.ExportMp4 (my file.mp4) Sorvi.ExportRetry Sorvi.ExportMerge", ui->titleLabel->text());
  EXPECT_EQ(42, ui->progressBar->value());
  EXPECT_EQ("42%", ui->percentLabel->text());
  EXPECT_FALSE(window_->ended());
}

// On_closeButton_clicked returns only after its modal question is answered, so the answerer is
// installed first. No leaves the cancel flag clear, and Yes sets it.
TEST_F(ExportWindowTest, CloseButtonAsksAndOnlyYesCancels) {
  window_->show();
  AnswerModal([](QWidget* box) {
    EXPECT_EQ("Sorvi.ExportNotify", box->windowTitle());
    ClickButton(box, "No");
  });
  window_->on_closeButton_clicked();
  EXPECT_FALSE(tools::IsExportCancelled());
  EXPECT_TRUE(window_->isVisible());

  AnswerModal([](QWidget* box) { ClickButton(box, "Yes"); });
  window_->on_closeButton_clicked();
  EXPECT_TRUE(tools::IsExportCancelled());
  EXPECT_TRUE(window_->isVisible());  // open until the engine reports the cancel
}

// ExportError shows a message box titled MsgTip whose text joins the failure key and the error
// key. Afterwards the window counts as ended but not completed. ExportOpenInputError shows an
// ErrorNotifyDialog 350 px high whose copy text lists four domain keys.
TEST_F(ExportWindowTest, FailureReportsShowTheirDialogsAndTheWindowStays) {
  window_->show();
  QString text;
  AnswerModal([&](QWidget* box) {
    text = static_cast<QMessageBox*>(box)->text();
    EXPECT_EQ("Sorvi.MsgTip", box->windowTitle());
    ClickButton(box, "ok");
  });
  ExportMp4Wnd::ExportError("Sorvi.ExportErr.WriteFrame");
  ASSERT_TRUE(RunLoopUntil([&] { return !text.isEmpty(); }, limit_.Left()));
  EXPECT_EQ("Sorvi.ExportFailed: Sorvi.ExportErr.WriteFrame", text);
  EXPECT_TRUE(window_->ended());
  EXPECT_FALSE(window_->completed());

  QString copy;
  AnswerModal([&](QWidget* dialog) {
    auto* notice = qobject_cast<ErrorNotifyDialog*>(dialog);
    ASSERT_NE(nullptr, notice);
    copy = ParseHtmlContent(notice->CopyText());
    EXPECT_EQ(350, notice->height());
    notice->accept();
  });
  ExportMp4Wnd::ExportOpenInputError();
  ASSERT_TRUE(RunLoopUntil([&] { return !copy.isEmpty(); }, limit_.Left()));
  EXPECT_EQ("Sorvi.ErrorNotifyDomain1\nSorvi.ErrorNotifyDomain2\nSorvi.ErrorNotifyDomain3\nSorvi.ErrorNotifyDomain4\n",
            copy);
  EXPECT_TRUE(window_->isVisible());
  // After a failure the close button closes without asking.
  window_->on_closeButton_clicked();
  // The close may delete the window at once or only hide it first, so either outcome passes.
  EXPECT_TRUE(window_.isNull() || !window_->isVisible());
}

// A real export of the 20-s input. The window closes itself only after the task has returned. By
// then the MP4 lasts 20 s, has its moov, and exactly one event frame has reached the host.
TEST_F(ExportWindowTest, CompletedExportClosesTheWindowAfterTheTaskReturned) {
  const std::string target = out_ + "/done.mp4";
  // Frames are counted first so that events from earlier tests do not count.
  const size_t before = host_->Frames().size();
  window_->SetMediaSrc(inputs_ + "/in.flv");
  window_->SetTargetPath(target);
  window_->BringToTop();
  window_->StartExport();
  EXPECT_TRUE(window_->exportRunning());
  ASSERT_TRUE(RunLoopUntil([&] { return window_.isNull(); }, limit_.Left()));
  // Trailer written and event sent before the window went away.
  EXPECT_NEAR(20.0, FormatDuration(target), 0.1);
  EXPECT_TRUE(HasMoov(target));
  EXPECT_EQ(before + 1, host_->Frames().size());
}

// The cancel flag is already set when StartExport runs. The target must end up deleted, and 300 ms
// gives a late event time to arrive before the frame count is checked.
TEST_F(ExportWindowTest, CancelDeletesTheTargetAndSendsNoEvent) {
  const std::string target = out_ + "/cancelled.mp4";
  const size_t before = host_->Frames().size();
  window_->SetMediaSrc(inputs_ + "/in.flv");
  window_->SetTargetPath(target);
  window_->show();
  // The user answers Yes before the engine has gone far: it stops at its
  // first check, after the MP4 header was written.
  AnswerModal([](QWidget* box) { ClickButton(box, "Yes"); });
  window_->on_closeButton_clicked();
  window_->StartExport();
  ASSERT_TRUE(RunLoopUntil([&] { return window_.isNull(); }, limit_.Left()));
  EXPECT_FALSE(FileExists(target));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(before, host_->Frames().size());
}

}  // namespace
