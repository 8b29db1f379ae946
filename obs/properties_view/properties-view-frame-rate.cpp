// The frame-rate property of the properties view.
#include "properties-view.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <climits>
#include <optional>

#include "OBSFrameRatePropertyWidget.h"
#include "PropertiesViewText.h"

using properties_view::FormatRateNumber;
using properties_view::FrameRateRange;
using properties_view::SameRate;
using properties_view::Text;

namespace {

// Style sheet that marks the property's description label when the shown rate is not acceptable.
const char* const kRedLabel = "QLabel { color: red; }";

// One reference to a settings item, released on scope exit.
class DataItem {
 public:
  // obs_data_item_byname may return null for a missing name; every accessor below checks for that.
  DataItem(obs_data_t* data, const char* name) : item_(obs_data_item_byname(data, name)) {}
  ~DataItem() {
    if (item_)
      obs_data_item_release(&item_);
  }
  DataItem(const DataItem&) = delete;
  DataItem& operator=(const DataItem&) = delete;

  obs_data_item_t* get() const { return item_; }
  // For the libobs setters that take the item by address; the reference stays owned by this object
  // and is released in its destructor.
  obs_data_item_t** address() { return &item_; }

  // Empty when there is no item or libobs reports no rate in it, for example when the item holds
  // an option instead.
  std::optional<media_frames_per_second> Rate() const {
    media_frames_per_second fps = {};
    if (item_ && obs_data_item_get_frames_per_second(item_, &fps, nullptr))
      return fps;
    return std::nullopt;
  }
  std::optional<media_frames_per_second> AutoselectRate() const {
    media_frames_per_second fps = {};
    if (item_ && obs_data_item_get_autoselect_frames_per_second(item_, &fps, nullptr))
      return fps;
    return std::nullopt;
  }
  // The option name stored in place of a rate, or null.
  const char* Option() const {
    const char* option = nullptr;
    if (item_ && obs_data_item_get_frames_per_second(item_, nullptr, &option))
      return option;
    return nullptr;
  }

 private:
  obs_data_item_t* item_;
};

// Raises the widget's `updating` flag for one scope. While it is up, the signal handlers connected
// in AddFrameRate skip their work, so FrameRateChanged can move the sibling controls without
// re-entering. The destructor clears the flag on every return path.
class UpdatingScope {
 public:
  explicit UpdatingScope(OBSFrameRatePropertyWidget* w) : w_(w) { w_->updating = true; }
  ~UpdatingScope() { w_->updating = false; }
  UpdatingScope(const UpdatingScope&) = delete;
  UpdatingScope& operator=(const UpdatingScope&) = delete;

