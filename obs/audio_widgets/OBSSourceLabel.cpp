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

// The connections stay until the label goes: they hold the source's signal
// handler (signal_handler_connect_ref), so the label's disconnects are safe
// after the source is gone, and the label's members are written on the UI
// thread only (the source may be destroyed on libobs's destruction thread
// while the label goes).
void OBSSourceLabel::SourceDestroyed(void* data, calldata_t*) {
  emit static_cast<OBSSourceLabel*>(data)->Destroyed();
}
