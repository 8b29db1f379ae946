// The main window as the preview's host: the preview widget, the transform
// dialog and the projector reach the current scene and the preview layout
// through it; the remote layout swaps the scene for the link-mic partner.
#include <QListWidget>
#include <QScreen>
#include <QWindow>

#include "OBSBasicPreview.h"
#include "PreviewHostMainWindowAdapter.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

Q_DECLARE_METATYPE(OBSScene);
Q_DECLARE_METATYPE(OBSSceneItem);

// The application's (first) main window stays the host: a second one must not
// take it over, or the first window's drawing on the graphics thread would go
// through the second's adapter while that is deleted, and the first preview
// would be left without a host afterwards.
void OBSBasic::InstallPreviewHost() {
  previewHostAdapter = std::make_unique<PreviewHostMainWindowAdapter>(this);
  if (!PreviewHost()) SetPreviewHost(previewHostAdapter.get());
}

void OBSBasic::UninstallPreviewHost() {
  if (PreviewHost() == previewHostAdapter.get()) SetPreviewHost(nullptr);
}

void OBSBasic::SetPreviewRemoteLayout(bool on, OBSSource source) {
  previewSnapshot.SetRemote(on, source);
  blog(LOG_INFO, "preview remote layout %s%s", on ? "on" : "off", on && !source ? " (no partner source yet)" : "");
}

// ---- Scene tabs -------------------------------------------------------------

// Each tab carries the scene it was made for (tabs can be moved, and two
// scenes can show the same text).
OBSSource OBSBasic::SceneOfTab(int index) const {
#ifdef SORVI_LIVE_BUILD
  // The live-only form has no scene tabs.
  (void)index;
  return OBSSource();
#else
  if (index < 0 || index >= form->sceneTabBar->count()) return OBSSource();
  const quintptr key = form->sceneTabBar->tabData(index).value<quintptr>();
  for (int i = 0; i < form->scenes->count(); i++) {
    OBSScene scene = form->scenes->item(i)->data(Qt::UserRole).value<OBSScene>();
    if (scene && reinterpret_cast<quintptr>(obs_scene_get_source(scene)) == key)
      return OBSSource(obs_scene_get_source(scene));
  }
  return OBSSource();
#endif
}

void OBSBasic::ConnectScreenChanged() {
  QWindow* native = windowHandle();
  if (screenChangedConnected || !native) return;
  screenChangedConnected = true;
  connect(native, &QWindow::screenChanged, this, [this] {
    struct obs_video_info ovi;
    if (obs_get_video_info(&ovi)) ResizePreview(ovi.base_width, ovi.base_height);
  });
}
