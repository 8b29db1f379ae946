// Qt meta types for libobs reference wrappers, so they travel in QVariant
// (list-row data) and in queued invocations. Include this header instead of
// declaring them again.
#pragma once

#include <QMetaType>

#include <obs.hpp>

Q_DECLARE_METATYPE(OBSSource)
Q_DECLARE_METATYPE(OBSScene)
Q_DECLARE_METATYPE(OBSSceneItem)

// Registers the types (and the typedef name "obs_hotkey_id") for queued
// connections; safe to call repeatedly.
void RegisterObsMetaTypes();
