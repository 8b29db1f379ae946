// Qt and encoder helpers, small dialogs and the icon font.
#include "AACBitrates.h"
#include "IconFontHelper.h"
#include "NameDialog.h"
#include "OBSCrashReport.h"
#include "OBSLogReply.h"
#include "QtWrappers.h"
#include "WidgetsHost.h"

#include "ObsTestEnv.h"
#include "support/test_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <functional>
#include <set>
#include <string>

using pellum::test::RunLoopUntil;
using namespace std::chrono_literals;

namespace {

// Runs `act` on the first modal widget of type T once it is up.
template <typename T>
void WhenModal(std::function<void(T*)> act) {
  // The timer lives on the heap so it outlives this call; act runs later, inside the modal
  // widget's own loop. The timer stops and schedules its own deletion before act runs, so act runs
  // at most once.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start();
}

class HelpersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(widgets_test::StartObs()); }
};

// ---- AAC bitrates --------------------------------------------------------

TEST(AACBitrates, ClosestBitrateTable) {
  // An exact offer is kept. A request between offers takes the next higher one (100 gives 128, not
  // the nearer 96), one above all offers takes the highest (161 and 320 give 160), one below all
  // takes the lowest, and an empty table gives 192. In the big table 12000 is never chosen, even
  // when asked for exactly.
  const AACBitrateMap offers = {{64, "a"}, {96, "a"}, {128, "a"}, {160, "a"}};
  const AACBitrateMap big = {{128, "a"}, {12000, "a"}};
  struct Case {
    const AACBitrateMap* map;
    int request;
    int expected;
  };
  const AACBitrateMap empty;
  for (const Case& c : {Case{&offers, 128, 128}, Case{&offers, 100, 128}, Case{&offers, 320, 160},
                        Case{&offers, 32, 64}, Case{&offers, 64, 64}, Case{&offers, 161, 160},
                        Case{&empty, 128, 192}, Case{&empty, 0, 192}, Case{&big, 12000, 128},
                        Case{&big, 9000, 128}, Case{&big, 100, 128}}) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(FindClosestBitrate(*c.map, c.request), c.expected);
  }
}

// One fake encoder: a bitrate list when list is set, else an integer range when step or max is
// set, else a text property. disabledIndex marks one list item disabled.
struct FakeAAC {
  const char* id;
  const char* codec;
  std::vector<int> list;     // list property when not empty
  int min = 0, max = 0, step = 0;  // else integer property
  bool sampleRate = false;   // has a "samplerate" property narrowing the list to <= rate/375
  int disabledIndex = -1;
};

// The fakes live in a function-local static so registered encoders can find them by id for the
// whole process. push_back may move the elements, so lookups go through FindFake each time instead
// of keeping pointers.
std::vector<FakeAAC>& Fakes() {
  static std::vector<FakeAAC> fakes;
  return fakes;
}

const FakeAAC* FindFake(const char* id) {
  for (const FakeAAC& f : Fakes())
    if (std::strcmp(f.id, id) == 0)
      return &f;
  return nullptr;
}

// Items are disabled, not removed. The test is rate <= 24000, so any lower rate narrows the list
// the same way.
bool SampleRateModified(void* priv, obs_properties_t* props, obs_property_t*, obs_data_t* settings) {
  // At 24000 Hz only bitrates up to 64 stay offered.
  const int rate = int(obs_data_get_int(settings, "samplerate"));
  obs_property_t* bitrate = obs_properties_get(props, "bitrate");
  for (size_t i = 0; i < obs_property_list_item_count(bitrate); ++i)
    if (rate <= 24000 && obs_property_list_item_int(bitrate, i) > 64)
      obs_property_list_item_disable(bitrate, i, true);
  return true;
}

