// The Hotkeys page: every libobs hotkey with its description and an editor of
// its key combinations, grouped by what registered it. The window hides the
// page; it is built, rebuilt and saved all the same.
#include <obs.hpp>
#include <util/config-file.h>

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QMetaObject>
#include <QScrollArea>
#include <QSpacerItem>

#include <algorithm>
#include <map>

#include "OBSHotkeyLabel.h"
#include "OBSHotkeyWidget.h"
#include "OBSSourceLabel.h"
#include "ObsMetaTypes.h"
#include "WidgetsHost.h"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

namespace {

// Shorthand for the translated text of a locale key.
QString Str(const char* key) { return WidgetsText(key); }

// One hotkey as libobs lists it, with a strong reference to its registerer
// (none when the registerer is gone).
struct HotkeyInfo {
  // The libobs id of this hotkey, which is also the key into the bindings map and the value
  // compared with ignoreKey.
  obs_hotkey_id id;
  std::string name;
  std::string description;
  // Selects which of the four registerer references below is filled. The other three stay null.
  obs_hotkey_registerer_t type;
  // The id of the paired hotkey, or OBS_INVALID_HOTKEY_ID when this hotkey has no pair.
  obs_hotkey_id partner;
  OBSSource source;
  OBSOutput output;
  OBSEncoder encoder;
  OBSService service;
};

struct GroupEntry {
  // Points into the local hotkeys vector of LoadHotkeySettings. That vector must not grow or
  // shrink while group entries are in use, or these pointers dangle.
  const HotkeyInfo* info;
  // QPointer becomes null if the label is deleted, which addGroup checks before adding the row.
  QPointer<OBSHotkeyLabel> label;
  QPointer<OBSHotkeyWidget> widget;
};

// Returns the name of whichever registerer the type selects. It returns "" for front-end and
// unknown types and when libobs returns a null name. The result drives both the group sort and the
// group headings.
std::string RegistererName(const HotkeyInfo& info) {
  const char* name = nullptr;
  switch (info.type) {
    case OBS_HOTKEY_REGISTERER_SOURCE:
      name = obs_source_get_name(info.source);
      break;
    case OBS_HOTKEY_REGISTERER_OUTPUT:
      name = obs_output_get_name(info.output);
      break;
    case OBS_HOTKEY_REGISTERER_ENCODER:
      name = obs_encoder_get_name(info.encoder);
      break;
    case OBS_HOTKEY_REGISTERER_SERVICE:
      name = obs_service_get_name(info.service);
      break;
    default:
      break;
  }
  return name ? name : "";
}

// A row 0 wide and 10 high spanning both columns.
void AddSpacerRow(QFormLayout* layout) {
  // The spacer is placed at rowCount(), which is one past the last row, so it always appends.
  layout->setItem(layout->rowCount(), QFormLayout::SpanningRole, new QSpacerItem(0, 10));
}

}  // namespace

