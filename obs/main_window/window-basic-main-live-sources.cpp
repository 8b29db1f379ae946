// The live layout's source buttons: each adds one source of a fixed type to
// the current scene, places it on the canvas and opens its properties; the
// beauty switch over every camera; the pulled network stream that a restart
// of the stream puts back.
#include <QCoreApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "OBSApp.h"
#include "hostlink/JsonRecord.h"
#include "hostlink/SceneConfigMgr.h"
#include "hostlink/UiTask.h"
#include "ListHelpers.h"
#include "ui_OBSBasic.h"
#include "SourceSettings.h"
#include "window-basic-main.h"
#ifdef SORVI_LIVE_BUILD
#include "CPreviewControlsWidget.h"
#endif

// Lets QVariant carry scenes and scene items, which SetBeautifyFilter reads from the scene list's
// UserRole data.
Q_DECLARE_METATYPE(OBSScene);
Q_DECLARE_METATYPE(OBSSceneItem);

namespace {

// Type ids compared by string against obs_source_get_id throughout the file.
constexpr const char* kDeckLink = "decklink-input";
constexpr const char* kCamera = "av_capture_input";
constexpr const char* kMedia = "ffmpeg_source";
constexpr const char* kDisplay = "display_capture";
constexpr const char* kText = "text_ft2_source";

// Monitors found when the first desktop capture was added (-1: not yet).
int g_displayCount = -1;

// One entry of a list property; callers here only use how many entries a list has.
struct PropertyListEntry {
  std::string plist_name;
  std::string plist_value;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(PropertyListEntry, plist_name), JSON_MEMBER(PropertyListEntry, plist_value));
  }
};

// Only the size of the device list is used, as the number of cameras.
struct CameraProperties {
  std::vector<PropertyListEntry> device;
  std::vector<PropertyListEntry> preset;
  bool use_preset = true;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(CameraProperties, device), JSON_MEMBER(CameraProperties, preset),
                           JSON_MEMBER(CameraProperties, use_preset));
  }
};

// Only the size of the monitor list is used, as the number of displays.
struct DesktopProperties {
  std::vector<PropertyListEntry> monitor;
  bool capture_cursor = true;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(DesktopProperties, monitor), JSON_MEMBER(DesktopProperties, capture_cursor));
  }
};

template <class Record>
Record ReadTypeProperties(const char* id) {
  Record record;
  std::unique_ptr<base::Value> description;
  sorvi_sdk::get_property_from_source_default(id, description);
  json_record::ReadRecordFromTreeRoot(description.get(), &record);
  return record;
}

// Only these two capture types count as audio; every other source counts as video for placement
// and clearing.
bool IsAudioCaptureType(const char* id) {
  return id && (strcmp(id, "coreaudio_input_capture") == 0 || strcmp(id, "coreaudio_output_capture") == 0);
}

// The fixed-name source when it exists, else a new one of that name.
obs_source_t* GetOrCreateNamed(const char* id, const std::string& name) {
  obs_source_t* source = obs_get_source_by_name(name.c_str());
  return source ? source : sorvi_sdk::CreateKnownSource(id, name.c_str());
}

// Changes only need_beautify, through UpdateSourceSettings, leaving other settings as they are.
void SetNeedBeautify(obs_source_t* source, bool on) {
  OBSDataAutoRelease changes = obs_data_create();
  obs_data_set_bool(changes, "need_beautify", on);
  UpdateSourceSettings(source, changes);
}

}  // namespace

// Example: display name Camera gives Camera_source; the type id is used when there is no display
// name.
std::string OBSBasic::FixedSourceName(const char* id) {
  const char* display = obs_source_get_display_name(id);
  return std::string(display ? display : id) + "_source";
}

std::string OBSBasic::TimeStampedSourceName(const char* id) {
  const char* display = obs_source_get_display_name(id);
  // Example: display name Image at time t gives Image_t; if that is taken the loop tries
  // Image_t_2, Image_t_3 and so on.
  const std::string base = std::string(display ? display : id) + "_" + std::to_string(time(nullptr));
  // Two sources added within one second would share the name, and removing
  // by name could then take the other one's item.
  std::string name = base;
  for (int n = 2; SourceNameTaken(name); ++n) name = base + "_" + std::to_string(n);
  return name;
}