// Registers a minimal audio encoder whose type_data is the fake's id. Its name is that id; it
// creates no state, never encodes and reports frames of 1024, so only its properties matter. The
// default samplerate of 48000 is what the modified callback sees unless the settings say
// otherwise.
void RegisterFake(const FakeAAC& fake) {
  Fakes().push_back(fake);
  obs_encoder_info info = {};
  info.id = fake.id;
  info.type = OBS_ENCODER_AUDIO;
  info.codec = fake.codec;
  info.type_data = const_cast<char*>(fake.id);
  info.get_name = [](void* typeData) -> const char* { return static_cast<const char*>(typeData); };
  info.create = [](obs_data_t*, obs_encoder_t*) -> void* { return nullptr; };
  info.destroy = [](void*) {};
  info.encode = [](void*, encoder_frame*, encoder_packet*, bool*) { return false; };
  info.get_frame_size = [](void*) -> size_t { return 1024; };
  info.get_defaults = [](obs_data_t* settings) { obs_data_set_default_int(settings, "samplerate", 48000); };
  // The properties are rebuilt from the fake found by id on each request. The samplerate property
  // and its callback exist only for fakes with sampleRate set.
  info.get_properties2 = [](void*, void* typeData) -> obs_properties_t* {
    const FakeAAC* f = FindFake(static_cast<const char*>(typeData));
    obs_properties_t* props = obs_properties_create();
    if (f->sampleRate) {
      obs_property_t* rate = obs_properties_add_int(props, "samplerate", "rate", 8000, 96000, 1);
      obs_property_set_modified_callback2(rate, SampleRateModified, nullptr);
    }
    if (!f->list.empty()) {
      obs_property_t* list =
          obs_properties_add_list(props, "bitrate", "bitrate", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
      for (size_t i = 0; i < f->list.size(); ++i) {
        obs_property_list_add_int(list, std::to_string(f->list[i]).c_str(), f->list[i]);
        if (int(i) == f->disabledIndex)
          obs_property_list_item_disable(list, i, true);
      }
    } else if (f->step != 0 || f->max != 0) {
      obs_properties_add_int(props, "bitrate", "bitrate", f->min, f->max, f->step);
    } else {
      obs_properties_add_text(props, "bitrate", "bitrate", OBS_TEXT_DEFAULT);
    }
    return props;
  };
  obs_register_encoder(&info);
}

// Strings come back as "T:" plus the key. Each shortcut filter made is counted, and filters is
// mutable because the method is const. sampleRate is what the AAC table takes as the main window's
// rate.
class FakeHost : public IWidgetsHost {
 public:
  QString GetString(const char* key) const override { return QString("T:") + key; }
  QObject* CreateShortcutFilter() const override {
    ++filters;
    return new QObject;
  }
  std::optional<int> MainWindowSampleRate() const override { return sampleRate; }
  std::optional<int> sampleRate;
  mutable int filters = 0;
};

TEST_F(HelpersTest, AACBitrateMapFromRegisteredEncoders) {
  {
    // Nothing registered yet: the fallback is missing and the table stays empty.
    widgets_test::LogCapture log;
    const AACBitrateMap map = BuildAACEncoderBitrateMap(48000);
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(log.Contains("Failed to get properties for encoder '' (ffmpeg_aac)"));
    EXPECT_TRUE(log.Contains("Could not enumerate any AAC encoder bitrates"));
    EXPECT_FALSE(log.Contains("(mf_aac)"));  // not installed: skipped silently
  }

  // ffmpeg_aac offers 64..256 with 112 (index 2) disabled and a samplerate property. widgets_opus
  // has codec opus. CoreAudio_AAC's range 96..128 in steps of 32 gives 96 and 128. libfdk_aac's
  // text property is logged as an unhandled type.
  RegisterFake({"ffmpeg_aac", "AAC", {64, 96, 112, 128, 160, 256}, 0, 0, 0, true, 2});
  RegisterFake({"widgets_third_aac", "AAC", {160, 192}});
  RegisterFake({"widgets_opus", "opus", {6, 510}});
  RegisterFake({"CoreAudio_AAC", "AAC", {}, 96, 128, 32});
  RegisterFake({"libfdk_aac", "AAC", {}, 0, 0, 0});  // a text "bitrate": unhandled type

  widgets_test::LogCapture log;
  const AACBitrateMap map = BuildAACEncoderBitrateMap(48000);
  // In the result CoreAudio_AAC holds 96 and 128 and widgets_third_aac holds 160 and 192, although
  // ffmpeg_aac offers them too. 112 is missing because it is disabled, and the opus encoder adds
  // nothing.
  const AACBitrateMap expected = {
      {64, "ffmpeg_aac"}, {96, "CoreAudio_AAC"}, {128, "CoreAudio_AAC"}, {160, "widgets_third_aac"},
      {192, "widgets_third_aac"}, {256, "ffmpeg_aac"}};
  ASSERT_EQ(map.size(), expected.size());
  for (const auto& [rate, id] : expected) {
    ASSERT_TRUE(map.count(rate)) << rate;
    EXPECT_STREQ(map.at(rate), id) << rate;
  }
  EXPECT_TRUE(log.Contains("Encoder 'libfdk_aac' (libfdk_aac) returned bitrate property of unhandled type"));
  EXPECT_TRUE(log.Contains("AAC encoder bitrate mapping:\n\t 64 kbit/s: 'ffmpeg_aac' (ffmpeg_aac)"));
  EXPECT_TRUE(log.Contains("\n\t192 kbit/s: 'widgets_third_aac' (widgets_third_aac)"));

  // The configured sample rate narrows the fallback's list; no main window is logged.
  const AACBitrateMap narrow = BuildAACEncoderBitrateMap(24000);
  // At 24000 Hz ffmpeg_aac's items above 64 are disabled, so 256 drops out, while 160 stays with
  // widgets_third_aac, which has no samplerate property.
  EXPECT_EQ(narrow.count(256), 0u);
  EXPECT_STREQ(narrow.at(64), "ffmpeg_aac");
  EXPECT_STREQ(narrow.at(160), "widgets_third_aac");
  {
    widgets_test::LogCapture noWindow;
    BuildAACEncoderBitrateMap(std::nullopt);
    EXPECT_TRUE(noWindow.Contains("Failed to get main window while populating bitrate map"));
  }

  // The process-wide table through the host.
  FakeHost host;
  // With a host rate of 48000, the process-wide table gives the same answers. 127 is not offered
  // and 112 is disabled. 100 rounds up to 128 and 200 to 256, 320 falls to the top, 256. Every
  // call returns the same table object.
  host.sampleRate = 48000;
  SetWidgetsHost(&host);
  EXPECT_STREQ(GetAACEncoderForBitrate(128), "CoreAudio_AAC");
  EXPECT_EQ(GetAACEncoderForBitrate(127), nullptr);
  EXPECT_EQ(GetAACEncoderForBitrate(112), nullptr);  // disabled item
  EXPECT_EQ(FindClosestAvailableAACBitrate(100), 128);
  EXPECT_EQ(FindClosestAvailableAACBitrate(320), 256);
  EXPECT_EQ(FindClosestAvailableAACBitrate(200), 256);
  EXPECT_EQ(&GetAACEncoderBitrateMap(), &GetAACEncoderBitrateMap());
  SetWidgetsHost(nullptr);
}

// ---- Name dialog ---------------------------------------------------------

TEST(NameDialogTest, AskForNameTrimAndCancelRules) {
  struct Case {
    const char* typed;  // nullptr keeps the proposal
    bool accept;
    bool expectedResult;
    std::string expectedName;
  };
  const std::string untouched = "caller's value";
  // Whitespace is trimmed at both ends, tabs included, while inner spaces stay. An all-blank name
  // is accepted as "", untouched text keeps the proposal, and closing returns false with the
  // caller's string unchanged.
  for (const Case& c : {Case{"  Scene 2\t", true, true, "Scene 2"},
                        Case{"\t two  words \t ", true, true, "two  words"},
                        Case{"   ", true, true, ""},
                        Case{nullptr, true, true, "Proposal"},
                        Case{"ignored", false, false, untouched}}) {
    SCOPED_TRACE(c.typed ? c.typed : "(proposal)");
    // A fresh host per case starts the shortcut-filter count at 0, so each dialog can be seen to
    // create exactly one.
    FakeHost host;
    SetWidgetsHost(&host);
    QString selectedAtOpen;
    QString title;
    // This is registered before AskForName, which blocks in the dialog's modal loop; from inside
    // that loop the callback reads the opening state, types, then accepts or closes.
    WhenModal<NameDialog>([&](NameDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>("userText");
      selectedAtOpen = edit->selectedText();
      title = dialog->windowTitle();
      if (c.typed)
        edit->setText(QString::fromUtf8(c.typed));
      if (c.accept)
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
      else
        dialog->close();
    });
    std::string name = untouched;
    const bool result = NameDialog::AskForName(nullptr, "Add scene", "Name:", name, "Proposal");
    EXPECT_EQ(result, c.expectedResult);
    EXPECT_EQ(name, c.expectedName);
    EXPECT_EQ(selectedAtOpen, "Proposal");
    EXPECT_EQ(title, "Add scene");
    EXPECT_EQ(host.filters, 1);
    SetWidgetsHost(nullptr);
  }
}

// ---- Error box, modifiers, layouts, round pictures -----------------------

TEST(QtWrappersTest, ErrorBoxCutsLongMessages) {
  struct Case {
    size_t length;
    int shown;
  };
  // Messages longer than 4094 characters are cut to 4094. Shorter ones, and one of exactly 4094,
  // appear whole, under the title "Error".
  for (const Case c : {Case{5000, 4094}, Case{4094, 4094}, Case{12, 12}}) {
    const std::string message(c.length, 'x');
    QString text;
    QString title;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      title = box->windowTitle();
      box->accept();
    });
    // The message is a %s argument, so its content is never read as a format.
    OBSErrorBox(nullptr, "%s", message.c_str());
    EXPECT_EQ(text.size(), c.shown);
    EXPECT_EQ(title, "Error");
  }
}

