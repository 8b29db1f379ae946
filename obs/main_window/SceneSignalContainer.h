// A scene handle together with the libobs signal connections held for it;
// stored in the scene's list row so that deleting the row disconnects them.
// UI thread only.
#pragma once

#include <QMetaType>

#include <obs.hpp>

#include <memory>
#include <vector>

struct SceneSignalContainer {
  OBSScene scene;
  std::vector<std::shared_ptr<OBSSignal>> handlers;
};

Q_DECLARE_METATYPE(SceneSignalContainer)
