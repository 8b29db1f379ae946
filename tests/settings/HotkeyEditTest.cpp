// The hotkey edit widgets with synthetic key and mouse events carrying X11
// native keys: what an edit records, the rows of a widget, saving into
// libobs, binding changes made elsewhere, and the pair highlight of labels.
#include <gtest/gtest.h>
#include <obs.hpp>
#include <util/dstr.hpp>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OBSEventFilter.h"
#include "OBSHotkeyEdit.h"
#include "OBSHotkeyLabel.h"
#include "OBSHotkeyWidget.h"
#include "ObsMetaTypes.h"
#include "SettingsTestEnv.h"

using namespace settings_test;

static bool operator==(const obs_key_combination_t& a, const obs_key_combination_t& b);

namespace {

// The cases below write the middle and extra mouse buttons as raw numbers, so these asserts stop
// the build if libobs numbers them differently, instead of letting the cases test against a
// shifted enum.
static_assert(OBS_KEY_MOUSE3 == 435, "libobs 29 numbers the middle button 435");
static_assert(OBS_KEY_MOUSE4 == 436, "libobs 29 numbers extra button 1 436");

// One synthetic input: a key press or release that carries both a Qt key and an X11 keysym, or a
// mouse press; fields the kind does not use keep their defaults.
struct Event {
  // The kind has no default, so every brace initialiser must name it first.
  enum Kind { Press, Release, Mouse } kind;
  Qt::Key key = Qt::Key_unknown;
  // Sent as the event's native virtual key, which is where an X11 keysym sits; zero gives the edit
  // no native key to map.
  quint32 keysym = 0;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  bool autoRepeat = false;
  Qt::MouseButton button = Qt::NoButton;
};

// Positional aggregate order is kind, key, keysym, modifiers, autoRepeat; button stays NoButton.
Event Press(Qt::Key key, quint32 keysym, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
  return {Event::Press, key, keysym, modifiers, repeat};
}
Event Release(Qt::Key key, quint32 keysym, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
  return {Event::Release, key, keysym, modifiers, repeat};
}
// Only a press is ever sent for a click, never a release.
Event Click(Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  Event e{Event::Mouse};
  e.button = button;
  e.modifiers = modifiers;
  return e;
}

// sendEvent delivers synchronously, so the edit has handled the input by the time Send returns. A
// mouse event reports its button as both the changed button and the held buttons.
void Send(QWidget* target, const Event& e) {
  if (e.kind == Event::Mouse) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), e.button, e.button, e.modifiers);
    QCoreApplication::sendEvent(target, &event);
    return;
  }
  // Native scan code and native modifiers are zero and the text empty, so the edit can only go by
  // the keysym, the Qt key and the Qt modifiers.
  QKeyEvent event(e.kind == Event::Press ? QEvent::KeyPress : QEvent::KeyRelease, e.key, e.modifiers, 0, e.keysym, 0,
                  QString(), e.autoRepeat);
  QCoreApplication::sendEvent(target, &event);
}

obs_key_combination_t Combo(uint32_t modifiers, obs_key_t key) {
  // Value-initialised so nothing but the two assigned fields carries a value.
  obs_key_combination_t combination{};
  combination.modifiers = modifiers;
  combination.key = key;
  return combination;
}

// The text libobs renders for a combination, which the edit's text must equal; if nothing was
// written the dstr array is null and the result is an empty string.
QString Rendered(obs_key_combination_t combination) {
  DStr text;
  obs_key_combination_to_str(combination, text);
  const dstr* rendered = text;
  return QString::fromUtf8(rendered->array ? rendered->array : "");
}

// Walks every binding libobs holds and keeps, in enumeration order, the combinations bound to this
// id; the callback returns true so the walk never stops early.
std::vector<obs_key_combination_t> Bindings(obs_hotkey_id id) {
  struct Collect {
    obs_hotkey_id id;
    std::vector<obs_key_combination_t> found;
  } collect{id, {}};
  obs_enum_hotkey_bindings(
      [](void* data, size_t, obs_hotkey_binding_t* binding) {
        auto* c = static_cast<Collect*>(data);
        if (obs_hotkey_binding_get_hotkey_id(binding) == c->id)
          c->found.push_back(obs_hotkey_binding_get_key_combination(binding));
        return true;
      },
      &collect);
  return collect.found;
}

