// The live comment requests' texts and reply readers, and sorvi-live's dark
// dialogs: the frame with its two hooks, the scan-code window (request 815,
// the QR page address and the disposal of the host's image file), the
// stream-address window and the end-of-live summary.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <obs/util/base.h>

#include "FinishInfoWindow.h"
#include "HoverToastWidget.h"
#include "IpcCmds.h"
#include "IpcRequestMgr.h"
#include "LiveCommentRequests.h"
#include "PropertiesDialog.h"
#include "ScanCodeUtil.h"
#include "ScanCodeWindow.h"
#include "SecretMask.h"
#include "StreamAddressWindow.h"
#include "support/test_loop.h"

using pellum::test::RunLoopUntil;

namespace {

// ---- log capture ---------------------------------------------------------

std::mutex g_logMutex;
std::vector<std::pair<int, std::string>> g_log;

// Formats into a fixed 4096-byte buffer, so vsnprintf cuts longer messages short and Logged can
// never match a fragment that falls past the cut.
void LogHandler(int level, const char* format, va_list args, void*) {
  char buffer[4096];
  vsnprintf(buffer, sizeof(buffer), format, args);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.emplace_back(level, buffer);
}

// Installs the handler before clearing, so a test that calls this both routes the base log output
// into g_log and starts from an empty record.
void ClearLog() {
  base_set_log_handler(LogHandler, nullptr);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.clear();
}

// Matches the level exactly, with no ordering between levels, and the fragment as a plain
// substring of any captured message.
bool Logged(int level, const std::string& fragment) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  for (const auto& [l, text] : g_log) {
    if (l == level && text.find(fragment) != std::string::npos)
      return true;
  }
  return false;
}

// ---- a request manager whose posts the test reads -------------------------

struct Posted {
  // The command number and body text exactly as the manager handed them to its send callback.
  int cmd;
  std::string text;
};

// Wraps an IpcRequestMgr whose send callback appends to posted instead of reaching a host, so a
// test reads every post and feeds replies back through Reply.
class RecordingRequests {
 public:
  RecordingRequests() : mgr([this](int cmd, const std::string& text) { posted.push_back({cmd, text}); }) {}
  // The reply envelope the host sends (as 813) for `seq_id`.
  bool Reply(int64_t seq_id, int code, const std::string& data, const std::string& error = "") {
    // Builds the envelope by hand, with seq_id and code as bare numbers and data and error as JSON
    // strings, so data travels as a string even when it holds JSON; Reply(0, 0, "{}") gives
    // {"seq_id":0,"code":0,"data":"{}","error":""}.
    std::string envelope = "{\"seq_id\":" + std::to_string(seq_id) + ",\"code\":" + std::to_string(code) +
                           ",\"data\":" + Quote(data) + ",\"error\":" + Quote(error) + "}";
    return mgr.HandleRequestAndResponseCmds(813, envelope);
  }
  // Only '"' and '\\' get a backslash, so a"b becomes "a\"b"; every other character is copied as
  // it is, and the texts passed here hold no control characters.
  static std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\')
        out.push_back('\\');
      out.push_back(c);
    }
    return out + "\"";
  }
  IpcRequestMgr mgr;
  std::vector<Posted> posted;
};

// The texts the tests expect from this are compact, with members in declaration order.
template <class T>
std::string Text(const T& record) {
  std::string text;
  ClassToJsonStr(&text, record, false);
  return text;
}

// ---- request texts --------------------------------------------------------