 private:
  OBSFrameRatePropertyWidget* w_;
};

QString RateText(media_frames_per_second rate) {
  return FormatRateNumber(properties_view::FramesPerSecond(rate));
}

// Min/max labels show only in Rational mode, and only when the range combo's data is a valid index
// into fps_ranges. The labels print the raw fractions: a range from 30000/1001 to 60/1 reads "Min
// FPS: 30000/1001" and "Max FPS: 60/1".
void UpdateMinMaxLabels(OBSFrameRatePropertyWidget* w) {
  auto Hide = [&](bool hide) {
    w->minLabel->setHidden(hide);
    w->maxLabel->setHidden(hide);
  };

  const QVariant variant = w->modeSelect->currentData();
  if (!variant.canConvert<frame_rate_tag>() || variant.value<frame_rate_tag>().type != frame_rate_tag::RATIONAL) {
    Hide(true);
    return;
  }

  const QVariant rangeData = w->fpsRange->currentData();
  bool ok = false;
  const int idx = rangeData.toInt(&ok);
  // Hidden for a missing or unconvertible item data and for an index outside fps_ranges (also when
  // the list is empty).
  if (!rangeData.isValid() || !ok || idx < 0 || size_t(idx) >= w->fps_ranges.size()) {
    Hide(true);
    return;
  }

  Hide(false);
  const FrameRateRange& range = w->fps_ranges[size_t(idx)];
  w->minLabel->setText(QString("Min FPS: %1/%2").arg(range.first.numerator).arg(range.first.denominator));
  w->maxLabel->setText(QString("Max FPS: %1/%2").arg(range.second.numerator).arg(range.second.denominator));
}

// Refreshes every read-only label from `w->settings`. The autoselect rate (what the source picked)
// is shown before the stored one.
void UpdateFPSLabels(OBSFrameRatePropertyWidget* w) {
  UpdateMinMaxLabels(w);

  DataItem item(w->settings, w->name.c_str());
  std::optional<media_frames_per_second> rate = item.AutoselectRate();
  if (!rate)
    rate = item.Rate();
  const char* option = item.Option();

  // No rate: both labels hide. The description turns red only when no option is stored either.
  if (!rate) {
    w->currentFPS->setHidden(true);
    w->timePerFrame->setHidden(true);
    if (!option)
      w->warningLabel->setStyleSheet(kRedLabel);
    return;
  }

  w->currentFPS->setHidden(false);
  w->timePerFrame->setHidden(false);

  bool inRange = false;
  // With no ranges at all, inRange stays false, so any shown rate without an option colours the
  // label red.
  for (const FrameRateRange& range : w->fps_ranges)
    inRange = inRange || properties_view::RangeContains(range, *rate);
  // An empty sheet clears an earlier red.
  w->warningLabel->setStyleSheet(!option && !inRange ? kRedLabel : "");

  // In double throughout: a stored 0 numerator or denominator shows inf or
  // nan instead of dividing by zero.
  w->currentFPS->setText(QString("FPS: %1").arg(RateText(*rate)));
  w->timePerFrame->setText(QString("Frame Interval: %1\u00A0ms")
                               .arg(FormatRateNumber(1000.0 * properties_view::FrameInterval(*rate))));
}

// Builds the Simple page. Entry 0 is an empty item whose data is the rate {0, 0}, which
// FrameRateChanged writes as a zero rate. The candidates follow. `selected` is set when a
// candidate equals `current`; with several equal candidates the last one stays current.
QWidget* CreateSimpleFPSValues(OBSFrameRatePropertyWidget* w, bool& selected,
                               const std::optional<media_frames_per_second>& current) {
  auto* widget = new QWidget{};
  widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  auto* layout = new QVBoxLayout{};
  layout->setContentsMargins(0, 0, 0, 0);

  w->simpleFPS = new QComboBox{};
  auto* combo = w->simpleFPS;
  combo->addItem("", QVariant::fromValue(media_frames_per_second{0, 0}));

  for (const properties_view::FrameRateCandidate& candidate : properties_view::SimpleListCandidates(w->fps_ranges)) {
    // A candidate without a name is shown as its formatted rate.
    const QString text = candidate.name ? QString::fromUtf8(candidate.name) : RateText(candidate.rate);
    combo->addItem(text, QVariant::fromValue(candidate.rate));
    if (current && SameRate(*current, candidate.rate)) {
      combo->setCurrentIndex(combo->count() - 1);
      selected = true;
    }
  }

  layout->addWidget(combo, 0, Qt::AlignTop);
  widget->setLayout(layout);
  return widget;
}

// Builds the Rational page: the range combo, whose item data is the index into fps_ranges read by
// UpdateMinMaxLabels and FrameRateChanged, plus numerator and denominator boxes. `selected` is set
// when a range contains `current`; the last containing range stays current.
QWidget* CreateRationalFPS(OBSFrameRatePropertyWidget* w, bool& selected,
                           const std::optional<media_frames_per_second>& current) {
  auto* widget = new QWidget{};
  widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  auto* layout = new QFormLayout{};
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  auto* rlabel = new QLabel{Text("Basic.PropertiesView.FPS.ValidFPSRanges")};

  auto* combo = w->fpsRange = new QComboBox{};
  for (size_t i = 0; i < w->fps_ranges.size(); ++i) {
    const FrameRateRange& range = w->fps_ranges[i];
    combo->addItem(QString("%1 - %2").arg(RateText(range.first), RateText(range.second)), int(i));
    if (current && properties_view::RangeContains(range, *current)) {
      combo->setCurrentIndex(combo->count() - 1);
      selected = true;
    }
  }
  layout->addRow(rlabel, combo);

  auto* num_edit = w->numEdit = new QSpinBox{};
  auto* den_edit = w->denEdit = new QSpinBox{};
  // QSpinBox holds int while the rate fields are uint32_t, so stored values above INT_MAX are
  // clamped. For example, 4294967295 shows as 2147483647. Zero is allowed and stands for an unset
  // part.
  num_edit->setRange(0, INT_MAX);
  den_edit->setRange(0, INT_MAX);
  if (current) {
    num_edit->setValue(int(std::min<uint32_t>(current->numerator, INT_MAX)));
    den_edit->setValue(int(std::min<uint32_t>(current->denominator, INT_MAX)));
  }

  layout->addRow(Text("Basic.Settings.Video.Numerator"), num_edit);
  layout->addRow(Text("Basic.Settings.Video.Denominator"), den_edit);

  widget->setLayout(layout);
  return widget;
}

}  // namespace