// Callback for hotkeys the tests register but never fire.
void NoOp(void*, obs_hotkey_id, obs_hotkey_t*, bool) {}

// The first button of the widget with this text.
QPushButton* Button(QWidget* widget, const QString& text) {
  // First match in findChildren order; nullptr when no button has the text.
  for (QPushButton* button : widget->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// A front-end hotkey of the test's own, unregistered at the end.
class TestHotkey {
 public:
  // Name and description are the same string. The id is const and copying is deleted, so each
  // registration is unregistered exactly once.
  explicit TestHotkey(const char* name) : id(obs_hotkey_register_frontend(name, name, NoOp, nullptr)) {}
  ~TestHotkey() { obs_hotkey_unregister(id); }
  TestHotkey(const TestHotkey&) = delete;
  TestHotkey& operator=(const TestHotkey&) = delete;
  const obs_hotkey_id id;
};

}  // namespace

// Found by argument lookup: the type is libobs's, in the global namespace.
static bool operator==(const obs_key_combination_t& a, const obs_key_combination_t& b) {
  // Only modifiers and key are compared.
  return a.modifiers == b.modifiers && a.key == b.key;
}

// One recording scenario: a trace label, the events sent in order to a fresh empty edit, the
// combination it must end with, and how many KeyChanged signals it must emit.
struct EditCase {
  const char* what;
  std::vector<Event> events;
  obs_key_combination_t expected;
  int emissions;
};

// Each case checks the recorded key, the signal count, the changed flag and the shown text
// together.
TEST(HotkeyEdit, RecordsWhatTheKeyboardAndMouseGive) {
  // Every test returns at once when SETTINGS_TEST_NO_PLUGINS is set in the environment.
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  RegisterObsMetaTypes();
  // F4 must map to some libobs key; Caps Lock must map to exactly OBS_KEY_CAPSLOCK, so the Caps
  // Lock cases check the key libobs names.
  const obs_key_t f4 = obs_key_from_virtual_key(XK_F4);
  const obs_key_t caps = obs_key_from_virtual_key(XK_Caps_Lock);
  ASSERT_NE(f4, OBS_KEY_NONE);
  ASSERT_EQ(caps, OBS_KEY_CAPSLOCK);
  // Worked cases: in the auto-repeat case the first F4 press records and emits once, then the
  // repeated F4 and repeated F5 are both dropped, so the key stays F4. Extra buttons count up from
  // 436, so extra button 24 is expected at 436 + 23 = 459. Pressing F4 twice records the same
  // combination, so it emits only once.
  const std::vector<EditCase> cases = {
      // As X11 reports them: the press without Shift in its state, the release with it.
      {"Shift alone records the modifier with no key; its release changes nothing",
       {Press(Qt::Key_Shift, XK_Shift_L), Release(Qt::Key_Shift, XK_Shift_L, Qt::ShiftModifier)},
       Combo(INTERACT_SHIFT_KEY, OBS_KEY_NONE), 1},
      {"auto-repeated presses are ignored",
       {Press(Qt::Key_F4, XK_F4), Press(Qt::Key_F4, XK_F4, Qt::NoModifier, true),
        Press(Qt::Key_F5, XK_F5, Qt::NoModifier, true)},
       Combo(0, f4), 1},
      {"Control and Super are the libobs control and command bits on X11",
       {Press(Qt::Key_F4, XK_F4, Qt::ControlModifier | Qt::MetaModifier)},
       Combo(INTERACT_CONTROL_KEY | INTERACT_COMMAND_KEY, f4), 1},
      {"Caps Lock press then release records one combination",
       {Press(Qt::Key_CapsLock, XK_Caps_Lock), Release(Qt::Key_CapsLock, XK_Caps_Lock)}, Combo(0, caps), 1},
      {"Caps Lock counts from its release alone",
       {Release(Qt::Key_CapsLock, XK_Caps_Lock, Qt::AltModifier)}, Combo(INTERACT_ALT_KEY, caps), 1},
      {"a repeated Caps Lock release is ignored",
       {Release(Qt::Key_CapsLock, XK_Caps_Lock, Qt::NoModifier, true)}, Combo(0, OBS_KEY_NONE), 0},
      {"other releases are ignored", {Release(Qt::Key_F4, XK_F4)}, Combo(0, OBS_KEY_NONE), 0},
      {"middle click with Shift", {Click(Qt::MiddleButton, Qt::ShiftModifier)},
       Combo(INTERACT_SHIFT_KEY, static_cast<obs_key_t>(435)), 1},
      {"extra button 1", {Click(Qt::ExtraButton1)}, Combo(0, static_cast<obs_key_t>(436)), 1},
      {"extra button 24", {Click(Qt::ExtraButton24)}, Combo(0, static_cast<obs_key_t>(459)), 1},
      {"left and right clicks record nothing", {Click(Qt::LeftButton), Click(Qt::RightButton, Qt::ShiftModifier)},
       Combo(0, OBS_KEY_NONE), 0},
      {"the same combination again emits nothing", {Press(Qt::Key_F4, XK_F4), Press(Qt::Key_F4, XK_F4)},
       Combo(0, f4), 1},
      {"a key libobs does not know, without modifiers, is empty", {Press(Qt::Key_unknown, 0)},
       Combo(0, OBS_KEY_NONE), 0},
  };
  // A new edit per case, so signal counts and the changed flag start from nothing.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    OBSHotkeyEdit edit(Combo(0, OBS_KEY_NONE));
    int emitted = 0;
    QObject::connect(&edit, &OBSHotkeyEdit::KeyChanged, [&](obs_key_combination_t) { ++emitted; });
    for (const Event& e : c.events) Send(&edit, e);
    EXPECT_EQ(emitted, c.emissions);
    EXPECT_EQ(edit.key.modifiers, c.expected.modifiers);
    EXPECT_EQ(edit.key.key, c.expected.key);
    // The changed flag must be set exactly when at least one KeyChanged was emitted.
    EXPECT_EQ(edit.changed, c.emissions > 0);
    // Also covers the empty cases, where the text must equal libobs's rendering of the empty
    // combination.
    EXPECT_EQ(edit.text(), Rendered(c.expected));
    // The edit stays read-only; only key and mouse events change it, not typing into the text.
    EXPECT_TRUE(edit.isReadOnly());
  }
}

