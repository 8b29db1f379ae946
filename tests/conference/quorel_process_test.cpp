// The conference library in another process: a program linked against it,
// run with a script and a trace file, leaves JSON trace lines that can be
// read while it runs.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "studio_process.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(QuorelProcess, TraceIsReadableWhileTheProgramRuns) {
  // Without PELLUM_BUILD_DIR, the program is looked up under the current directory.
  const char* build = getenv("PELLUM_BUILD_DIR");
  char tmpl[] = "/tmp/quorel-proc-XXXXXX";
  // mkdtemp fills in the XXXXXX part of the writable template and creates the directory.
  const std::string dir = mkdtemp(tmpl);
  const std::string script = dir + "/script.json";
  const std::string trace = dir + "/trace.jsonl";
  std::ofstream(script) << R"({"token":"probe-secret","frame_rate":30,
    "members":[{"uid":"u1","stream":"s1","color":"#102030"},{"uid":"u2","stream":"s2","video_type":2}]})";
  // The token and both stream ids are passed on the command line. The script and trace paths are
  // passed through environment variables.
  StudioProcess p(std::string(build ? build : ".") + "/bin/quorel_probe", {"probe-secret", "s1", "s2"},
                  {{"QUOREL_STANDIN_SCRIPT", script}, {"QUOREL_STANDIN_TRACE", trace}});
  ASSERT_TRUE(p.Start());
  // Both pairings have delivered a frame, and the program still runs.
  ASSERT_TRUE(WaitUntil(
      [&] {
        // The whole trace is read on every poll, while the program is still writing to it.
        const std::string text = ReadFile(trace);
        return text.find(R"("kind":"first_frame","op":"s1")") != std::string::npos &&
               text.find(R"("kind":"first_frame","op":"s2")") != std::string::npos;
      },
      20s))
      << ReadFile(trace);
  EXPECT_FALSE(p.Wait(0ms)) << "the program is still running";
  const std::string text = ReadFile(trace);
  std::istringstream lines(text);
  std::string line;
  std::set<std::string> kinds;
  std::set<std::string> threads;
  while (std::getline(lines, line)) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    ASSERT_FALSE(d.HasParseError()) << line;
    // Every line must be a complete object with kind, thread and t_ms, even while the program is
    // still running.
    ASSERT_TRUE(d.IsObject() && d.HasMember("kind") && d.HasMember("thread") && d.HasMember("t_ms")) << line;
    kinds.insert(d["kind"].GetString());
    threads.insert(d["thread"].GetString());
  }
  for (const char* kind : {"call", "return", "callback", "view", "first_frame"}) EXPECT_EQ(kinds.count(kind), 1u) << kind;
  for (const char* thread : {"session", "media", "render"}) EXPECT_EQ(threads.count(thread), 1u) << thread;
  EXPECT_NE(text.find(R"({"token_ok":true})"), std::string::npos);
  EXPECT_EQ(text.find("probe-secret"), std::string::npos) << "the token never appears";
  // SIGTERM must lead to a normal exit with code 0 within 20 s.
  p.Signal(SIGTERM);
  ASSERT_TRUE(p.Wait(20s));
  EXPECT_EQ(p.exit_code(), 0);
  fs::remove_all(dir);
}

}  // namespace