TEST(LiveCommentRequests, TextsAreCompactInMemberOrderInsideTheEnvelope) {
  // date_time, count 100 and sort_type 3 are never set here, yet they appear in the expected text,
  // so they are the request's defaults.
  GetLiveCommentListRequest list;
  list.live_uuid = "u-1";
  SendLiveCommentRequest send;
  send.live_uuid = "u-1";
  // The expected text keeps the outer spaces and the non-ASCII characters as they are, neither
  // trimmed nor escaped.
  send.content = " hi 你好 ";
  send.live_type = 2;
  DeleteLiveCommentRequest del;
  del.live_uuid = "u-1";
  // This id is 2^53 + 1, one above the largest integer a double holds exactly, and the expected
  // text carries every digit, so the id is written as an integer.
  del.commentids = {9007199254740993LL};
  del.live_type = 2;

  const std::vector<std::pair<int, std::string>> expected = {
      {IPC_CMDS_EX::GetLiveComment, R"({"live_uuid":"u-1","date_time":"","count":100,"sort_type":3})"},
      {IPC_CMDS_EX::SendLiveComment, R"({"live_uuid":"u-1","content":" hi 你好 ","live_type":2})"},
      {IPC_CMDS_EX::DeleteLiveComment, R"({"live_uuid":"u-1","commentids":[9007199254740993],"live_type":2})"},
  };
  const std::vector<std::string> texts = {Text(list), Text(send), Text(del)};

  RecordingRequests requests;
  // No reply is fed, so the contexts carry null callbacks.
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(texts[i], expected[i].second);
    requests.mgr.SendRequest(expected[i].first, texts[i],
                             std::make_shared<IpcRequestContextImpl<std::string>>(nullptr, nullptr));
  }
  ASSERT_EQ(requests.posted.size(), 3u);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(requests.posted[i].cmd, expected[i].first);
    // The manager gives sequence ids from 0 in send order, so the i-th post carries i; the
    // expected envelope comes from WriteRequestEnvelope itself, so its layout is not fixed here.
    EXPECT_EQ(requests.posted[i].text, IpcRequestMgr::WriteRequestEnvelope(static_cast<int64_t>(i), expected[i].second));
  }
}

// ---- reply readers --------------------------------------------------------

struct ListOutcome {
  // Set only by the success callback; error keeps its defaults unless the failure callback runs.
  bool success = false;
  std::vector<SetGotNewConvMsgData> msgs;
  ErrorResult error;
};

// A fresh manager per call means the single request gets sequence id 0, which Reply(0, ...)
// answers; the callbacks capture out by reference and run inside Reply, before the return.
ListOutcome RunList(int code, const std::string& data, const std::string& error) {
  ListOutcome out;
  RecordingRequests requests;
  auto context = std::make_shared<IpcRequestContextImpl<GetLiveCommentListResponse>>(
      [&out](const GetLiveCommentListResponse& r) {
        out.success = true;
        out.msgs = r.msgs;
      },
      [&out](const ErrorResult& e) { out.error = e; });
  // The body is "{}" because only the reading of the reply is checked.
  requests.mgr.SendRequest(IPC_CMDS_EX::GetLiveComment, "{}", context);
  EXPECT_TRUE(requests.Reply(0, code, data, error));
  return out;
}