// Builds an edit with Control+F7 and checks its initial state, then clears and resets it.
TEST(HotkeyEdit, ShowsTheCombinationAsLibobsRendersItAndResets) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  const obs_key_combination_t base = Combo(INTERACT_CONTROL_KEY, obs_key_from_virtual_key(XK_F7));
  OBSHotkeyEdit edit(base);
  // The edit must have WA_MacShowFocusRect set.
  EXPECT_TRUE(edit.testAttribute(Qt::WA_MacShowFocusRect));
  EXPECT_FALSE(edit.text().isEmpty());
  EXPECT_EQ(edit.text(), Rendered(base));
  EXPECT_FALSE(edit.changed);

  int emitted = 0;
  QObject::connect(&edit, &OBSHotkeyEdit::KeyChanged, [&](obs_key_combination_t) { ++emitted; });
  // Clearing empties the text, marks the edit changed and emits once.
  edit.ClearKey();
  EXPECT_TRUE(edit.changed);
  EXPECT_TRUE(edit.text().isEmpty());
  // Resetting restores the combination the edit was built with and clears the changed flag;
  // together with the clear that makes two emissions.
  edit.ResetKey();
  EXPECT_FALSE(edit.changed);
  EXPECT_EQ(edit.key, base);
  EXPECT_EQ(emitted, 2);
}

// An invalid id and no combinations still give one empty row; clearing a key that is already empty
// still emits and marks the widget.
TEST(HotkeyWidget, ClearOnAnEmptyRowMarksItChanged) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  OBSHotkeyWidget widget(OBS_INVALID_HOTKEY_ID, "test.none");
  ASSERT_EQ(widget.Edits().size(), 1u);
  QSignalSpy spy(&widget, &OBSHotkeyWidget::KeyChanged);
  widget.Edits()[0]->ClearKey();
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(widget.Changed());
}