// Every source button opens the properties window after adding, except the monitor button.
void OBSBasic::on_selectBlackMagic_clicked() { AddSourceWithProperty(kDeckLink, true); }
void OBSBasic::on_selectCamera_clicked() { AddSourceWithProperty(kCamera, true); }
void OBSBasic::on_selectLocalVideo_clicked() { AddSourceWithProperty(kMedia, true); }
void OBSBasic::on_selectPic_clicked() { AddSourceWithProperty("image_source", true); }
void OBSBasic::on_selectWindow_clicked() { AddSourceWithProperty("window_capture", true); }
void OBSBasic::on_selectMonitor_clicked() { AddSourceWithProperty(kDisplay, false); }

// Walks only the rows of the current scene's source list.
bool OBSBasic::HasSourceInCurrentScene(const std::string& id) const {
  for (int i = 0; i < form->sources->count(); ++i) {
    OBSSceneItem item = SceneRowItem(form->sources->item(i));
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (source && id == obs_source_get_id(source)) return true;
  }
  return false;
}

void OBSBasic::AddSourceWithProperty(const std::string& id, bool openProperties) {
  // A scene gets one desktop capture at most: a second press shows a notice and adds nothing.
  if (id == kDisplay && HasSourceInCurrentScene(kDisplay)) {
    QMessageBox box(QMessageBox::Information, GetString("Sorvi.MsgTip"),
                    QCoreApplication::translate("OBSBasic", "Sorvi.ShareDesktopExist"), QMessageBox::NoButton, this);
    box.addButton(GetString("ok"), QMessageBox::AcceptRole);
    box.exec();
    return;
  }
  OBSScene scene = GetCurrentScene();
  if (!scene) return;

  obs_source_t* source = nullptr;
  if (id == kDeckLink) {
    source = GetOrCreateNamed(kDeckLink, FixedSourceName(kDeckLink));
  } else if (id == kDisplay) {
    // The monitor count is read once per process, on the first desktop capture, and never
    // refreshed.
    if (g_displayCount == -1) g_displayCount = int(ReadTypeProperties<DesktopProperties>(kDisplay).monitor.size());
    // With one monitor the desktop source is shared by name across scenes; otherwise each press
    // makes a new time-stamped source.
    if (g_displayCount == 1)
      source = GetOrCreateNamed(kDisplay, FixedSourceName(kDisplay));
    else
      source = sorvi_sdk::CreateKnownSource(kDisplay, TimeStampedSourceName(kDisplay).c_str());
  } else if (id == kCamera) {
    int count = 0;
    source = CreateCameraSourceWithDeviceCount(count);
  } else {
    source = sorvi_sdk::CreateKnownSource(id.c_str(), TimeStampedSourceName(id.c_str()).c_str());
  }
  if (!source) {
    blog(LOG_INFO, "no source of type %s could be had", id.c_str());
    return;
  }
  struct AddData {
    obs_source_t* source;
  } data{source};
  // Added within an atomic update, so the scene changes in one step.
  obs_scene_atomic_update(
      scene, [](void* param, obs_scene_t* target) { obs_scene_add(target, static_cast<AddData*>(param)->source); },
      &data);
  blog(LOG_INFO, "source '%s' (%s) added to the live scene", obs_source_get_name(source), id.c_str());
  // Placed before the properties window opens.
  CenterAlignFirstVisibleItem(source);
  // A new camera follows the current beauty switch.
  if (beautifyOn && id == kCamera) SetNeedBeautify(source, true);
  if (openProperties) CreatePropertiesWindow(source, true);
  // Drops this function's own reference; the scene holds its own.
  obs_source_release(source);
}

obs_source_t* OBSBasic::CreateCameraSourceWithDeviceCount(int& count) {
  // With exactly one device the fixed-name camera is reused, so every scene shares that one
  // source; otherwise a new time-stamped one is made.
  const std::string name = TimeStampedSourceName(kCamera);
  count = int(ReadTypeProperties<CameraProperties>(kCamera).device.size());
  if (count == 1) return GetOrCreateNamed(kCamera, FixedSourceName(kCamera));
  return sorvi_sdk::CreateKnownSource(kCamera, name.c_str());
}

