// The main window as the preview's host: the preview widget, the transform
// dialog and the projector reach the current scene and the preview layout
// through it; the remote layout swaps the scene for the link-mic partner.
#include <QListWidget>

#include "OBSBasicPreview.h"
#include "PreviewHostMainWindowAdapter.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

Q_DECLARE_METATYPE(OBSSceneItem);

void OBSBasic::InstallPreviewHost() {
  previewHostAdapter = std::make_unique<PreviewHostMainWindowAdapter>(this);
  SetPreviewHost(previewHostAdapter.get());
}

void OBSBasic::UninstallPreviewHost() {
  if (PreviewHost() == previewHostAdapter.get()) SetPreviewHost(nullptr);
}

void OBSBasic::SetRemoteLayout(bool on, OBSSource source) {
  remoteLayoutOn = on;
  remoteSource = source;
  previewSnapshot.SetRemote(on, source);
  blog(LOG_INFO, "preview remote layout %s%s", on ? "on" : "off", on && !source ? " (no partner source yet)" : "");
}

void OBSBasic::QueryDeleteSelectedSource() {
  QListWidgetItem* row = form->sources->currentItem();
  if (!row) return;
  OBSSceneItem item = row->data(Qt::UserRole).value<OBSSceneItem>();
  obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
  if (!source) return;
  if (QueryRemoveSource(source)) obs_sceneitem_remove(item);
}