// A widget built with one F4 row, whose row count changes through "+" and "-".
TEST(HotkeyWidget, PlusAndMinusFollowTheRowCount) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  const obs_key_combination_t f4 = Combo(0, obs_key_from_virtual_key(XK_F4));
  OBSHotkeyWidget widget(OBS_INVALID_HOTKEY_ID, "test.rows", {f4});
  ASSERT_EQ(widget.Edits().size(), 1u);
  // With a single row its "-" is disabled so the last row cannot be removed.
  EXPECT_FALSE(widget.RemoveButtons()[0]->isEnabled());

  // "+" of the first row adds an empty row right below it.
  QPushButton* add = Button(&widget, "+");
  ASSERT_NE(add, nullptr);
  // The new row is inserted below the first and is empty; both "-" buttons become enabled, and
  // adding an empty row does not count as a change.
  add->click();
  ASSERT_EQ(widget.Edits().size(), 2u);
  EXPECT_EQ(widget.Edits()[0]->key, f4);
  EXPECT_EQ(widget.Edits()[1]->key.key, OBS_KEY_NONE);
  EXPECT_TRUE(widget.RemoveButtons()[0]->isEnabled());
  EXPECT_TRUE(widget.RemoveButtons()[1]->isEnabled());
  EXPECT_FALSE(widget.Changed());

  // Removing the unsaved row leaves the widget unchanged and the last "-" disabled.
  QPointer<OBSHotkeyEdit> added = widget.Edits()[1];
  widget.RemoveButtons()[1]->click();
  EXPECT_TRUE(WaitUntil([&] { return widget.Edits().size() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return added.isNull(); }));
  // Removing a row that was never saved leaves Changed false.
  EXPECT_FALSE(widget.Changed());
  EXPECT_FALSE(widget.RemoveButtons()[0]->isEnabled());

  // Removing a saved row marks the widget.
  widget.AddEdit(Combo(0, OBS_KEY_NONE));
  QSignalSpy spy(&widget, &OBSHotkeyWidget::KeyChanged);
  widget.RemoveButtons()[0]->click();
  EXPECT_TRUE(WaitUntil([&] { return widget.Edits().size() == 1; }));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(widget.Changed());
}

// Revert is enabled only while the key differs from the one loaded, Clear only while the key is
// not empty.
TEST(HotkeyWidget, RevertAndClearFollowTheKey) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  const obs_key_combination_t f4 = Combo(0, obs_key_from_virtual_key(XK_F4));
  OBSHotkeyWidget widget(OBS_INVALID_HOTKEY_ID, "test.buttons", {f4});
  QPushButton* revert = widget.RevertButtons()[0];
  // Found by its localised text.
  QPushButton* clear = Button(&widget, Locale("Clear"));
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(revert->isEnabled());
  EXPECT_TRUE(clear->isEnabled());
  clear->click();
  EXPECT_TRUE(revert->isEnabled());
  EXPECT_FALSE(clear->isEnabled());
  // Revert brings back F4 and disables itself again.
  revert->click();
  EXPECT_EQ(widget.Edits()[0]->key, f4);
  EXPECT_FALSE(revert->isEnabled());
  EXPECT_FALSE(widget.Changed());
}