TEST(QtWrappersTest, KeyboardModifiersToInteractionFlags) {
  struct Case {
    Qt::KeyboardModifiers mods;
    uint32_t flags;
  };
  // Control maps to INTERACT_COMMAND_KEY and Meta to INTERACT_CONTROL_KEY. The keypad modifier
  // maps to nothing, and combined modifiers OR their flags together.
  for (const Case c : {Case{Qt::NoModifier, 0}, Case{Qt::ShiftModifier, INTERACT_SHIFT_KEY},
                       Case{Qt::AltModifier, INTERACT_ALT_KEY},
                       Case{Qt::ControlModifier, INTERACT_COMMAND_KEY},
                       Case{Qt::MetaModifier, INTERACT_CONTROL_KEY},
                       Case{Qt::KeypadModifier, 0},
                       Case{Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier,
                            INTERACT_SHIFT_KEY | INTERACT_COMMAND_KEY | INTERACT_CONTROL_KEY}}) {
    EXPECT_EQ(TranslateQtKeyboardEventModifiers(c.mods), c.flags) << int(c.mods);
  }
}

TEST(QtWrappersTest, DeleteLayoutDeletesNestedWidgetsAndLayouts) {
  QWidget parent;
  auto* outer = new QVBoxLayout;
  auto* inner = new QHBoxLayout;
  // The QPointers reveal deletion. The widgets have a parent, so only DeleteLayout can delete
  // them; it also deletes the nested layout, and it accepts a null layout.
  QPointer<QWidget> a = new QLabel("a", &parent);
  QPointer<QWidget> b = new QLabel("b", &parent);
  QPointer<QLayout> innerPtr = inner;
  outer->addWidget(a);
  inner->addWidget(b);
  outer->addLayout(inner);
  outer->addStretch();
  DeleteLayout(outer);
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(b.isNull());
  EXPECT_TRUE(innerPtr.isNull());
  DeleteLayout(nullptr);
}