// Builds one row: a mode combo (Simple, Rational, then the property's options after a separator),
// a stacked page per mode, and a panel of read-only labels. The mode is chosen in this order: a
// stored option, then a Simple match, then a Rational range match, else a fallback that sets
// `warning`.
void OBSPropertiesView::AddFrameRate(obs_property_t* prop, bool& warning, QFormLayout* layout, QLabel*& label) {
  const char* name = obs_property_name(prop);
  const bool enabled = obs_property_enabled(prop);

  DataItem item(settings, name);
  const char* storedOption = item.Option();
  const std::optional<media_frames_per_second> current = item.Rate();

  auto* widget = new OBSFrameRatePropertyWidget{};
  // Each range pairs the property's minimum and maximum for one index.
  const size_t rangeCount = obs_property_frame_rate_fps_ranges_count(prop);
  for (size_t i = 0; i < rangeCount; ++i)
    widget->fps_ranges.emplace_back(obs_property_frame_rate_fps_range_min(prop, i),
                                    obs_property_frame_rate_fps_range_max(prop, i));

  auto* hlayout = new QHBoxLayout{};
  hlayout->setContentsMargins(0, 0, 0, 0);

  auto* combo = widget->modeSelect = new QComboBox{};
  combo->addItem(Text("Basic.PropertiesView.FPS.Simple"), QVariant::fromValue(frame_rate_tag{frame_rate_tag::SIMPLE, {}}));
  combo->addItem(Text("Basic.PropertiesView.FPS.Rational"),
                 QVariant::fromValue(frame_rate_tag{frame_rate_tag::RATIONAL, {}}));

  bool optionFound = false;
  const size_t optionCount = obs_property_frame_rate_options_count(prop);
  // The separator is added only when options exist; it takes combo index 2, so option items start
  // at index 3.
  if (optionCount)
    combo->insertSeparator(combo->count());
  for (size_t i = 0; i < optionCount; ++i) {
    const char* optionName = obs_property_frame_rate_option_name(prop, i);
    const char* desc = obs_property_frame_rate_option_description(prop, i);
    combo->addItem(QString::fromUtf8(desc ? desc : ""),
                   QVariant::fromValue(frame_rate_tag{frame_rate_tag::USER, optionName ? optionName : ""}));
    // Options are matched by name; with duplicate names the last match stays selected.
    if (optionName && storedOption && std::string(optionName) == storedOption) {
      combo->setCurrentIndex(combo->count() - 1);
      optionFound = true;
    }
  }
  hlayout->addWidget(combo, 0, Qt::AlignTop);

  auto* stack = widget->modeDisplay = new QStackedWidget{};

  bool modeChosen = false;
  bool simpleMatched = false;
  stack->addWidget(CreateSimpleFPSValues(widget, simpleMatched, current));
  // A stored option outranks any rate match, and Simple is preferred when both Simple and Rational
  // match.
  if (!optionFound && simpleMatched) {
    stack->setCurrentIndex(0);
    combo->setCurrentIndex(0);
    modeChosen = true;
  }

  bool rationalMatched = false;
  stack->addWidget(CreateRationalFPS(widget, rationalMatched, current));
  if (!modeChosen && !optionFound && rationalMatched) {
    stack->setCurrentIndex(1);
    combo->setCurrentIndex(1);
    modeChosen = true;
  }

  // Page 2 is one empty page shared by every option.
  stack->addWidget(new QWidget{});
  if (optionFound) {
    stack->setCurrentIndex(2);
  } else if (!modeChosen) {
    // Nothing matched: Rational when a rate is stored (the boxes already show it), otherwise
    // Simple, and the row is flagged.
    const int mode = current ? 1 : 0;
    stack->setCurrentIndex(mode);
    combo->setCurrentIndex(mode);
    warning = true;
  }
  hlayout->addWidget(stack, 0, Qt::AlignTop);

  auto* labelsPanel = widget->labels = new QWidget{};
  labelsPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* vlayout = new QVBoxLayout{};
  vlayout->setContentsMargins(0, 0, 0, 0);
  // Placeholder texts; UpdateFPSLabels below sets them or hides the labels.
  widget->currentFPS = new QLabel{"FPS: 22"};
  widget->timePerFrame = new QLabel{"Frame Interval: 0.123 ms"};
  widget->minLabel = new QLabel{"Min FPS: 1/1"};
  widget->maxLabel = new QLabel{"Max FPS: 2/1"};
  widget->minLabel->setHidden(true);
  widget->maxLabel->setHidden(true);
  widget->minLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  widget->maxLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  vlayout->addWidget(widget->currentFPS);
  vlayout->addWidget(widget->timePerFrame);
  vlayout->addWidget(widget->minLabel);
  vlayout->addWidget(widget->maxLabel);
  labelsPanel->setLayout(vlayout);
  hlayout->addWidget(labelsPanel, 0, Qt::AlignTop);

  widget->setLayout(hlayout);

  auto* info = new WidgetInfo(this, prop, widget);
  // These two fields must be set before UpdateFPSLabels, which reads the item through them.
  widget->name = name;
  widget->settings = settings;

  widget->modeSelect->setEnabled(enabled);
  widget->simpleFPS->setEnabled(enabled);
  widget->fpsRange->setEnabled(enabled);
  widget->numEdit->setEnabled(enabled);
  widget->denEdit->setEnabled(enabled);

  // The description label doubles as the label UpdateFPSLabels colours red; it is handed back to
  // the caller through `label`.
  label = widget->warningLabel = new QLabel{QString::fromUtf8(obs_property_description(prop))};
  layout->addRow(label, widget);
  children.emplace_back(info);

  UpdateFPSLabels(widget);

  auto stackCount = stack->count();
  connect(widget->modeSelect, QOverload<int>::of(&QComboBox::currentIndexChanged), info,
          [widget, info, stackCount](int index) {
            // Combo indices 0 and 1 show their own pages; the separator and every option map to
            // the last, empty page, e.g. min(3, 2) = 2. The page switches even while updating.
            widget->modeDisplay->setCurrentIndex(std::min(index, stackCount - 1));
            if (widget->updating)
              return;
            UpdateFPSLabels(widget);
            info->ControlChanged();
          });
  // Reports the change only; the labels are not refreshed here.
  connect(widget->simpleFPS, QOverload<int>::of(&QComboBox::currentIndexChanged), info, [widget, info](int) {
    if (widget->updating)
      return;
    info->ControlChanged();
  });
  // Picking a range writes no setting, so it only refreshes the min/max labels and does not call
  // ControlChanged.
  connect(widget->fpsRange, QOverload<int>::of(&QComboBox::currentIndexChanged), info, [widget](int) {
    if (widget->updating)
      return;
    UpdateFPSLabels(widget);
  });
  // One handler shared by both spin boxes.
  auto onBox = [widget, info](int) {
    if (widget->updating)
      return;
    info->ControlChanged();
  };
  connect(widget->numEdit, QOverload<int>::of(&QSpinBox::valueChanged), info, onBox);
  connect(widget->denEdit, QOverload<int>::of(&QSpinBox::valueChanged), info, onBox);
}