// A non-object array element still yields a default row; a root array or a non-array msgs reads as
// success with no rows; unparseable data fails with code 1 and the raw data as error text; a
// nonzero host code passes code and error through.
TEST(LiveCommentReplies, ListReaderTable) {
  struct Case {
    const char* name;
    int code;
    std::string data;
    std::string error;
    bool success;
    size_t rows;
    int error_code;
    std::string error_text;
  };
  const std::vector<Case> cases = {
      {"one number", 0, R"({"msgs":[1]})", "", true, 1, 0, ""},
      {"empty object", 0, "{}", "", true, 0, 0, ""},
      {"root array", 0, "[1,2]", "", true, 0, 0, ""},
      {"msgs not an array", 0, R"({"msgs":{"mid":"1"}})", "", true, 0, 0, ""},
      {"two comments", 0, R"({"msgs":[{"mid":"1","display_name":"a","msg":"x"},{"mid":"2","type":"7"}]})", "", true,
       2, 0, ""},
      {"not JSON", 0, "not json{", "", false, 0, 1, "not json{"},
      {"host error", 3, "", "e", false, 0, 3, "e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ListOutcome out = RunList(c.code, c.data, c.error);
    EXPECT_EQ(out.success, c.success);
    EXPECT_EQ(out.msgs.size(), c.rows);
    EXPECT_EQ(out.error.code, c.error_code);
    EXPECT_EQ(out.error.error, c.error_text);
  }
  // Even a bare number in msgs gives a row, and every field of that row keeps its default.
  const ListOutcome one = RunList(0, R"({"msgs":[1]})", "");
  ASSERT_EQ(one.msgs.size(), 1u);
  const SetGotNewConvMsgData& d = one.msgs[0];
  EXPECT_TRUE(d.mid.empty() && d.server_mid.empty() && d.cid.empty() && d.display_name.empty() && d.msg.empty());
  EXPECT_EQ(d.type, 0);
  EXPECT_FALSE(d.attention);
  // The second element gives type as the string "7", which does not convert to 7.
  const ListOutcome two =
      RunList(0, R"({"msgs":[{"mid":"1","display_name":"a","msg":"x","attention":true},{"mid":"2","type":"7"}]})", "");
  ASSERT_EQ(two.msgs.size(), 2u);
  EXPECT_EQ(two.msgs[0].mid, "1");
  EXPECT_EQ(two.msgs[0].display_name, "a");
  EXPECT_TRUE(two.msgs[0].attention);
  EXPECT_EQ(two.msgs[1].type, 0);  // a string type reads as 0
}

// A comment_id sent as a JSON number leaves the field empty while the call still succeeds; data
// that is not JSON fails with code 1 and carries the raw text as the error.
TEST(LiveCommentReplies, SendAndQRCodeReaders) {
  struct Case {
    std::string data;
    bool success;
    std::string id;
    std::string name;
  };
  const std::vector<Case> cases = {
      {R"({"comment_id":"9001","display_name":"Anchor"})", true, "9001", "Anchor"},
      {R"({"comment_id":9001,"display_name":"Anchor"})", true, "", "Anchor"},
      {"{}", true, "", ""},
      {"<html>", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    bool ok = false;
    ErrorResult err;
    SendLiveCommentResponse got;
    // Built directly and driven through OnResponse with the bare data, this context skips the
    // manager and its envelope.
    IpcRequestContextImpl<SendLiveCommentResponse> context(
        [&](const SendLiveCommentResponse& r) {
          ok = true;
          got = r;
        },
        [&](const ErrorResult& e) { err = e; });
    context.OnResponse(c.data);
    EXPECT_EQ(ok, c.success);
    EXPECT_EQ(got.comment_id, c.id);
    EXPECT_EQ(got.display_name, c.name);
    if (!c.success) {
      EXPECT_EQ(err.code, 1);
      EXPECT_EQ(err.error, c.data);
    }
  }
  // The same record is reused across all three calls; after the wrong-typed path it stays empty,
  // and its contents after the failing "x" are not checked.
  EncodeQRCodeResponse qr;
  EXPECT_TRUE(live_comment::ReadReply(R"({"qrcode_file_path":5})", &qr));
  EXPECT_TRUE(qr.qrcode_file_path.empty());
  EXPECT_TRUE(live_comment::ReadReply(R"({"qrcode_file_path":"/tmp/q.png"})", &qr));
  EXPECT_EQ(qr.qrcode_file_path, "/tmp/q.png");
  EXPECT_FALSE(live_comment::ReadReply("x", &qr));
}

TEST(LiveCommentReplies, CommentIdsAndFinishCounts) {
  // Accepted text is an optional '-' then digits that fit in int64; 9223372036854775808 is one
  // past INT64_MAX and is rejected, as are '+', spaces, fractions, trailing letters and empty
  // text.
  const std::vector<std::pair<std::string, std::optional<int64_t>>> ids = {
      {"9001", 9001},
      {"-12", -12},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"+12", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& [text, want] : ids) {
    SCOPED_TRACE(text);
    // The sentinel 777 shows that the output is written only on success and left alone on
    // rejection.
    int64_t id = 777;
    EXPECT_EQ(live_comment::ParseCommentId(text, &id), want.has_value());
    EXPECT_EQ(id, want.value_or(777));
  }

  struct Counts {
    std::string json;
    int pv, uv, likes;
  };
  // A field of the wrong type or outside int reads as 0: the string "12", 5.5, 99999999999 (above
  // 2147483647), null and true; -1 is kept; text that is empty or not JSON gives all zeros.
  const std::vector<Counts> counts = {
      {R"({"pv":12,"uv":5,"likes_count":3})", 12, 5, 3},
      {"{}", 0, 0, 0},
      {"not json", 0, 0, 0},
      {"", 0, 0, 0},
      {R"({"pv":"12","uv":5.5,"likes_count":99999999999})", 0, 0, 0},
      {R"({"pv":null,"uv":-1,"likes_count":true})", 0, -1, 0},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.json);
    const auto got = live_comment::ReadFinishCounts(c.json);
    EXPECT_EQ(got.pv, c.pv);
    EXPECT_EQ(got.uv, c.uv);
    EXPECT_EQ(got.likes, c.likes);
  }
}

// ---- scan code ------------------------------------------------------------

TEST(ScanCode, UrlEncodeTableUnderAnyLocale) {
  // Letters and digits are kept, a space becomes '+', and every other byte, -._~ included, becomes
  // '%' with two uppercase hex digits; each byte is encoded separately, so the two UTF-8 bytes of
  // é give %C3%A9.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"A b&c", "A+b%26c"},
      {"://", "%3A%2F%2F"},
      {"-._~", "%2D%2E%5F%7E"},
      {"\xC3\xA9", "%C3%A9"},
      {"az09AZ", "az09AZ"},
      {"", ""},
  };
  // The empty name selects the locale from the environment; every locale must give the same table.
  for (const char* locale : {"C", "C.UTF-8", ""}) {
    std::setlocale(LC_ALL, locale);
    for (const auto& [in, out] : table)
      EXPECT_EQ(scan_code::UrlEncode(in), out) << in << " under '" << locale << "'";
  }
  // Restores the C locale so later tests do not inherit the last one set.
  std::setlocale(LC_ALL, "C");
  // The push address and the title are both URL-encoded into the page query, and an empty title
  // still leaves "title=".
  EXPECT_EQ(scan_code::PageUrl("rtmp://h/a/k", ""),
            scan_code::PageBase() + "/page/live_stream?pushUrl=rtmp%3A%2F%2Fh%2Fa%2Fk&title=");
  EXPECT_EQ(scan_code::PageBase().rfind("https://", 0), 0u);
}

