// The remux dialog on real files made with the ffmpeg tool.
#include "OBSRemux.h"
#include "RemuxWorker.h"
#include "WidgetsHost.h"

#include "base/happens_before.h"
#include "support/test_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

using pellum::test::RunLoopFor;
using pellum::test::RunLoopUntil;
using namespace std::chrono_literals;

// gtest finds PrintTo through argument-dependent lookup, so these overloads sit in Qt's namespace;
// failures then show a QString quoted and a QStringList joined with " | ".
QT_BEGIN_NAMESPACE
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) { *os << l.join(" | ").toStdString(); }
QT_END_NAMESPACE

namespace {

// Returns each key unchanged as its text, so assertions compare against the keys themselves, such
// as "Remux.Finished"; it makes no shortcut filter and reports no main-window sample rate.
class KeyHost : public IWidgetsHost {
 public:
  QString GetString(const char* key) const override { return QString::fromUtf8(key); }
  QObject* CreateShortcutFilter() const override { return nullptr; }
  std::optional<int> MainWindowSampleRate() const override { return std::nullopt; }
};

// Answers every modal message box as it comes up, recording its text.
class BoxAnswerer {
 public:
  // The timer fires every 5 ms, but only while an event loop runs, and that includes the loop of a
  // modal box's exec(). It is a member, so polling stops when the answerer leaves scope; scoping
  // an answerer limits which boxes it answers.
  explicit BoxAnswerer(QMessageBox::StandardButton answer) : answer(answer) {
    QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
    timer.start(5);
  }
  QMessageBox::StandardButton answer;
  QStringList texts;

 private:
  void Poll() {
    // Only the active modal widget is examined, and only when it is a QMessageBox; any other modal
    // widget is left alone.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->property("answered").toBool())
      return;
    // The property is set before clicking, so a poll that fires again before the box has closed
    // does not record its text twice.
    box->setProperty("answered", true);
    texts << box->text();
    if (QAbstractButton* b = box->button(answer))
      b->click();
    else
      box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
  }
  QTimer timer;
};

struct Probe {
  std::vector<QString> codecs;
  double duration = -1;
};

// The default=nw=1 writer prints one key=value line per entry without section wrappers, and codec
// names come in stream order.
Probe FFProbe(const QString& path) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name:format=duration", "-of",
                      "default=nw=1", path});
  p.waitForFinished(30000);
  Probe probe;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    // mid(11) drops the 11 characters of "codec_name=" and mid(9) below drops the 9 of
    // "duration=", so "codec_name=h264" yields "h264".
    if (line.startsWith("codec_name="))
      probe.codecs.push_back(line.mid(11));
    else if (line.startsWith("duration="))
      probe.duration = line.mid(9).toDouble();
  }
  return probe;
}

// Writes a synthetic recording with ffmpeg's lavfi sources: a 320x240, 30 fps test pattern as
// H.264 with a keyframe every 30 frames, and a 440 Hz, 48 kHz sine as AAC. The container follows
// the path's extension. Returns true only when ffmpeg ended within 60 s with exit code 0.
bool MakeRecording(const QString& path, int seconds) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=320x240:rate=30", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000", "-t", QString::number(seconds),
                     "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-c:a", "aac", path});
  return p.waitForFinished(60000) && p.exitCode() == 0;
}

// All tests share one temporary directory and the 3-second show-1.flv made once in it. Outputs
// such as show-1.mp4 land in the same directory, so each test removes or picks its own target
// before remuxing.
class RemuxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    flv = dir->filePath("show-1.flv");
    ASSERT_TRUE(MakeRecording(flv, 3));
  }
  static void TearDownTestSuite() { delete dir; }
  void SetUp() override { SetWidgetsHost(&host); }
  void TearDown() override { SetWidgetsHost(nullptr); }

  static QString Target(OBSRemux& d) { return d.findChild<QLineEdit*>("targetFile")->text(); }
  static QPushButton* RemuxButton(OBSRemux& d) { return d.findChild<QPushButton*>("remux"); }
  static void SetSource(OBSRemux& d, const QString& path) {
    d.findChild<QLineEdit*>("sourceFile")->setText(path);
  }

  // Holds the worker thread until Release(), so a job stays "running".
  class WorkerBlock {
   public:
    // The queued call runs in the worker thread's event loop and blocks in acquire(), so calls
    // queued on that thread afterwards, such as the remux job, wait behind it. The context object
    // lives on the worker thread and is deleted there once the call returns.
    explicit WorkerBlock(QThread* thread) {
      auto* context = new QObject;
      context->moveToThread(thread);
      QSemaphore* s = &sem;
      QMetaObject::invokeMethod(
          context, base::HandedOver([s, context] { s->acquire(); context->deleteLater(); }),
          Qt::QueuedConnection);
    }
    ~WorkerBlock() { Release(); }
    // The flag makes Release() idempotent, so only one permit is posted however often it or the
    // destructor runs.
    void Release() {
      if (!released)
        sem.release();
      released = true;
    }

   private:
    QSemaphore sem;
    bool released = false;
  };

  KeyHost host;
  static QTemporaryDir* dir;
  static QString flv;
};

