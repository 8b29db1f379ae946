// The HTTP helper against local HTTP and HTTPS servers started by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <QProcess>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <obs/util/base.h>

#include "CHttpUtil.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "http_util.h"
#include "log_capture.h"

namespace {

// Runs the Python test server from PELLUM_SOURCE_DIR and reads its first stdout line, "port N", to
// learn the port. Extra arguments pass through, such as --cert and --key. port() stays 0 if the
// process does not start within 5 s or print within 10 s, which the tests catch with ASSERT_GT.
class LocalServer {
 public:
  explicit LocalServer(const QStringList& extra = {}) {
    const QString script = QString::fromUtf8(std::getenv("PELLUM_SOURCE_DIR")) + "/tests/support/http_test_server.py";
    process_.start("/usr/bin/python3", QStringList{script} + extra);
    if (process_.waitForStarted(5000) && process_.waitForReadyRead(10000)) {
      const QString line = QString::fromUtf8(process_.readLine()).trimmed();
      if (line.startsWith("port "))
        port_ = line.mid(5).toInt();
    }
  }
  // Kills the server and waits up to 5 s, so no server process outlives the test.
  ~LocalServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  int port() const { return port_; }

 private:
  QProcess process_;
  int port_ = 0;
};

// Writes a self-signed RSA certificate and key, <name>.pem and <name>.key, into dir with the given
// subjectAltName. Returns false if openssl exits nonzero.
bool MakeCert(const QString& dir, const QString& name, const QString& san) {
  return QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                       "/CN=" + name, "-addext", "subjectAltName=" + san, "-keyout",
                                       dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem"}) == 0;
}

class HttpTest : public ::testing::Test {
 protected:
  // curl's global init runs once per suite, before any handle is made.
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }
  // The CA bundle and body cap are class-level settings shared by every CHttpUtil, so each test
  // starts from an empty bundle and a 128 MiB cap.
  void SetUp() override {
    hostlink_test::InstallLogCapture();
    hostlink_test::ClearLog();
    CHttpUtil::SetCaBundle("");
    CHttpUtil::SetMaxBodySize(128u * 1024u * 1024u);
  }
  void TearDown() override { CHttpUtil::SetCaBundle(""); }
  std::string Url(const LocalServer& s, const char* path, const char* scheme = "http") {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(s.port()) + path;
  }
};

}  // namespace

// A 404 returns false and leaves the caller's body untouched. A redirect is followed to the final
// body, and an empty 200 returns true with an empty body.
TEST_F(HttpTest, PlainHttpAnswers) {
  LocalServer server;
  ASSERT_GT(server.port(), 0);
  struct Case {
    const char* path;
    bool ok;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/ok", true, "hello"},
      {"/missing", false, "untouched"},
      {"/redirect", true, "hello"},
      {"/empty", true, ""},
  };
  for (const auto& c : cases) {
    std::string body = "untouched";
    EXPECT_EQ(http_util::HttpGet(Url(server, c.path), &body), c.ok) << c.path;
    EXPECT_EQ(body, c.body) << c.path;
  }
  EXPECT_TRUE(hostlink_test::LogLines().empty()) << "404 and redirects log nothing";
}

// A redirect loop fails with CURLE_TOO_MANY_REDIRECTS, which the helper logs with curl's error
// number.
TEST_F(HttpTest, RedirectLoopsAreCut) {
  LocalServer server;
  std::string body;
  EXPECT_FALSE(http_util::HttpGet(Url(server, "/loop"), &body));
  EXPECT_TRUE(hostlink_test::LogContains("http_util: CurlPerform failed! err_code:" +
                                          std::to_string(CURLE_TOO_MANY_REDIRECTS)));
}

// /big sends 3 MiB. Under a 1 MiB cap the request fails and the body is left as it was; under an 8
// MiB cap it succeeds.
TEST_F(HttpTest, BodiesAboveTheCapFail) {
  LocalServer server;
  CHttpUtil::SetMaxBodySize(1024 * 1024);
  std::string body = "untouched";
  EXPECT_FALSE(http_util::HttpGet(Url(server, "/big"), &body));
  EXPECT_EQ(body, "untouched");
  CHttpUtil::SetMaxBodySize(8 * 1024 * 1024);
  EXPECT_TRUE(http_util::HttpGet(Url(server, "/big"), &body));
  EXPECT_EQ(body.size(), 3u * 1024u * 1024u);
}