TEST(QtWrappersTest, PixmapToRoundIsTransparentAtCornersAndOpaqueInside) {
  QPixmap red(37, 90);
  red.fill(QColor(200, 10, 10));
  // A 37x90 pixmap with radius 40 comes back as an 80x80 circle. Corners and (6,6), about 48 px
  // from the centre (40,40), are transparent. Points within 40 px of the centre, such as (40,5) at
  // 35 px, are opaque and keep the red of 200.
  const QImage round = PixmapToRound(red, 40).toImage();
  ASSERT_EQ(round.size(), QSize(80, 80));
  for (const QPoint corner : {QPoint(0, 0), QPoint(79, 0), QPoint(0, 79), QPoint(79, 79), QPoint(6, 6)})
    EXPECT_EQ(qAlpha(round.pixel(corner)), 0) << corner.x() << "," << corner.y();
  for (const QPoint inside : {QPoint(40, 40), QPoint(40, 5), QPoint(5, 40), QPoint(70, 40)}) {
    const QRgb px = round.pixel(inside);
    EXPECT_EQ(qAlpha(px), 255) << inside.x() << "," << inside.y();
    EXPECT_EQ(qRed(px), 200);
  }
}

TEST_F(HelpersTest, SceneHandlesTravelByName) {
  OBSSceneAutoRelease scene = obs_scene_create("widgets stream scene");
  OBSSourceAutoRelease source = widgets_test::CreateColorSource("widgets stream source", 0xFF0000);
  OBSSceneItem item = obs_scene_add(scene, source);

  QByteArray bytes;
  {
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Scene and item go through the stream by name, and reading them back finds the same objects.
    // Reading an empty signal vector into a two-element one leaves its size at 2.
    out << OBSScene(scene.Get()) << item << std::vector<std::shared_ptr<OBSSignal>>{};
  }
  QDataStream in(bytes);
  OBSScene readScene;
  OBSSceneItem readItem;
  std::vector<std::shared_ptr<OBSSignal>> signals_(2);
  in >> readScene >> readItem >> signals_;
  EXPECT_EQ(readScene.Get(), scene.Get());
  EXPECT_EQ(readItem.Get(), item.Get());
  EXPECT_EQ(signals_.size(), 2u);

  // A name that no longer exists gives an empty handle.
  QByteArray gone;
  {
    QDataStream out(&gone, QIODevice::WriteOnly);
    // The three strings are read back as one scene and one item. With no such scene both reads
    // give null handles, even though the handles already held objects.
    out << QString("no such scene") << QString("no such scene") << QString("x");
  }
  QDataStream in2(gone);
  OBSScene missing = readScene;
  OBSSceneItem missingItem = readItem;
  in2 >> missing >> missingItem;
  EXPECT_EQ(missing.Get(), nullptr);
  EXPECT_EQ(missingItem.Get(), nullptr);
  obs_sceneitem_remove(item);
}