// Folders of one test: $TMPDIR points into `root`, the runtime folder is
// unset, and "other" lies outside both.
class QrFiles : public ::testing::Test {
 protected:
  // Points TMPDIR at tmp and unsets the runtime folder, so tmp is the only folder counted as
  // allowed; ClearLog lets each test check its own warnings.
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    tmp = root.path() + "/tmp";
    other = root.path() + "/other";
    ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(other));
    if (const char* v = std::getenv("TMPDIR"))
      oldTmp = v;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"))
      oldRuntime = v;
    setenv("TMPDIR", tmp.toLocal8Bit().constData(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    ClearLog();
  }
  // The runtime folder is restored only if it had a value, and the request manager is reset so no
  // later window reaches a RecordingRequests that has been destroyed.
  void TearDown() override {
    if (oldTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", oldTmp.c_str(), 1);
    if (!oldRuntime.empty())
      setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    ScanCodeWindow::SetRequestMgrForTesting(nullptr);
  }
  // Writes a 40x40 black PNG with a white diagonal; EXPECT rather than ASSERT lets the test go on
  // if saving fails.
  static std::string Png(const QString& path) {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int i = 0; i < 40; i += 2)
      image.setPixel(i, i, qRgb(255, 255, 255));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path.toStdString();
  }
  // lstat looks at the link itself, so a symbolic link counts as present even when its target does
  // not.
  static bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }

  QTemporaryDir root;
  QString tmp, other;
  std::string oldTmp, oldRuntime;
};

