// The shared test main reports skips: every skipped case is listed with its
// reason; a program whose every case skipped prints the marker CTest turns
// into "Skipped"; under CI=true a skip without an accepted reason fails.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <cstdlib>
#include <string>

namespace {

struct SampleRun {
  int exitCode = -1;
  std::string output;
};

SampleRun RunSample(const std::string& filter, bool ci) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("CI");
  if (ci) env.insert("CI", "true");
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(HARNESS_SKIP_SAMPLE, {QString::fromStdString("--gtest_filter=" + filter)});
  SampleRun run;
  if (!process.waitForFinished(30000)) return run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.output = process.readAll().toStdString();
  return run;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(SkipReport, SkipsAreListedAndFailUnderCiUnlessAccepted) {
  struct Case {
    const char* filter;
    bool ci;
    int exitCode;
    bool allSkipped;     // the marker CTest reads
    const char* listed;  // a PELLUM-SKIP line that must be there ("" for none)
    bool refusedUnderCi;
  } cases[] = {
      {"Sample.Passes", false, 0, false, "", false},
      {"Sample.Passes", true, 0, false, "", false},
      {"Sample.SkipsForNoAcceptedReason", false, 0, true,
       "PELLUM-SKIP Sample.SkipsForNoAcceptedReason: pulseaudio could not be started", false},
      {"Sample.SkipsForNoAcceptedReason", true, 1, false,
       "PELLUM-SKIP Sample.SkipsForNoAcceptedReason: pulseaudio could not be started", true},
      {"Sample.SkipsWithoutPrivilege", true, 0, true, "PELLUM-SKIP Sample.SkipsWithoutPrivilege: needs privilege: root",
       false},
      {"Sample.SkipsInASanitizerBuild", true, 0, true, "PELLUM-SKIP Sample.SkipsInASanitizerBuild: sanitizer build: ",
       false},
      // One case passed: the program passes, and the skip is still listed.
      {"Sample.Passes:Sample.SkipsForNoAcceptedReason", false, 0, false, "PELLUM-SKIP Sample.SkipsForNoAcceptedReason",
       false},
      // A failure is never turned into a skip.
      {"Sample.Fails:Sample.SkipsWithoutPrivilege", false, 1, false, "PELLUM-SKIP Sample.SkipsWithoutPrivilege", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + (c.ci ? " with CI=true" : " without CI"));
    const SampleRun run = RunSample(c.filter, c.ci);
    EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
    EXPECT_EQ(c.allSkipped, Has(run.output, "PELLUM-ALL-SKIPPED")) << run.output;
    if (*c.listed) EXPECT_TRUE(Has(run.output, c.listed)) << run.output;
    if (!*c.listed) EXPECT_FALSE(Has(run.output, "PELLUM-SKIP ")) << run.output;
    EXPECT_EQ(c.refusedUnderCi, Has(run.output, "[not accepted under CI]")) << run.output;
  }
}

// Every program registered through pellum_add_gtest turns the marker into a
// CTest skip (read back from CTest's own description of this build's tests).
TEST(SkipReport, CtestTurnsTheMarkerIntoASkip) {
  const char* build = std::getenv("PELLUM_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  QProcess ctest;
  ctest.start("ctest", {"--test-dir", build, "--show-only=json-v1", "-R", "^harness_skip_test$"});
  ASSERT_TRUE(ctest.waitForFinished(30000));
  const std::string json = ctest.readAllStandardOutput().toStdString();
  EXPECT_TRUE(Has(json, "\"SKIP_REGULAR_EXPRESSION\"")) << json;
  EXPECT_TRUE(Has(json, "PELLUM-ALL-SKIPPED")) << json;
}