void OBSBasic::CenterAlignFirstVisibleItem(obs_source_t* added) {
  // Text sources are left where they were added.
  if (!added || strcmp(obs_source_get_id(added), kText) == 0) return;
  int videoCount = 0;
  OBSSceneItem firstVideo;
  OBSSceneItem addedItem;
  // Walks from the last row to the first, so firstVideo ends as the topmost video row.
  for (int i = form->sources->count() - 1; i >= 0; --i) {
    OBSSceneItem item = SceneRowItem(form->sources->item(i));
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (!source || IsAudioCaptureType(obs_source_get_id(source))) continue;
    ++videoCount;
    firstVideo = item;
    if (source == added) addedItem = item;
  }
  struct obs_video_info ovi = {};
  obs_get_video_info(&ovi);
  obs_transform_info info = {};
  info.rot = 0.0f;
  info.scale.x = info.scale.y = 1.0f;
  info.alignment = OBS_ALIGN_LEFT | OBS_ALIGN_TOP;
  info.bounds_type = OBS_BOUNDS_SCALE_INNER;
  info.bounds_alignment = OBS_ALIGN_CENTER;
  // A sole video item fills the canvas: on 1920 × 1080 its bounds are 1920 × 1080, scaled inside
  // and centred.
  if (videoCount == 1) {
    info.bounds.x = float(ovi.base_width);
    info.bounds.y = float(ovi.base_height);
    obs_sceneitem_set_info(firstVideo, &info);
  } else if (addedItem) {
    // Otherwise the new item gets a half-canvas box at a cascading offset: k = 2 on 1920 × 1080
    // gives (320, 180) with bounds 960 × 540.
    const int k = GetSourceAddPosIndex();
    info.pos.x = float(160 * k);
    info.pos.y = float(90 * k);
    info.bounds.x = float(ovi.base_width / 2);
    info.bounds.y = float(ovi.base_height / 2);
    obs_sceneitem_set_info(addedItem, &info);
  }
}

// Per scene name: the first call gives 0, then 1, 2, 3, 4, 0 and round again.
int OBSBasic::GetSourceAddPosIndex() {
  const std::string key = GetCurrentSceneName();
  auto it = sourceAddPositions.find(key);
  if (it == sourceAddPositions.end()) {
    sourceAddPositions[key] = 0;
    return 0;
  }
  it->second = (it->second + 1) % 5;
  return it->second;
}

// ---- Beauty switch ----------------------------------------------------------

void OBSBasic::on_beautifyBtn_clicked() {
  // Flipped first, so the filter update and the button status read the new state.
  beautifyOn = !beautifyOn;
  SetBeautifyFilter(beautifyOn);
  UpdateBeautifyStatus();
}

void OBSBasic::SetBeautifyFilter(bool on) {
  // The cameras are collected first: their updates run on the graphics
  // thread, which needs the scene's lock that a walk holds.
  std::vector<OBSSource> cameras;
  // Covers every scene in the list, not only the current one.
  for (int i = 0; i < form->scenes->count(); ++i) {
    OBSScene scene = form->scenes->item(i)->data(Qt::UserRole).value<OBSScene>();
    if (!scene) continue;
    obs_scene_enum_items(
        scene,
        [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
          obs_source_t* source = obs_sceneitem_get_source(item);
          if (strcmp(obs_source_get_id(source), kCamera) == 0)
            static_cast<std::vector<OBSSource>*>(param)->emplace_back(source);
          // Returning true keeps the walk going to the last item.
          return true;
        },
        &cameras);
  }
  for (const OBSSource& camera : cameras) SetNeedBeautify(camera, on);
  // The shared fixed-name camera is also updated even when no scene holds it.
  OBSSourceAutoRelease shared = obs_get_source_by_name(FixedSourceName(kCamera).c_str());
  if (shared) SetNeedBeautify(shared, on);
}

// Picks the on or off icons and tooltip from beautifyOn; the live build also updates the overlay.
void OBSBasic::UpdateBeautifyStatus() {
  QString style =
      "QPushButton#beautifyBtn{\n  border-image: url(%1);\n  background-color: transparent;\n  padding-top:35px;  "
      "color: #7D8082;\n}\nQPushButton#beautifyBtn:hover{\n  border-image: url(%2);\n  background-color: "
      "transparent;\n  color: #3296fa;\n}\n";
  if (beautifyOn) {
    style = style.arg(":/res/images/beautify_on.png", ":/res/images/beautify_on_hover.png");
    form->beautifyBtn->setToolTip(GetString("Sorvi.CloseBeautify"));
  } else {
    style = style.arg(":/res/images/beautify.png", ":/res/images/beautify_hover.png");
    form->beautifyBtn->setToolTip(GetString("Sorvi.OpenBeautify"));
  }
  form->beautifyBtn->setStyleSheet(style);
#ifdef SORVI_LIVE_BUILD
  if (CPreviewControlsWidget* overlay = PreviewControls()) overlay->UpdateBeautifyStatus(beautifyOn);
#endif
}