TEST_F(QrFiles, OnlyOurOwnImagesInTheTemporaryFolderAreDeleted) {
  const std::string png = Png(tmp + "/qr.png");
  const std::string outside = Png(other + "/qr.png");
  const std::string target = Png(other + "/victim.png");
  const std::string link = (tmp + "/link.png").toStdString();
  // The link lies in the allowed folder but points to a file outside it.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string text = (tmp + "/notes.txt").toStdString();
  QFile f(QString::fromStdString(text));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not an image");
  f.close();
  const std::string dir = (tmp + "/folder").toStdString();
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
  // This path sits textually under tmp but leads to other, and it is reported as outside, so the
  // folder check works on the resolved path.
  const std::string dotdot = (tmp + "/../other/qr.png").toStdString();

  struct Case {
    std::string path;
    bool image;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {link, true, "symbolic link"},
      {outside, true, "outside the temporary and runtime folders"},
      {dotdot, true, "outside the temporary and runtime folders"},
      {text, false, "not an image"},
      {dir, false, "not a regular file"},
      {"", false, "no file named"},
      {(tmp + "/missing.png").toStdString(), false, "file not found"},
  };
  // Each kept case must give its reason, refuse disposal and log that same reason in the warning.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(scan_code::KeepReason(c.path, c.image), c.reason);
    EXPECT_FALSE(scan_code::DisposeQrFile(c.path, c.image));
    EXPECT_TRUE(Logged(LOG_WARNING, "QR code file kept (" + c.reason + ")"));
  }
  // None of the refused files, nor the link's target, were removed.
  EXPECT_TRUE(Exists(link) && Exists(target) && Exists(outside) && Exists(text));
  // An empty reason means the file may go; DisposeQrFile then returns true and removes it.
  EXPECT_EQ(scan_code::KeepReason(png, true), "");
  EXPECT_TRUE(scan_code::DisposeQrFile(png, true));
  EXPECT_FALSE(Exists(png));
}

TEST_F(QrFiles, RuntimeFolderCountsAsOurs) {
  // With the runtime folder set to other, a file there becomes deletable even though TMPDIR still
  // points at tmp.
  setenv("XDG_RUNTIME_DIR", other.toLocal8Bit().constData(), 1);
  const std::string png = Png(other + "/qr.png");
  EXPECT_TRUE(scan_code::DisposeQrFile(png, true));
  EXPECT_FALSE(Exists(png));
}

TEST_F(QrFiles, WindowSendsTheRequestShowsTheCodeAndDeletesTheFile) {
  RecordingRequests requests;
  ScanCodeWindow::SetRequestMgrForTesting(&requests.mgr);
  ScanCodeWindow window(nullptr);
  // The title set before SetStreamAddress is the one that goes into the request, which is posted
  // when the address is set.
  window.SetTitle("A b&c");
  window.SetStreamAddress("rtmp://h:1935/live/KEY-1");
  window.SetTitle("later");  // does not change what was sent
  // ':' in the host and port becomes %3A and '-' in the key becomes %2D, following the encoding
  // table above.
  const std::string url = scan_code::PageBase() +
                          "/page/live_stream?pushUrl=rtmp%3A%2F%2Fh%3A1935%2Flive%2FKEY%2D1&title=A+b%26c";
  EXPECT_EQ(window.PageUrl(), url);
  ASSERT_EQ(requests.posted.size(), 1u);
  EXPECT_EQ(requests.posted[0].cmd, 815);
  EXPECT_EQ(requests.posted[0].text,
            IpcRequestMgr::WriteRequestEnvelope(0, "{\"text\":\"" + url + "\",\"width\":160}"));
  // The host link's log masking hides the encoded push address.
  const std::string masked = SecretMask::MessageText(requests.posted[0].text);
  EXPECT_EQ(masked.find("KEY"), std::string::npos) << masked;
  EXPECT_NE(masked.find("title=A+b%26c"), std::string::npos) << masked;

  // The frame's close button starts hidden in this window.
  EXPECT_FALSE(window.findChild<QPushButton*>("closeBtn")->isVisibleTo(&window));
  const std::string png = Png(tmp + "/qr.png");
  // The 40x40 file is shown at 160x160, the width requested, and is deleted once it has been read.
  ASSERT_TRUE(requests.Reply(0, 0, "{\"qrcode_file_path\":\"" + png + "\"}"));
  const QPixmap shown = window.QRCodeLabel()->pixmap(Qt::ReturnByValue);
  EXPECT_EQ(shown.size(), QSize(160, 160));
  EXPECT_EQ(window.QRCodeLabel()->size(), QSize(160, 160));
  EXPECT_FALSE(Exists(png));
}