QTemporaryDir* RemuxTest::dir = nullptr;
QString RemuxTest::flv;

TEST_F(RemuxTest, InitialStateAndProposedTargets) {
  OBSRemux dialog(dir->path().toUtf8().constData());
  EXPECT_FALSE(RemuxButton(dialog)->isEnabled());
  EXPECT_FALSE(dialog.findChild<QLineEdit*>("targetFile")->isEnabled());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("browseTarget")->isEnabled());
  EXPECT_FALSE(dialog.findChild<QProgressBar*>("progressBar")->isVisibleTo(&dialog));
  // The 0..1000 range counts tenths of a percent: updateProgress(10.5) sets 105, as the progress
  // test shows.
  EXPECT_EQ(dialog.findChild<QProgressBar*>("progressBar")->maximum(), 1000);
  EXPECT_EQ(dialog.size(), QSize(491, 124));

  QFile::copy(flv, dir->filePath("a.b.flv"));
  struct Case {
    QString source;
    QString target;  // empty: Remux stays disabled
  };
  // The proposed target replaces everything from the first dot, so "a.b.flv" proposes "a.mp4" and
  // "show-1.flv" proposes "show-1.mp4". A source that does not exist leaves Remux disabled, and
  // its target is not checked.
  for (const Case& c : {Case{flv, dir->filePath("show-1.mp4")},
                        Case{dir->filePath("a.b.flv"), dir->filePath("a.mp4")},
                        Case{dir->filePath("missing.flv"), QString()}}) {
    SCOPED_TRACE(c.source.toStdString());
    SetSource(dialog, c.source);
    EXPECT_EQ(RemuxButton(dialog)->isEnabled(), !c.target.isEmpty());
    if (!c.target.isEmpty()) {
      EXPECT_EQ(Target(dialog), c.target);
    }
  }

  // Cancelling the open-file dialog disables Remux although a valid source was shown.
  SetSource(dialog, flv);
  ASSERT_TRUE(RemuxButton(dialog)->isEnabled());
  // BrowseInput() opens the file dialog in its own modal loop, so only a timer that finds it as
  // the active modal widget can reject it.
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [] {
    if (auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
      fd->reject();
  });
  cancel.start(10);
  dialog.BrowseInput();
  EXPECT_FALSE(RemuxButton(dialog)->isEnabled());
}

TEST_F(RemuxTest, RemuxesFlvToMp4WithSameStreams) {
  QFile::remove(dir->filePath("show-1.mp4"));
  OBSRemux dialog(dir->path().toUtf8().constData());
  dialog.show();
  SetSource(dialog, flv);
  {
    BoxAnswerer boxes(QMessageBox::Ok);
    RemuxButton(dialog)->click();
    // The remux runs on the worker thread; the loop is pumped for up to 20 s until the result box
    // has appeared and been answered.
    ASSERT_TRUE(RunLoopUntil([&] { return !boxes.texts.isEmpty(); }, 20s));
    EXPECT_EQ(boxes.texts, QStringList{"Remux.Finished"});
  }
  EXPECT_TRUE(RunLoopUntil([&] { return RemuxButton(dialog)->isEnabled(); }, 20s));
  EXPECT_FALSE(dialog.findChild<QProgressBar*>("progressBar")->isVisibleTo(&dialog));

  const Probe src = FFProbe(flv);
  const Probe out = FFProbe(dir->filePath("show-1.mp4"));
  // Exactly one H.264 and one AAC stream, with a duration within 0.2 s of the source, show that
  // both streams came across with their codecs unchanged.
  ASSERT_EQ(out.codecs.size(), 2u);
  EXPECT_EQ(std::count(out.codecs.begin(), out.codecs.end(), "h264"), 1);
  EXPECT_EQ(std::count(out.codecs.begin(), out.codecs.end(), "aac"), 1);
  EXPECT_NEAR(out.duration, src.duration, 0.2);

  // A second run onto the existing file asks first; "No" leaves it alone.
  BoxAnswerer no(QMessageBox::No);
  const QDateTime before = QFileInfo(dir->filePath("show-1.mp4")).lastModified();
  // The overwrite prompt is modal, so it is answered inside click(), and its text is already
  // recorded when click() returns.
  RemuxButton(dialog)->click();
  EXPECT_EQ(no.texts, QStringList{"Remux.FileExists"});
  RunLoopFor(100ms);
  EXPECT_EQ(QFileInfo(dir->filePath("show-1.mp4")).lastModified(), before);
}