// ---- Pull-to-push -----------------------------------------------------------

void OBSBasic::CheckIfPullToPush() {
  // Cleared first, so an item that is not a pulled stream leaves nothing to restore.
  pullRestore = false;
  pulledInputUrl.clear();
  OBSSceneItem item = GetCurrentSceneItem();
  obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
  if (!source || strcmp(obs_source_get_id(source), kMedia) != 0) return;
  OBSDataAutoRelease settings = obs_source_get_settings(source);
  // Local files are never remembered; only a network input is.
  if (obs_data_get_bool(settings, "is_local_file")) return;
  const char* input = obs_data_get_string(settings, "input");
  pulledInputUrl = input ? input : "";
  pullRestore = !pulledInputUrl.empty();
  if (pullRestore) blog(LOG_INFO, "pulled network stream remembered for a restart");
}

// Removes every video item of the current scene, adds a new media source without opening
// properties, and points whatever GetCurrentSceneItem then returns at the remembered address.
void OBSBasic::RestorePullToPush() {
  if (!pullRestore) return;
  ClearVisualSourceInCurrentScene();
  AddSourceWithProperty(kMedia, false);
  OBSSceneItem item = GetCurrentSceneItem();
  obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
  if (source) {
    OBSDataAutoRelease changes = obs_data_create();
    obs_data_set_bool(changes, "is_local_file", false);
    obs_data_set_string(changes, "input", pulledInputUrl.c_str());
    UpdateSourceSettings(source, changes);
  }
  // Cleared after restoring, so a second call does nothing until CheckIfPullToPush remembers
  // again.
  pullRestore = false;
  blog(LOG_INFO, "RestorePullToPush: the pulled network stream is back");
}

void OBSBasic::ClearVisualSourceInCurrentScene() {
  // Items are collected first and removed after, so removal does not disturb the row walk.
  std::vector<OBSSceneItem> video;
  for (int i = 0; i < form->sources->count(); ++i) {
    OBSSceneItem item = SceneRowItem(form->sources->item(i));
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (source && !IsAudioCaptureType(obs_source_get_id(source))) video.push_back(item);
  }
  for (const OBSSceneItem& item : video) obs_sceneitem_remove(item);
}

bool OBSBasic::HasRemainingCameras() {
  const size_t devices = ReadTypeProperties<CameraProperties>(kCamera).device.size();
  std::set<std::string> names;
  for (int i = form->sources->count() - 1; i >= 0; --i) {
    OBSSceneItem item = SceneRowItem(form->sources->item(i));
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (!source || strcmp(obs_source_get_id(source), kCamera) != 0) continue;
    const char* name = obs_source_get_name(source);
    names.insert(name ? name : "");
  }
  // Compares distinct camera names against the device count: 2 devices with one camera item gives
  // true; two items of the shared fixed-name camera count as one name.
  return names.size() < devices;
}

void OBSBasic::UpdateCameraBtnStatus() {
#ifdef SORVI_LIVE_BUILD
  // Only the live build enables or disables the camera button.
  form->cameraBtn->setEnabled(HasRemainingCameras());
#endif
}

int OBSBasic::GetInputVideoCount() {
  int count = 0;
  for (int i = 0; i < form->sources->count(); ++i) {
    OBSSceneItem item = SceneRowItem(form->sources->item(i));
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    // Unlike the audio check above, this counts by the source's video output flag.
    if (source && (obs_source_get_output_flags(source) & OBS_SOURCE_VIDEO)) ++count;
  }
  return count;
}

// The one-filter rule of the scene model holds here too: a microphone that
// already has noise suppression gets no second filter.
void OBSBasic::CreateNoiseSuppressionFilter(OBSSource source) {
  // Only microphone inputs get the filter; other sources and null are ignored.
  if (!source || strcmp(obs_source_get_id(source), "coreaudio_input_capture") != 0) return;
  bool found = false;
  obs_source_enum_filters(
      source,
      [](obs_source_t*, obs_source_t* filter, void* param) {
        if (strcmp(obs_source_get_id(filter), "noise_suppress_filter") == 0) *static_cast<bool*>(param) = true;
      },
      &found);
  if (found) return;
  // The filter is created unnamed; after adding it this function drops its own reference.
  obs_source_t* filter = obs_source_create("noise_suppress_filter", nullptr, nullptr, nullptr);
  if (!filter) return;
  obs_source_filter_add(source, filter);
  obs_source_release(filter);
}
