// The shared test main reports skips: every skipped case is listed with its
// reason; a program whose every case skipped ends with its own exit code,
// which CTest turns into "Skipped"; under CI=true a skip without an accepted
// reason fails. Nothing a program prints makes CTest call it skipped.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct ChildRun {
  int exitCode = -1;
  std::string output;
};

// A child's output as this test prints it: every line indented, so none of
// its own skip lines can pass for this program's (scripts/test lists lines
// that start with the skip word).
std::string Quoted(const std::string& output) {
  std::string quoted;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    quoted += "  | " + output.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return quoted;
}

// The environment of a child: CI as asked, and no sanitizer options from
// outside (the leak check runs with its defaults).
QProcessEnvironment ChildEnvironment(bool ci) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"CI", "ASAN_OPTIONS", "LSAN_OPTIONS"}) env.remove(name);
  if (ci) env.insert("CI", "true");
  return env;
}

ChildRun RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  ChildRun run;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    run.output = "(did not finish)\n";
  } else if (process.exitStatus() == QProcess::NormalExit) {
    run.exitCode = process.exitCode();
  }
  run.output += process.readAll().toStdString();
  return run;
}

ChildRun RunSample(const std::string& filter, bool ci) {
  return RunProgram(HARNESS_SKIP_SAMPLE, {QString::fromStdString("--gtest_filter=" + filter)}, ChildEnvironment(ci),
                    30000);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string BuildDir() {
  const char* build = std::getenv("PELLUM_BUILD_DIR");
  return build ? build : "";
}

// CTest's own description of this build's tests (ctest --show-only=json-v1).
QJsonArray BuildTests(const QStringList& extra) {
  const ChildRun run = RunProgram("ctest", QStringList{"--test-dir", QString::fromStdString(BuildDir()), "--show-only=json-v1"} + extra,
                             QProcessEnvironment::systemEnvironment(), 60000);
  const size_t json = run.output.find('{');
  if (json == std::string::npos) return {};
  return QJsonDocument::fromJson(QByteArray::fromStdString(run.output.substr(json))).object().value("tests").toArray();
}

// The properties of one test, each value as CMake writes it (lists joined by ';').
std::map<QString, QString> Properties(const QJsonObject& test) {
  std::map<QString, QString> properties;
  for (const QJsonValue& p : test.value("properties").toArray()) {
    const QJsonObject property = p.toObject();
    const QJsonValue value = property.value("value");
    QString text;
    if (value.isArray()) {
      QStringList parts;
      for (const QJsonValue& part : value.toArray()) parts << part.toVariant().toString();
      text = parts.join(';');
    } else if (value.isBool()) {
      text = value.toBool() ? "ON" : "OFF";
    } else {
      text = value.toVariant().toString();
    }
    properties[property.value("name").toString()] = text;
  }
  return properties;
}

// A CMake string argument.
std::string CMakeQuoted(const QString& text) {
  std::string quoted = "\"";
  for (const char c : text.toStdString()) {
    if (c == '"' || c == '\\' || c == '$') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

TEST(SkipReport, SkipsAreListedAndFailUnderCiUnlessAccepted) {
  const int skipped = PELLUM_ALL_SKIPPED_EXIT_CODE;
  struct Case {
    const char* filter;
    bool ci;
    int exitCode;        // the all-skipped code is how CTest learns of a skip
    const char* listed;  // a PELLUM-SKIP line that must be there ("" for none)
    bool refusedUnderCi;
  } cases[] = {
      {"Sample.Passes", false, 0, "", false},
      {"Sample.Passes", true, 0, "", false},
      {"Sample.SkipsForNoAcceptedReason", false, skipped,
       "PELLUM-SKIP Sample.SkipsForNoAcceptedReason: pulseaudio could not be started", false},
      {"Sample.SkipsForNoAcceptedReason", true, 1,
       "PELLUM-SKIP Sample.SkipsForNoAcceptedReason: pulseaudio could not be started", true},
      {"Sample.SkipsWithoutPrivilege", true, skipped, "PELLUM-SKIP Sample.SkipsWithoutPrivilege: needs privilege: root",
       false},
      {"Sample.SkipsInASanitizerBuild", true, skipped,
       "PELLUM-SKIP Sample.SkipsInASanitizerBuild: sanitizer build: ", false},
      // One case passed: the program passes, and the skip is still listed.
      {"Sample.Passes:Sample.SkipsForNoAcceptedReason", false, 0, "PELLUM-SKIP Sample.SkipsForNoAcceptedReason", false},
      // A failure is never turned into a skip.
      {"Sample.Fails:Sample.SkipsWithoutPrivilege", false, 1, "PELLUM-SKIP Sample.SkipsWithoutPrivilege", false},
      {"Sample.PrintsSkipWordsAndFails", false, 1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + (c.ci ? " with CI=true" : " without CI"));
    const ChildRun run = RunSample(c.filter, c.ci);
    const std::string shown = Quoted(run.output);
    EXPECT_EQ(c.exitCode, run.exitCode) << shown;
    if (*c.listed) EXPECT_TRUE(Has(run.output, c.listed)) << shown;
    if (!*c.listed) EXPECT_FALSE(Has(run.output, "PELLUM-SKIP ")) << shown;
    EXPECT_EQ(c.refusedUnderCi, Has(run.output, "[not accepted under CI]")) << shown;
  }
}

// CTest itself judges sample programs registered with the properties this
// build gives every test program: a skip only by the exit code, never by the
// output, and not when the leak check fails after the cases ran.
TEST(SkipReport, CtestReportsAFailureAfterSkipWordsOrAFailedLeakCheckAsFailed) {
  const QJsonArray registered = BuildTests({"-R", "^harness_skip_test$"});
  ASSERT_EQ(1, registered.size());
  const std::map<QString, QString> properties = Properties(registered.at(0).toObject());
  ASSERT_EQ(1u, properties.count("SKIP_RETURN_CODE"));
  EXPECT_EQ(QString::number(PELLUM_ALL_SKIPPED_EXIT_CODE), properties.at("SKIP_RETURN_CODE"));

  struct Case {
    const char* name;
    const char* program;
    const char* filter;
    const char* outcome;  // as CTest prints it
  };
  std::vector<Case> cases = {
      {"passes", HARNESS_SKIP_SAMPLE, "Sample.Passes", "Passed"},
      {"all_skipped", HARNESS_SKIP_SAMPLE, "Sample.SkipsWithoutPrivilege", "Skipped"},
      {"fails", HARNESS_SKIP_SAMPLE, "Sample.Fails", "Failed"},
      {"fails_after_skip_words", HARNESS_SKIP_SAMPLE, "Sample.PrintsSkipWordsAndFails", "Failed"},
  };
#ifndef PELLUM_TSAN_BUILD  // ThreadSanitizer has no leak check
  cases.push_back({"skipped_without_leak", HARNESS_SKIP_LEAK_SAMPLE, "LeakSample.Skips", "Skipped"});
  cases.push_back({"leak_after_skip", HARNESS_SKIP_LEAK_SAMPLE, "LeakSample.*", "Failed"});
#endif

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    std::ofstream file(dir.filePath("CTestTestfile.cmake").toStdString());
    for (const Case& c : cases) {
      file << "add_test(" << c.name << " " << CMakeQuoted(c.program) << " "
           << CMakeQuoted(QString("--gtest_filter=") + c.filter) << ")\n";
      for (const char* name :
           {"SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION", "PASS_REGULAR_EXPRESSION", "FAIL_REGULAR_EXPRESSION", "WILL_FAIL"})
        if (properties.count(name))
          file << "set_tests_properties(" << c.name << " PROPERTIES " << name << " " << CMakeQuoted(properties.at(name))
               << ")\n";
    }
  }
  const ChildRun run = RunProgram("ctest", {"--test-dir", dir.path(), "-j2"}, ChildEnvironment(false), 120000);
  const std::string shown = Quoted(run.output);
  EXPECT_NE(0, run.exitCode) << shown;
  std::map<std::string, std::string> outcome;
  const QRegularExpression line(R"(Test +#\d+: (\S+) \.*\s*(?:\*\*\*)?(\w+))");
  for (const QString& text : QString::fromStdString(run.output).split('\n')) {
    const QRegularExpressionMatch m = line.match(text);
    if (m.hasMatch()) outcome[m.captured(1).toStdString()] = m.captured(2).toStdString();
  }
  for (const Case& c : cases) EXPECT_EQ(c.outcome, outcome[c.name]) << c.name << "\n" << shown;
}

// Every test whose program holds the shared test main skips by its exit
// code (tests registered with add_test instead of pellum_add_gtest too),
// and no test is judged by a pattern in its output.
TEST(SkipReport, EveryTestProgramOfTheBuildSkipsByItsExitCode) {
  const std::string build = BuildDir();
  ASSERT_FALSE(build.empty());
  const QJsonArray tests = BuildTests({});
  ASSERT_GT(tests.size(), 10);
  std::map<std::string, bool> holdsTheMain;  // program -> holds the test main's skip report
  auto holds = [&](const std::string& program) {
    auto it = holdsTheMain.find(program);
    if (it != holdsTheMain.end()) return it->second;
    QFile file(QString::fromStdString(program));
    bool found = false;
    if (file.open(QIODevice::ReadOnly)) {
      const uchar* bytes = file.map(0, file.size());
      static const char kReport[] = "PELLUM-SKIP %s";
      found = bytes && memmem(bytes, size_t(file.size()), kReport, sizeof(kReport) - 1);
    }
    holdsTheMain[program] = found;
    return found;
  };
  int checked = 0;
  for (const QJsonValue& value : tests) {
    const QJsonObject test = value.toObject();
    const std::string name = test.value("name").toString().toStdString();
    const std::map<QString, QString> properties = Properties(test);
    EXPECT_EQ(0u, properties.count("SKIP_REGULAR_EXPRESSION")) << name;
    bool program = false;
    for (const QJsonValue& part : test.value("command").toArray()) {
      const std::string arg = part.toString().toStdString();
      if (arg.rfind(build + "/", 0) == 0 && QFileInfo(QString::fromStdString(arg)).isFile() && holds(arg)) program = true;
    }
    if (!program) continue;
    ++checked;
    EXPECT_EQ(QString::number(PELLUM_ALL_SKIPPED_EXIT_CODE).toStdString(),
              properties.count("SKIP_RETURN_CODE") ? properties.at("SKIP_RETURN_CODE").toStdString() : "(none)")
        << name;
  }
  EXPECT_GT(checked, 10);
}