TEST_F(QrFiles, FailuresShowNothingAndLateRepliesStillDispose) {
  RecordingRequests requests;
  ScanCodeWindow::SetRequestMgrForTesting(&requests.mgr);
  {
    // Sequence ids count across calls: SetStreamAddress sends 0 and each ShowQRCode sends the
    // next, so the replies below answer 0 to 3 in order.
    ScanCodeWindow window(nullptr);
    window.SetStreamAddress("rtmp://h/live/k");
    // Data that cannot be read logs the raw text after "get qrcode failed, " and leaves the label
    // without a pixmap.
    ASSERT_TRUE(requests.Reply(0, 0, "garbage"));
    EXPECT_TRUE(Logged(LOG_WARNING, "get qrcode failed, garbage"));
    EXPECT_TRUE(window.QRCodeLabel()->pixmap(Qt::ReturnByValue).isNull());
    window.ShowQRCode();
    // A host error code logs the error text instead of the data.
    ASSERT_TRUE(requests.Reply(1, 5, "", "busy"));
    EXPECT_TRUE(Logged(LOG_WARNING, "get qrcode failed, busy"));
    // A reply naming a file outside the allowed folders shows it but keeps it.
    const std::string outside = Png(other + "/keep.png");
    window.ShowQRCode();
    ASSERT_TRUE(requests.Reply(2, 0, "{\"qrcode_file_path\":\"" + outside + "\"}"));
    EXPECT_FALSE(window.QRCodeLabel()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(Exists(outside));
    EXPECT_TRUE(Logged(LOG_WARNING, "QR code file kept (outside the temporary and runtime folders)"));
    // This request, id 3, is answered only after the window has been destroyed at the end of the
    // block.
    window.ShowQRCode();
  }
  // The dialog is gone: the reply touches nothing and the file still goes.
  const std::string png = Png(tmp + "/late.png");
  // The late reply still succeeds and the file is still removed.
  ASSERT_TRUE(requests.Reply(3, 0, "{\"qrcode_file_path\":\"" + png + "\"}"));
  EXPECT_FALSE(Exists(png));
}

// ---- the dialog frame -----------------------------------------------------

class CountingDialog : public PropertiesDialog {
 public:
  // The overrides count calls and do nothing else, so any closing would have to come from the
  // frame itself.
  void OnOKButtonClick() override { ++ok; }
  void OnCancelButtonClick() override { ++cancel; }
  int ok = 0;
  int cancel = 0;
};

TEST(PropertiesDialogFrame, ButtonsLeadToTheHooksAndCloseNothing) {
  CountingDialog dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* okBtn = dialog.findChild<QPushButton*>("okBtn");
  auto* cancelBtn = dialog.findChild<QPushButton*>("cancelBtn");
  auto* closeMac = dialog.findChild<QPushButton*>("pushbt_main_close_mac");
  auto* closeBtn = dialog.findChild<QPushButton*>("closeBtn");
  ASSERT_TRUE(okBtn && cancelBtn && closeMac && closeBtn);
  EXPECT_FALSE(closeBtn->isVisible());
  // The fixed size and button geometries are checked right after the window is first exposed.
  EXPECT_EQ(dialog.size(), QSize(580, 545));
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(okBtn->geometry(), QRect(498, 8, 60, 28));
  EXPECT_EQ(cancelBtn->geometry(), QRect(430, 9, 60, 28));
  EXPECT_EQ(dialog.findChild<QCheckBox*>("checkBox")->geometry(), QRect(20, 16, 120, 20));

  QTest::mouseClick(okBtn, Qt::LeftButton);
  EXPECT_EQ(dialog.ok, 1);
  EXPECT_EQ(dialog.cancel, 0);
  QTest::mouseClick(cancelBtn, Qt::LeftButton);
  EXPECT_EQ(dialog.cancel, 1);
  QTest::mouseClick(closeMac, Qt::LeftButton);
  EXPECT_EQ(dialog.cancel, 2);
  // click() emits clicked even on a hidden button.
  closeBtn->click();  // hidden, but its slot still leads to the hook
  EXPECT_EQ(dialog.cancel, 3);
  EXPECT_EQ(dialog.ok, 1);
  // No button closes the dialog; closing is left to the hooks.
  EXPECT_TRUE(dialog.isVisible());

  // The base class's own hooks close nothing either, and result() stays 0.
  PropertiesDialog base;
  base.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&base));
  for (const char* name : {"okBtn", "cancelBtn", "pushbt_main_close_mac", "closeBtn"})
    base.findChild<QPushButton*>(name)->click();
  EXPECT_TRUE(base.isVisible());
  EXPECT_EQ(base.result(), 0);
}