TEST_F(RemuxTest, SameFileIsRefused) {
  const QString mp4 = dir->filePath("own.mp4");
  ASSERT_TRUE(MakeRecording(mp4, 1));
  const QByteArray original = [&] {
    QFile f(mp4);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();

  OBSRemux dialog(dir->path().toUtf8().constData());
  SetSource(dialog, mp4);
  EXPECT_EQ(Target(dialog), mp4);  // an MP4 proposes its own path
  BoxAnswerer yes(QMessageBox::Yes);
  RemuxButton(dialog)->click();
  EXPECT_EQ(yes.texts, QStringList{"Remux.SameFile"});
  RunLoopFor(200ms);
  QFile f(mp4);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), original);

  // sub must exist for "sub/../own.mp4" to resolve to own.mp4, and link.mp4 is a symbolic link to
  // it. These spellings and the "./" form count as the same file; a different name or a different
  // source does not.
  QDir(dir->path()).mkdir("sub");
  QFile::link(mp4, dir->filePath("link.mp4"));
  struct Case {
    QString a, b;
    bool same;
  };
  for (const Case& c : {Case{mp4, dir->filePath("sub/../own.mp4"), true},
                        Case{mp4, dir->filePath("link.mp4"), true},
                        Case{mp4, dir->filePath("./own.mp4"), true},
                        Case{mp4, dir->filePath("own2.mp4"), false},
                        Case{flv, dir->filePath("show-1.mp4"), false}})
    EXPECT_EQ(OBSRemux::IsSameFile(c.a, c.b), c.same) << c.b.toStdString();
}

TEST_F(RemuxTest, ProgressUpdatesAreFilteredAndScaled) {
  RemuxWorker worker;
  std::vector<float> sent;
  QObject::connect(&worker, &RemuxWorker::updateProgress, [&](float p) { sent.push_back(p); });
  // 10.0 is forwarded, 10.05 is too close to it and is dropped, and 10.5 is forwarded. The signal
  // is emitted on this thread, so each value arrives at once.
  for (float p : {10.0f, 10.05f, 10.5f})
    worker.UpdateProgress(p);
  EXPECT_EQ(sent, (std::vector<float>{10.0f, 10.5f}));

  OBSRemux dialog(dir->path().toUtf8().constData());
  dialog.updateProgress(10.5f);
  EXPECT_EQ(dialog.findChild<QProgressBar*>("progressBar")->value(), 105);
}

TEST_F(RemuxTest, CancellingARunningRemuxReportsFailure) {
  QFile::remove(dir->filePath("show-1.mp4"));
  auto dialog = std::make_unique<OBSRemux>(dir->path().toUtf8().constData());
  dialog->show();
  SetSource(*dialog, flv);
  {
    // The block keeps the job queued and unstarted, so the dialog sees a remux still running while
    // it is being closed.
    WorkerBlock block(dialog->WorkerThread());
    RemuxButton(*dialog)->click();
    // Closing while the job is held asks; "No" keeps the dialog and the job.
    {
      BoxAnswerer no(QMessageBox::No);
      dialog->close();
      EXPECT_EQ(no.texts, QStringList{"Remux.ExitUnfinished"});
      EXPECT_TRUE(dialog->isVisible());
    }
    // With Yes the dialog hides. Once the block is released at the closing brace, the job reports
    // "Remux.FinishedError" instead of "Remux.Finished".
    BoxAnswerer yes(QMessageBox::Yes);
    dialog->close();
    EXPECT_EQ(yes.texts, QStringList{"Remux.ExitUnfinished"});
    EXPECT_FALSE(dialog->isVisible());
  }
  BoxAnswerer ok(QMessageBox::Ok);
  ASSERT_TRUE(RunLoopUntil([&] { return !ok.texts.isEmpty(); }, 20s));
  EXPECT_EQ(ok.texts, QStringList{"Remux.FinishedError"});
  dialog.reset();
}

TEST_F(RemuxTest, ClosingWithNoDuringAJobDoesNotFreezeTheUi) {
  const QString target = dir->filePath("kept.mp4");
  QFile::remove(target);
  auto dialog = std::make_unique<OBSRemux>(dir->path().toUtf8().constData());
  SetSource(*dialog, flv);
  dialog->findChild<QLineEdit*>("targetFile")->setText(target);
  // The QPointer becomes null when the worker QThread object is deleted, and that is how the end
  // of the job is observed below.
  QPointer<QThread> thread = dialog->WorkerThread();
  auto block = std::make_unique<WorkerBlock>(thread.data());
  RemuxButton(*dialog)->click();

  BoxAnswerer no(QMessageBox::No);
  dialog.reset();  // asks; "No" keeps the job, which the UI must not wait for
  // Waiting for the job would never return here: the job is held until after
  // this, and its worker still runs it.
  ASSERT_FALSE(thread.isNull());
  EXPECT_TRUE(thread->isRunning());
  EXPECT_EQ(no.texts, QStringList{"Remux.ExitUnfinished"});

  // Released, the held job runs to completion by itself. The thread object is then deleted within
  // 20 s, and kept.mp4 has both streams and the source's duration.
  block->Release();
  ASSERT_TRUE(RunLoopUntil([&] { return thread.isNull(); }, 20s));
  const Probe out = FFProbe(target);
  EXPECT_EQ(out.codecs.size(), 2u);
  EXPECT_NEAR(out.duration, FFProbe(flv).duration, 0.2);
}

}  // namespace