// Registers a real hotkey so Save writes its bindings into libobs.
TEST(HotkeyWidget, SaveLoadsTheNonEmptyRowsAndIgnoresItsOwnBindingChange) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  TestHotkey hotkey("test.widget.save");
  const obs_key_combination_t f4 = Combo(0, obs_key_from_virtual_key(XK_F4));
  const obs_key_combination_t shiftF5 = Combo(INTERACT_SHIFT_KEY, obs_key_from_virtual_key(XK_F5));
  OBSHotkeyWidget widget(hotkey.id, "test.widget.save");
  // Row 0 gets F4, two empty rows are added and row 2 gets Shift+F5, so row 1 stays empty.
  Send(widget.Edits()[0], Press(Qt::Key_F4, XK_F4));
  widget.AddEdit(Combo(0, OBS_KEY_NONE));
  widget.AddEdit(Combo(0, OBS_KEY_NONE));
  Send(widget.Edits()[2], Press(Qt::Key_F5, XK_F5, Qt::ShiftModifier));
  ASSERT_TRUE(widget.Changed());
  // Enabled by hand so the test can see that Save disables every revert button.
  widget.RevertButtons()[0]->setEnabled(true);

  std::vector<obs_key_combination_t> saved;
  // Save fills the vector with the non-empty rows in row order, F4 then Shift+F5; the empty row 1
  // is skipped.
  widget.Save(saved);
  // Lets any queued binding-change notice that Save's own load caused arrive before the rows are
  // checked.
  DrainEvents();
  EXPECT_EQ(saved, (std::vector<obs_key_combination_t>{f4, shiftF5}));
  // libobs holds the same two combinations, in the same order.
  EXPECT_EQ(Bindings(hotkey.id), saved);
  // Its own load did not rebuild the rows (that would leave two).
  EXPECT_EQ(widget.Edits().size(), 3u);
  // After saving the widget counts as unchanged and every revert button is disabled.
  EXPECT_FALSE(widget.Changed());
  for (const auto& revert : widget.RevertButtons()) EXPECT_FALSE(revert->isEnabled());
}

// Only this hotkey's binding changes may rebuild the widget's rows.
TEST(HotkeyWidget, ABindingChangeMadeElsewhereRebuildsTheRows) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  TestHotkey hotkey("test.widget.outside");
  TestHotkey other("test.widget.other");
  const obs_key_combination_t f6 = Combo(0, obs_key_from_virtual_key(XK_F6));
  const obs_key_combination_t f8 = Combo(INTERACT_ALT_KEY, obs_key_from_virtual_key(XK_F8));
  OBSHotkeyWidget widget(hotkey.id, "test.widget.outside");
  // Three rows, so a rebuild is visible as a change in row count.
  widget.AddEdit(Combo(0, OBS_KEY_NONE));
  widget.AddEdit(Combo(0, OBS_KEY_NONE));

  // Another hotkey's change leaves the rows alone.
  obs_key_combination_t one[] = {f6};
  // Loading bindings for a different hotkey must leave the three rows alone.
  obs_hotkey_load_bindings(other.id, one, 1);
  DrainEvents();
  EXPECT_EQ(widget.Edits().size(), 3u);

  // This hotkey's, from a worker thread, replaces them with the bound combinations.
  obs_key_combination_t two[] = {f6, f8};
  // The load runs on a worker thread and is joined; the rebuild reaches the widget later, so the
  // row count is polled.
  std::thread([&] { obs_hotkey_load_bindings(hotkey.id, two, 2); }).join();
  EXPECT_TRUE(WaitUntil([&] { return widget.Edits().size() == 2; }));
  ASSERT_EQ(widget.Edits().size(), 2u);
  // Rows follow the order of the loaded array, and a rebuild does not count as a user change.
  EXPECT_EQ(widget.Edits()[0]->key, f6);
  EXPECT_EQ(widget.Edits()[1]->key, f8);
  EXPECT_FALSE(widget.Changed());

  // No binding left: one empty row.
  std::thread([&] { obs_hotkey_load_bindings(hotkey.id, nullptr, 0); }).join();
  // Loading zero bindings with a null array leaves exactly one empty row.
  EXPECT_TRUE(WaitUntil([&] { return widget.Edits().size() == 1 && widget.Edits()[0]->key.key == OBS_KEY_NONE; }));
}