TEST_F(HttpTest, StalledServerTimesOut) {
  LocalServer server;
  CHttpUtil http;
  ASSERT_TRUE(http.Init());
  ASSERT_TRUE(http.SetTimeout(1));  // the helper's own limit is 10 s
  std::string body;
  // The server answers after 30 s: a request without a time-out succeeds.
  EXPECT_FALSE(http.Get(Url(server, "/stall").c_str(), &body));
  EXPECT_TRUE(hostlink_test::LogContains("http_util: CurlPerform failed! err_code:" +
                                          std::to_string(CURLE_OPERATION_TIMEDOUT)));
  // Which limit fired, by curl's own account ("Operation timed out after
  // N milliseconds ..."): the one set here, not the helper's 10 s.
  const std::string error = http.ErrorMsg();
  // Reads the millisecond count after the 16-character marker. A value from 1000 up to 9999 shows
  // that the 1 s limit fired.
  const size_t after = error.find("timed out after ");
  ASSERT_NE(after, std::string::npos) << error;
  const long ms = std::stol(error.substr(after + 16));
  EXPECT_GE(ms, 1000) << error;
  EXPECT_LT(ms, 10000) << error;
}

// /headers answers with the X-Test value it received, so "yes" proves the header went out. The
// getters report the last response.
TEST_F(HttpTest, HeadersAndExtraLines) {
  LocalServer server;
  CHttpUtil http;
  ASSERT_TRUE(http.Init());
  http.SetHttpExtraHeader({"X-Test: yes"});
  std::string body;
  ASSERT_TRUE(http.Get(Url(server, "/headers").c_str(), &body));
  EXPECT_EQ(body, "yes");
  EXPECT_EQ(http.GetContentType(), "text/plain\r\n") << "the line end stays part of the value";
  EXPECT_EQ(http.GetContentLength(), 3);
  EXPECT_EQ(http.GetHttpResponseCode(), 200);
  ASSERT_TRUE(http.Get(Url(server, "/headers").c_str(), &body));
  EXPECT_EQ(body, "") << "extra lines go with one request only";
  std::string encoded;
  // UrlEncode takes an explicit length; a space becomes %20 and & becomes %26.
  EXPECT_TRUE(http.UrlEncode("a b&c", 5, &encoded));
  EXPECT_EQ(encoded, "a%20b%26c");
}

// A download counts only for a 200 with a non-empty body; the empty and 404 responses both return
// false.
TEST_F(HttpTest, DownloadToFile) {
  LocalServer server;
  QTemporaryDir dir;
  const base::FilePath ok(dir.path().toStdString() + "/ok.txt");
  const base::FilePath empty(dir.path().toStdString() + "/empty.txt");
  EXPECT_TRUE(http_util::DownloadToFile(Url(server, "/ok"), ok));
  std::string content;
  ASSERT_TRUE(base::ReadFileToString(ok, &content));
  EXPECT_EQ(content, "hello");
  EXPECT_FALSE(http_util::DownloadToFile(Url(server, "/empty"), empty));
  EXPECT_FALSE(http_util::DownloadToFile(Url(server, "/missing"), empty));
}

TEST_F(HttpTest, HttpsVerifiesPeerAndHostName) {
  QTemporaryDir dir;
  ASSERT_TRUE(MakeCert(dir.path(), "local", "IP:127.0.0.1,DNS:localhost"));
  ASSERT_TRUE(MakeCert(dir.path(), "other", "DNS:other.invalid"));
  LocalServer good({"--cert", dir.path() + "/local.pem", "--key", dir.path() + "/local.key"});
  LocalServer wrong_name({"--cert", dir.path() + "/other.pem", "--key", dir.path() + "/other.key"});
  ASSERT_GT(good.port(), 0);
  ASSERT_GT(wrong_name.port(), 0);

  std::string body;
  EXPECT_FALSE(http_util::HttpGet(Url(good, "/ok", "https"), &body)) << "untrusted self-signed certificate";
  EXPECT_TRUE(hostlink_test::LogContains("http_util: CurlPerform failed!"));

  CHttpUtil::SetCaBundle((dir.path() + "/local.pem").toStdString());
  EXPECT_TRUE(http_util::HttpGet(Url(good, "/ok", "https"), &body));
  EXPECT_EQ(body, "hello");
  EXPECT_TRUE(http_util::HttpGet(Url(good, "/redirect", "https"), &body));

  CHttpUtil::SetCaBundle((dir.path() + "/other.pem").toStdString());
  body.clear();
  EXPECT_FALSE(http_util::HttpGet(Url(wrong_name, "/ok", "https"), &body)) << "certificate for another name";
  EXPECT_TRUE(body.empty());
}