// ---- Log reply and crash report -------------------------------------------

TEST(SmallDialogsTest, LogReplyCopiesAddressAndCrashReportShowsText) {
  FakeHost host;
  SetWidgetsHost(&host);
  // The reply shows the address in a read-only field, and the copy button puts it on the
  // clipboard. The dialog also creates one shortcut filter through the host.
  OBSLogReply reply(nullptr, "https://logs.example/abc");
  auto* edit = reply.findChild<QLineEdit*>("urlEdit");
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->text(), "https://logs.example/abc");
  EXPECT_EQ(reply.size(), QSize(600, 95));
  reply.findChild<QPushButton*>("copyURL")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://logs.example/abc");
  EXPECT_EQ(host.filters, 1);
  SetWidgetsHost(nullptr);

  // The report text contains a multi-byte UTF-8 sequence. It must be decoded as UTF-8, shown
  // without line wrapping and copied verbatim.
  OBSCrashReport report(nullptr, "line one\nline two \xE2\x9C\x93");
  EXPECT_EQ(report.windowTitle(), "Oops, OBS has crashed!");
  auto* box = report.findChild<QPlainTextEdit*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->toPlainText(), QString::fromUtf8("line one\nline two \xE2\x9C\x93"));
  EXPECT_EQ(box->lineWrapMode(), QPlainTextEdit::NoWrap);
  report.CopyClicked();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), box->toPlainText());
}

// ---- Icon font -------------------------------------------------------------

const uint kIconCodePoints[] = {
    0xE600, 0xE60D, 0xE624, 0xE625, 0xE626, 0xE627, 0xE628, 0xE629, 0xE62A, 0xE62B, 0xE62C,
    0xE62D, 0xE62E, 0xE62F, 0xE630, 0xE631, 0xE632, 0xE633, 0xE634, 0xE635, 0xE636, 0xE637,
    0xE638, 0xE639, 0xE63A, 0xE63B, 0xE63C, 0xE63D, 0xE683, 0xE698, 0xE699, 0xE6B9, 0xE6BA,
    0xE6BB, 0xE6BC, 0xE6BD, 0xE6BE, 0xE6BF, 0xE6D1, 0xE6D2, 0xE6D3, 0xE6D4, 0xE6D5, 0xE6D6,
    0xE6D7, 0xE6D8, 0xE6D9, 0xE6DA, 0xE6DB, 0xE71C, 0xE71D, 0xE73B, 0xE8E7, 0xE90C, 0xE926,
    0xE934, 0xE977, 0xE98D, 0xE98E, 0xE99F, 0xE9CE, 0xE9CF, 0xE9D0, 0xE9D1, 0xE9FB, 0xEA18,
    0xEA1B, 0xEA44, 0xEA4F, 0xEACE, 0xEAF3, 0xEB1C, 0xEB5F, 0xEB86, 0xEB8F, 0xEB91, 0xEB95,
    0xEBA9, 0xEBBC, 0xEBD2, 0xEBE3};