// Writes the current choice of `w` into the view's settings under `setting` and returns whether
// anything was written. The mode combo decides which control is read, and the UpdatingScope keeps
// the controls synced below from firing their handlers.
bool WidgetInfo::FrameRateChanged(const char* setting) {
  auto* w = qobject_cast<OBSFrameRatePropertyWidget*>(widget);
  if (!w)
    return false;

  const QVariant variant = w->modeSelect->currentData();
  if (!variant.canConvert<frame_rate_tag>())
    return false;
  const frame_rate_tag tag = variant.value<frame_rate_tag>();

  UpdatingScope updating(w);

  // With no user value yet, an empty object is stored first, so the item found below exists for
  // the setters.
  if (!obs_data_has_user_value(view->settings, setting)) {
    OBSDataAutoRelease empty = obs_data_create();
    obs_data_set_obj(view->settings, setting, empty);
  }

  DataItem item(view->settings, setting);
  const std::optional<media_frames_per_second> stored = item.Rate();
  const char* storedOption = item.Option();

  bool written = false;
  switch (tag.type) {
    case frame_rate_tag::SIMPLE: {
      const QVariant data = w->simpleFPS->currentData();
      if (!data.canConvert<media_frames_per_second>())
        break;
      const media_frames_per_second fps = data.value<media_frames_per_second>();
      // An unchanged rate writes nothing. After a write, the Rational controls follow: the first
      // range containing the rate is selected and the boxes take its numbers. The empty entry {0,
      // 0} resets both boxes to 0.
      if (stored && SameRate(fps, *stored))
        break;
      obs_data_item_set_frames_per_second(item.address(), fps, nullptr);
      written = true;

      if (fps.numerator && fps.denominator) {
        // Combo rows are read through their stored index, so the row found is the one whose range
        // contains fps.
        for (int i = 0; i < w->fpsRange->count(); ++i) {
          const int idx = w->fpsRange->itemData(i).toInt();
          if (idx >= 0 && size_t(idx) < w->fps_ranges.size() &&
              properties_view::RangeContains(w->fps_ranges[size_t(idx)], fps)) {
            w->fpsRange->setCurrentIndex(i);
            break;
          }
        }
        w->numEdit->setValue(int(std::min<uint32_t>(fps.numerator, INT_MAX)));
        w->denEdit->setValue(int(std::min<uint32_t>(fps.denominator, INT_MAX)));
      } else {
        w->numEdit->setValue(0);
        w->denEdit->setValue(0);
      }
      break;
    }
    case frame_rate_tag::RATIONAL: {
      const media_frames_per_second fps{uint32_t(w->numEdit->value()), uint32_t(w->denEdit->value())};
      // With a zero part the comparison with the stored rate is skipped, so such a rate is written
      // every time.
      if (stored && fps.numerator && fps.denominator && SameRate(fps, *stored))
        break;
      obs_data_item_set_frames_per_second(item.address(), fps, nullptr);
      written = true;

      // The Simple combo follows the rate: the first equal entry, else entry 0, the empty one. A
      // rate with a zero part such as 0/1 goes to entry 0 without a search.
      int select = 0;
      if (fps.numerator && fps.denominator) {
        for (int i = 0; i < w->simpleFPS->count(); ++i) {
          const QVariant data = w->simpleFPS->itemData(i);
          if (data.canConvert<media_frames_per_second>() &&
              SameRate(data.value<media_frames_per_second>(), fps)) {
            select = i;
            break;
          }
        }
      }
      w->simpleFPS->setCurrentIndex(select);
      break;
    }
    case frame_rate_tag::USER:
      // An option equal to the stored one writes nothing; writing an option stores an empty rate
      // beside its name.
      if (storedOption && tag.val == storedOption)
        break;
      obs_data_item_set_frames_per_second(item.address(), {}, tag.val.c_str());
      written = true;
      break;
  }

  // The labels follow only an actual write.
  if (written)
    UpdateFPSLabels(w);
  return written;
}