// Labels of a pair highlight each other through the hotkeyPairHover property.
TEST(HotkeyLabel, HoveringAPairedLabelOrItsWidgetHighlightsBoth) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  OBSHotkeyLabel start("Start");
  OBSHotkeyLabel stop("Stop");
  OBSHotkeyLabel single("Single");
  OBSHotkeyWidget widget(OBS_INVALID_HOTKEY_ID, "test.pair");
  // The pairing goes both ways between the labels, but only start is linked to the widget.
  start.pairPartner = &stop;
  stop.pairPartner = &start;
  widget.label = &start;
  start.widget = &widget;

  auto hover = [](QWidget* target, QEvent::Type type) {
    QEvent event(type);
    QCoreApplication::sendEvent(target, &event);
  };
  // Entering one half sets the property on both labels; leaving clears it on both.
  hover(&stop, QEvent::Enter);
  EXPECT_TRUE(start.property("hotkeyPairHover").toBool());
  EXPECT_TRUE(stop.property("hotkeyPairHover").toBool());
  hover(&stop, QEvent::Leave);
  EXPECT_FALSE(start.property("hotkeyPairHover").toBool());
  EXPECT_FALSE(stop.property("hotkeyPairHover").toBool());

  // Hovering the widget highlights its own label, start, and that label's partner, stop.
  hover(&widget, QEvent::Enter);
  EXPECT_TRUE(start.property("hotkeyPairHover").toBool());
  EXPECT_TRUE(stop.property("hotkeyPairHover").toBool());
  hover(&widget, QEvent::Leave);
  EXPECT_FALSE(stop.property("hotkeyPairHover").toBool());

  // Without a partner nothing is set.
  hover(&single, QEvent::Enter);
  // A label with no partner never gets the property, so it stays invalid rather than becoming
  // false.
  EXPECT_FALSE(single.property("hotkeyPairHover").isValid());

  // The label's tooltip reaches the widget's edits, also rows added later.
  start.setToolTip("pair tip");
  EXPECT_EQ(widget.Edits()[0]->toolTip(), "pair tip");
  widget.AddEdit(Combo(0, OBS_KEY_NONE));
  EXPECT_EQ(widget.Edits()[1]->toolTip(), "pair tip");
}

namespace {
// Counts only press callbacks, through the int passed as data; releases are ignored.
void CountPress(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
  if (pressed) ++*static_cast<int*>(data);
}
}  // namespace

// What an edit records is what the studio's shortcut filter later injects:
// the same keys, buttons and modifier bits.
TEST(HotkeyEdit, ARecordedCombinationFiresWhenTheShortcutFilterSeesTheSameInput) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  // Key inputs with two modifier mixes, Caps Lock, a middle click with Control and an extra
  // button.
  const std::vector<Event> inputs = {
      Press(Qt::Key_F4, XK_F4, Qt::ControlModifier | Qt::ShiftModifier),
      Press(Qt::Key_F6, XK_F6, Qt::MetaModifier | Qt::AltModifier),
      Press(Qt::Key_CapsLock, XK_Caps_Lock),
      Click(Qt::MiddleButton, Qt::ControlModifier),
      Click(Qt::ExtraButton2),
  };
  // One filter is shared by all inputs; it is fed events directly rather than installed on a
  // widget.
  std::unique_ptr<OBSEventFilter> filter(CreateShortcutFilter());
  QWidget target;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    int presses = 0;
    const std::string name = "test.filter." + std::to_string(i);
    // Each input gets its own hotkey, with a unique name and its own press counter.
    const obs_hotkey_id id = obs_hotkey_register_frontend(name.c_str(), name.c_str(), CountPress, &presses);
    OBSHotkeyWidget widget(id, name);
    Send(widget.Edits()[0], inputs[i]);
    // Saves the recorded combination as the hotkey's only binding.
    widget.Save();
    ASSERT_EQ(Bindings(id).size(), 1u);

    const Event& e = inputs[i];
    if (e.kind == Event::Mouse) {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), e.button, e.button, e.modifiers);
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), e.button, Qt::NoButton, e.modifiers);
      // The filter must consume the press. The release reports no held buttons, and its result is
      // not checked.
      EXPECT_TRUE(filter->eventFilter(&target, &press));
      filter->eventFilter(&target, &release);
    } else {
      QKeyEvent press(QEvent::KeyPress, e.key, e.modifiers, 0, e.keysym, 0);
      QKeyEvent release(QEvent::KeyRelease, e.key, e.modifiers, 0, e.keysym, 0);
      EXPECT_TRUE(filter->eventFilter(&target, &press));
      filter->eventFilter(&target, &release);
    }
    // The injected input fired the bound hotkey exactly once.
    EXPECT_EQ(presses, 1);
    // Unregistered before the loop ends, so the callback never outlives the presses counter it
    // points to.
    obs_hotkey_unregister(id);
  }
}
