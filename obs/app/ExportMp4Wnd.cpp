/*
 * Shows an MP4 export's progress and runs the export on the task pool through an engine registered
 * process-wide with SetExportMp4Engine. StartExport copies the engine under its mutex, along with
 * the source and target. It runs the engine off the UI thread and posts the result to the UI
 * message loop, where OnFinished updates the state label if the window still exists. Source and
 * target must be set before StartExport, since only their values at that moment are used.
 */
#include "ExportMp4Wnd.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <mutex>

#include <util/base.h>

#include "ICommonApp.h"
#include "base/bind.h"
#include "base/file_path.h"
#include "base/message_loop.h"
#include "log-mask.h"
#include "obs/base/task_pool.h"

namespace {
// Guards g_engine, since SetExportMp4Engine may replace it while an export reads it.
std::mutex g_engine_mutex;
ExportMp4Wnd::Engine g_engine;

QString Text(const char* key) {
  ICommonApp* app = CommonApp();
  // Without an application object, the key is shown as it stands.
  return QString::fromUtf8(app ? app->GetString(key) : key);
}
}  // namespace

void ExportMp4Wnd::SetExportMp4Engine(Engine engine) {
  std::lock_guard<std::mutex> lock(g_engine_mutex);
  g_engine = std::move(engine);
}

ExportMp4Wnd::ExportMp4Wnd(QWidget* parent) : QWidget(parent) {
  setObjectName("ExportMp4Wnd");
  setWindowTitle(Text("Sorvi.ExportMp4.Title"));
  auto* layout = new QVBoxLayout(this);
  titleLabel_ = new QLabel(Text("Sorvi.ExportMp4.Title"), this);
  titleLabel_->setObjectName("titleLabel");
  stateLabel_ = new QLabel(Text("Sorvi.ExportMp4.Exporting"), this);
  stateLabel_->setObjectName("stateLabel");
  layout->addWidget(titleLabel_);
  layout->addWidget(stateLabel_);
  resize(420, 160);
}

void ExportMp4Wnd::SetMediaSrc(const std::string& source) { source_ = source; }

void ExportMp4Wnd::SetTargetPath(const std::string& path) {
  target_ = path;
  const std::string name = base::FilePath(path).BaseName().value();
  // The file name is appended to the label's current text.
  titleLabel_->setText(titleLabel_->text() + " (" + QString::fromStdString(name) + ")");
}

void ExportMp4Wnd::BringToTop() {
  showNormal();
  raise();
  activateWindow();
}

void ExportMp4Wnd::StartExport() {
  blog(LOG_WARNING, "start export with src: %s, path: %s", MaskPushUrl(source_).c_str(), target_.c_str());
  Engine engine;
  {
    std::lock_guard<std::mutex> lock(g_engine_mutex);
    // The engine is copied, so a later SetExportMp4Engine does not change a running export.
    engine = g_engine;
  }
  // The window may be closed before the export ends. The QPointer turns null then, and the result
  // is dropped.
  QPointer<ExportMp4Wnd> self(this);
  const std::string source = source_, target = target_;
  task_pool::PostTask(base::Closure([engine, source, target, self] {
    // -1 stands as the result when no engine is set.
    int result = -1;
    if (engine)
      result = engine(source, target);
    else
      blog(LOG_ERROR, "MP4 export is not available in this build");
    // Without a UI message loop, the result is not reported.
    if (base::MessageLoop* ui = base::GetUIMessageLoop()) {
      ui->PostTask(FROM_HERE, base::Closure([self, result] {
        if (self) self->OnFinished(result);
      }));
    }
  }));
}

void ExportMp4Wnd::OnFinished(int result) {
  // Only 0 counts as done; any other result shows the failure text.
  stateLabel_->setText(result == 0 ? Text("Sorvi.ExportMp4.Done") : Text("Sorvi.ExportMp4.Failed"));
}