// Rebuilds the whole page from libobs's current state. The hotkey whose id equals ignoreKey gets
// no row.
void OBSBasicSettings::LoadHotkeySettings(obs_hotkey_id ignoreKey) {
  // hotkeyRows is emptied before the old widgets go, so no row refers to a widget that is being
  // removed.
  hotkeyRows.clear();
  // takeWidget releases the scroll area's ownership. deleteLater destroys the old content once
  // control returns to the event loop, so a widget whose signal started this rebuild is not
  // destroyed under its own call.
  if (QWidget* old = ui->hotkeyPage->takeWidget()) old->deleteLater();

  // Maps each hotkey id to all of its key combinations. A hotkey bound twice gets two entries, in
  // enumeration order.
  std::map<obs_hotkey_id, std::vector<obs_key_combination_t>> bindings;
  obs_enum_hotkey_bindings(
      [](void* data, size_t, obs_hotkey_binding_t* binding) {
        auto& map = *static_cast<std::map<obs_hotkey_id, std::vector<obs_key_combination_t>>*>(data);
        // Returning true keeps the enumeration going over every binding.
        map[obs_hotkey_binding_get_hotkey_id(binding)].push_back(obs_hotkey_binding_get_key_combination(binding));
        return true;
      },
      &bindings);

  auto* layout = new QFormLayout;
  layout->setVerticalSpacing(0);
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout->setLabelAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
  auto* content = new QWidget;
  content->setLayout(layout);
  ui->hotkeyPage->setWidget(content);

  // The hotkeys are read under libobs's hotkey lock and built after it.
  std::vector<HotkeyInfo> hotkeys;
  obs_enum_hotkeys(
      [](void* data, obs_hotkey_id id, obs_hotkey_t* key) {
        // Name and description are copied into std::string, and null strings become "". This way
        // nothing here points into libobs hotkey data after enumeration ends.
        HotkeyInfo info{id, obs_hotkey_get_name(key) ? obs_hotkey_get_name(key) : "",
                        obs_hotkey_get_description(key) ? obs_hotkey_get_description(key) : "",
                        obs_hotkey_get_registerer_type(key), obs_hotkey_get_pair_partner_id(key),
                        nullptr, nullptr, nullptr, nullptr};
        void* registerer = obs_hotkey_get_registerer(key);
        switch (info.type) {
          case OBS_HOTKEY_REGISTERER_SOURCE:
            // The registerer is held weakly. A registerer already destroyed yields a null strong
            // reference, which later drops the hotkey from the page.
            info.source = OBSSource(OBSGetStrongRef(static_cast<obs_weak_source_t*>(registerer)));
            break;
          case OBS_HOTKEY_REGISTERER_OUTPUT:
            info.output = OBSOutput(OBSGetStrongRef(static_cast<obs_weak_output_t*>(registerer)));
            break;
          case OBS_HOTKEY_REGISTERER_ENCODER:
            info.encoder = OBSEncoder(OBSGetStrongRef(static_cast<obs_weak_encoder_t*>(registerer)));
            break;
          case OBS_HOTKEY_REGISTERER_SERVICE:
            info.service = OBSService(OBSGetStrongRef(static_cast<obs_weak_service_t*>(registerer)));
            break;
          default:
            break;
        }
        static_cast<std::vector<HotkeyInfo>*>(data)->push_back(std::move(info));
        return true;
      },
      &hotkeys);

  std::vector<GroupEntry> scenes, sources, outputs, encoders, services;
  std::vector<obs_hotkey_id> pairIds;
  // Maps a hotkey id to its partner's id and its own label, for the pairing pass after all rows
  // exist.
  std::map<obs_hotkey_id, std::pair<obs_hotkey_id, QPointer<OBSHotkeyLabel>>> pairLabels;

  for (const HotkeyInfo& info : hotkeys) {
    // Skipping here also keeps the ignored hotkey out of the pair records, so its partner is shown
    // unpaired.
    if (info.id == ignoreKey) continue;
    auto* label = new OBSHotkeyLabel(QString::fromStdString(info.description));
    const auto found = bindings.find(info.id);
    // A hotkey with no bindings gets an empty combination list.
    auto* widget = new OBSHotkeyWidget(info.id, info.name,
                                       found != bindings.end() ? found->second : std::vector<obs_key_combination_t>());
    // Label and widget point to each other, so either can reach its counterpart.
    widget->label = label;
    label->widget = widget;

    if (info.partner != OBS_INVALID_HOTKEY_ID) {
      pairLabels.emplace(info.id, std::make_pair(info.partner, QPointer<OBSHotkeyLabel>(label)));
      pairIds.push_back(info.id);
    }

    bool listed = true;
    switch (info.type) {
      case OBS_HOTKEY_REGISTERER_FRONTEND:
        // Front-end hotkeys are added straight away. They appear at the top in enumeration order,
        // before all the grouped rows.
        layout->addRow(label, widget);
        break;
      case OBS_HOTKEY_REGISTERER_SOURCE:
        // A source that is a scene goes to the scenes group, and any other source goes to the
        // sources group.
        if (info.source)
          (obs_scene_from_source(info.source) ? scenes : sources).push_back({&info, label, widget});
        else
          listed = false;
        break;
      case OBS_HOTKEY_REGISTERER_OUTPUT:
        if (info.output) outputs.push_back({&info, label, widget});
        listed = info.output != nullptr;
        break;
      case OBS_HOTKEY_REGISTERER_ENCODER:
        if (info.encoder) encoders.push_back({&info, label, widget});
        listed = info.encoder != nullptr;
        break;
      case OBS_HOTKEY_REGISTERER_SERVICE:
        if (info.service) services.push_back({&info, label, widget});
        listed = info.service != nullptr;
        break;
      default:
        break;  // kept in the rows, shown nowhere
    }
    // Removing the pair record before deleting the label ensures the pairing pass never reaches a
    // freed label.
    if (!listed) {
      // The registerer is gone: no row, no widget.
      pairLabels.erase(info.id);
      pairIds.erase(std::remove(pairIds.begin(), pairIds.end(), info.id), pairIds.end());
      delete widget;
      delete label;
      continue;
    }
    // The frontEnd flag decides whether SaveHotkeySettings also writes this hotkey's bindings to
    // the config.
    hotkeyRows.push_back({info.type == OBS_HOTKEY_REGISTERER_FRONTEND, widget});
    connect(widget, &OBSHotkeyWidget::KeyChanged, this, &OBSBasicSettings::HotkeysChanged);
  }

  // Pairs: both halves listed get the pair tooltip, " *" and each other.
  const QString pairText = Str("Basic.Settings.Hotkeys.Pair");
  // Each pair is handled once. For partners 5 and 6, processing id 5 links both labels, and when
  // id 6 comes up its label already has pairPartner set and is skipped. A pair whose other half
  // was dropped keeps no marker.
  for (obs_hotkey_id id : pairIds) {
    const auto own = pairLabels.find(id);
    if (own == pairLabels.end()) continue;
    OBSHotkeyLabel* label = own->second.second;
    if (!label || label->pairPartner) continue;
    const auto partner = pairLabels.find(own->second.first);
    if (partner == pairLabels.end()) continue;
    OBSHotkeyLabel* partnerLabel = partner->second.second;
    if (!partnerLabel || partnerLabel->pairPartner) continue;

    // The texts are read before " *" is appended, so each tooltip names the partner without the
    // marker.
    const QString labelText = label->text();
    const QString partnerText = partnerLabel->text();
    label->setToolTip(pairText.arg(partnerText));
    label->setText(labelText + " *");
    label->pairPartner = partnerLabel;
    partnerLabel->setToolTip(pairText.arg(labelText));
    partnerLabel->setText(partnerText + " *");
    partnerLabel->pairPartner = label;
  }

  // Each non-empty group is started by a spacer and a sunken line. Its entries are sorted by
  // registerer name, and a heading is added whenever the name changes.
  auto addGroup = [&](std::vector<GroupEntry>& group, bool sourceTitles) {
    if (group.empty()) return;
    AddSpacerRow(layout);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addRow(line);

    // stable_sort keeps hotkeys of the same registerer in enumeration order under their shared
    // heading.
    std::stable_sort(group.begin(), group.end(), [](const GroupEntry& a, const GroupEntry& b) {
      return RegistererName(*a.info) < RegistererName(*b.info);
    });
    std::string previous;
    bool first = true;
    for (const GroupEntry& entry : group) {
      const std::string name = RegistererName(*entry.info);
      // The first flag forces a heading for the first entry even when its registerer name is "",
      // which would otherwise equal the empty previous.
      if (first || name != previous) {
        AddSpacerRow(layout);
        // Scene and source groups use a source label built from the source itself, and the other
        // groups use a plain label with the name.
        if (sourceTitles)
          layout->addRow(new OBSSourceLabel(entry.info->source));
        else
          layout->addRow(new QLabel(QString::fromStdString(name)));
      }
      first = false;
      previous = name;
      if (entry.label && entry.widget)
        layout->addRow(entry.label, entry.widget);
      else if (entry.widget)
        layout->addRow(entry.widget);
      else if (entry.label)
        layout->addRow(entry.label);
    }
  };
  // Groups appear in this fixed order after the front-end rows: outputs, scenes, sources,
  // encoders, services.
  addGroup(outputs, false);
  addGroup(scenes, true);
  addGroup(sources, true);
  addGroup(encoders, false);
  addGroup(services, false);
}