// Draws the glyph at 32 px in black, centred on a 48x48 white image, and counts pixels darker than
// mid-grey; a missing or blank glyph leaves almost none.
int InkPixels(const QFont& font, uint codePoint) {
  QImage image(48, 48, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont f = font;
  f.setPixelSize(32);
  painter.setFont(f);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
  painter.end();
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128)
        ++ink;
  return ink;
}

// The 81 listed code points plus the digits 0x30..0x39 make 91 characters the font must cover,
// each drawing more than 20 dark pixels. The listed glyphs' outlines are then serialised and
// gathered in a set, so any duplicate shape would make the set smaller than the list.
TEST(IconFontTest, LoadsWithEveryCodePointAndInk) {
  IconFontHelper& helper = IconFontHelper::instance();
  EXPECT_EQ(helper.Font().family(), "kxiconfont");
  EXPECT_EQ(&helper, &IconFontHelper::instance());

  QRawFont raw = QRawFont::fromFont(QFont("kxiconfont"));
  ASSERT_TRUE(raw.isValid());
  EXPECT_EQ(raw.familyName(), "kxiconfont");
  EXPECT_EQ(raw.styleName(), "Regular");
  EXPECT_EQ(raw.unitsPerEm(), 1024);
  std::vector<uint> all(std::begin(kIconCodePoints), std::end(kIconCodePoints));
  for (uint d = 0x30; d <= 0x39; ++d)
    all.push_back(d);
  ASSERT_EQ(all.size(), 91u);
  for (uint cp : all) {
    EXPECT_TRUE(raw.supportsCharacter(cp)) << std::hex << cp;
    EXPECT_GT(InkPixels(helper.Font(), cp), 20) << std::hex << cp;
  }
  // Icons are drawn differently from each other.
  std::set<QByteArray> shapes;
  for (uint cp : kIconCodePoints) {
    const QVector<quint32> glyphs = raw.glyphIndexesForString(QString::fromUcs4(&cp, 1));
    QPainterPath path = raw.pathForGlyph(glyphs.value(0));
    QByteArray key;
    QDataStream s(&key, QIODevice::WriteOnly);
    s << path;
    shapes.insert(key);
  }
  EXPECT_EQ(shapes.size(), std::size(kIconCodePoints));
}

TEST(IconFontTest, SetIconSizeRules) {
  IconFontHelper& helper = IconFontHelper::instance();
  QPushButton button("old text");
  QLabel label("old label");
  QCheckBox check("old");
  // SetIcon replaces the widget's text with the single icon character and sets the icon font. A
  // size of 0 or less gives 14 px; a positive size is used as given.
  helper.SetIcon(&button, QChar(0xE633), 14);
  EXPECT_EQ(button.text(), QString(QChar(0xE633)));
  EXPECT_EQ(button.font().family(), "kxiconfont");
  EXPECT_EQ(button.font().pixelSize(), 14);

  helper.SetIcon(&label, QChar(0xE630), 0);
  EXPECT_EQ(label.text(), QString(QChar(0xE630)));
  EXPECT_EQ(label.font().pixelSize(), 14);

  helper.SetIcon(&label, QChar(0xE631), -3);
  EXPECT_EQ(label.font().pixelSize(), 14);
  EXPECT_EQ(label.text(), QString(QChar(0xE631)));

  helper.SetIcon(&check, QChar(0xE632), 20);
  EXPECT_EQ(check.font().pixelSize(), 20);
  EXPECT_EQ(check.text(), QString(QChar(0xE632)));
}

}  // namespace