// ---- stream address and finish --------------------------------------------

TEST(StreamAddress, CopyTakesTheWholeAddressAndReusesOneToast) {
  StreamAddressWindow window(nullptr);
  const QString address = QStringLiteral("rtmp://push.example/live/key?a=1");
  window.SetStreamAddress(address);
  auto* form = window.Form();
  // The cursor is at 0 after setting the text, so the field shows the start of the address.
  EXPECT_EQ(form->editAddress->cursorPosition(), 0);
  EXPECT_TRUE(form->editAddress->isReadOnly());
  EXPECT_FALSE(form->closeBtn->isVisibleTo(&window));
  window.move(200, 150);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // A partial selection is made first to show that copying takes the whole address anyway.
  form->editAddress->setSelection(3, 5);
  // The clipboard starts at "old" so the wait below can tell when the copy has landed.
  QApplication::clipboard()->setText(QStringLiteral("old"));
  QTest::mouseClick(form->okBtn, Qt::LeftButton);
  ASSERT_TRUE(RunLoopUntil([&] { return QApplication::clipboard()->text() == address; }));
  HoverToastWidget* first = window.Toast();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  const QRect g = window.geometry();
  // The toast is centred horizontally over the window and 25 px below its top; for a 400-wide
  // window and a 100-wide toast, x is g.x() + 150.
  EXPECT_EQ(first->pos(), QPoint(g.x() + (g.width() - first->width()) / 2, g.y() + 25));
  QTest::mouseClick(form->okBtn, Qt::LeftButton);
  // A second click reuses the same toast rather than adding another child.
  EXPECT_EQ(window.Toast(), first);
  EXPECT_EQ(window.findChildren<HoverToastWidget*>().size(), 1);
  EXPECT_EQ(first->pos(), QPoint(g.x() + (g.width() - first->width()) / 2, g.y() + 25));
  EXPECT_TRUE(window.isVisible());
  // Cancel hides the window and sets the result to Rejected.
  QTest::mouseClick(form->cancelBtn, Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Rejected);
}

TEST(FinishInfo, ShowsTheThreeCountsOnlyAtHeight305) {
  struct Case {
    std::string json;
    QString pv, uv, likes;
  };
  const std::vector<Case> cases = {
      {R"({"pv":12,"uv":5,"likes_count":3})", "12", "5", "3"},
      {"{}", "0", "0", "0"},
      {"not json", "0", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    FinishInfoWindow window(nullptr);
    const auto counts = live_comment::ReadFinishCounts(c.json);
    // The title holds markup so the label's plain-text format can be checked.
    window.SetLiveInfo("<b>Q&A</b>", counts.pv, counts.uv, counts.likes);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* f = window.Form();
    EXPECT_EQ(f->labelPv->text(), c.pv);
    EXPECT_EQ(f->labelUv->text(), c.uv);
    EXPECT_EQ(f->labelLikes->text(), c.likes);
    EXPECT_EQ(f->labelLiveTitle->text(), QStringLiteral("<b>Q&A</b>"));
    // In plain-text format the tags are shown literally instead of being rendered.
    EXPECT_EQ(f->labelLiveTitle->textFormat(), Qt::PlainText);
    EXPECT_EQ(window.size(), QSize(528, 305));
    // Duration, share, detail, replay tip and the divider line are all hidden; only the counts,
    // the title and Done remain.
    for (QWidget* w : std::initializer_list<QWidget*>{f->labelDuration, f->labelDurationDesc, f->widget_2,
                                                       f->btnShare, f->btnDetail, f->labelSaveReplayTips, f->line})
      EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_TRUE(f->btnDone->isVisible());
    // The built-program test clicks the Done button at this fixed place.
    EXPECT_EQ(f->btnDone->mapTo(&window, QPoint(30, 14)), QPoint(478, 279));
    // The count labels use negative letter spacing of -6.
    EXPECT_EQ(f->labelPv->font().letterSpacing(), -6);
    QTest::mouseClick(f->btnDone, Qt::LeftButton);
    // Done closes the window with Accepted.
    EXPECT_EQ(window.result(), QDialog::Accepted);
  }
}

}  // namespace