// A slot invoked by name from the libobs callbacks below, which forwards to the full rebuild.
void OBSBasicSettings::ReloadHotkeys(obs_hotkey_id ignoreKey) { LoadHotkeySettings(ignoreKey); }

// Rechecks every row instead of only the sender. hotkeysChanged ends up false once all edits are
// undone, but the apply button is only ever enabled here, never disabled.
void OBSBasicSettings::HotkeysChanged() {
  if (loading) return;
  const bool any = std::any_of(hotkeyRows.begin(), hotkeyRows.end(),
                               [](const HotkeyRow& row) { return row.widget && row.widget->Changed(); });
  hotkeysChanged = any;
  if (any) ui->pushButton_apply->setEnabled(true);
}

// Changed rows of every type are saved through their widget. Only front-end rows are also written
// to the profile config, under "Hotkeys" and keyed by hotkey name.
void OBSBasicSettings::SaveHotkeySettings() {
  config_t* config = mainWindow->Config();
  // The same vector is passed to every widget's Save.
  std::vector<obs_key_combination_t> combinations;
  for (const HotkeyRow& row : hotkeyRows) {
    if (!row.widget || !row.widget->Changed()) continue;
    row.widget->Save(combinations);
    if (!row.frontEnd) continue;
    OBSDataArrayAutoRelease array = obs_hotkey_save(row.widget->id);
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_array(data, "bindings", array);
    // The stored value is a JSON object with one key, "bindings", whose value is the array libobs
    // produced for this hotkey id.
    config_set_string(config, "Hotkeys", row.widget->name.c_str(), obs_data_get_json(data));
  }
}

// libobs threads: only invoke the rebuild on the window.
void OBSBasicSettings::HotkeyRegistered(void* data, calldata_t*) {
  // AutoConnection queues the call when the signal arrives on a libobs thread, so the page is
  // rebuilt on the thread that owns the window.
  QMetaObject::invokeMethod(static_cast<OBSBasicSettings*>(data), "ReloadHotkeys", Qt::AutoConnection);
}

// A null key in the call data does nothing. Otherwise the vanishing key's id is passed as
// ignoreKey, so the rebuild leaves it out.
void OBSBasicSettings::HotkeyUnregistered(void* data, calldata_t* params) {
  auto* key = static_cast<obs_hotkey_t*>(calldata_ptr(params, "key"));
  if (!key) return;
  QMetaObject::invokeMethod(static_cast<OBSBasicSettings*>(data), "ReloadHotkeys", Qt::AutoConnection,
                            Q_ARG(obs_hotkey_id, obs_hotkey_get_id(key)));
}
