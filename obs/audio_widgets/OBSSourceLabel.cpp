#include "OBSSourceLabel.h"

OBSSourceLabel::OBSSourceLabel(const obs_source_t* source, QWidget* parent, Qt::WindowFlags flags)
    : QLabel(QString::fromUtf8(obs_source_get_name(source)), parent, flags) {
  signal_handler_t* handler = obs_source_get_signal_handler(source);
  renamedSignal.Connect(handler, "rename", SourceRenamed, this);
  removedSignal.Connect(handler, "remove", SourceRemoved, this);
  destroyedSignal.Connect(handler, "destroy", SourceDestroyed, this);
}

void OBSSourceLabel::SourceRenamed(void* data, calldata_t* params) {
  auto* label = static_cast<OBSSourceLabel*>(data);
  const char* name = calldata_string(params, "new_name");
  label->setText(QString::fromUtf8(name));
  emit label->Renamed(name);
}

void OBSSourceLabel::SourceRemoved(void* data, calldata_t*) {
  emit static_cast<OBSSourceLabel*>(data)->Removed();
}

// The source's destruction drops the links on the thread that destroys it
// (libobs's destruction thread), right where that thread signals: the links
// hold the source's signal handler (signal_handler_connect_ref), and the last
// one dropped frees it, which must not happen on the UI thread behind the
// destruction thread's back. A label going first drops them itself, and the
// destruction then leaves it alone.
void OBSSourceLabel::SourceDestroyed(void* data, calldata_t*) {
  auto* label = static_cast<OBSSourceLabel*>(data);
  std::lock_guard<std::mutex> lock(label->linkMutex);
  if (label->closing) return;
  emit label->Destroyed();
  label->Unlink();
  label->linked = false;
}

void OBSSourceLabel::Unlink() {
  renamedSignal.Disconnect();
  removedSignal.Disconnect();
  destroyedSignal.Disconnect();
}

OBSSourceLabel::~OBSSourceLabel() {
  bool wasLinked;
  {
    std::lock_guard<std::mutex> lock(linkMutex);
    closing = true;
    wasLinked = linked;
    linked = false;
  }
  // Outside the lock: a destruction signalling now holds its "destroy"
  // signal's lock while it waits for linkMutex.
  if (wasLinked) Unlink();
}
