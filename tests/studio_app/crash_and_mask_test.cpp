#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "crash-handler.h"
#include "log-mask.h"

namespace {

TEST(CrashHandlerTest, KnownTeardownCrashes) {
  struct Case { int sig; const char* stack; bool known; };
  const Case cases[] = {
      {SIGSEGV, "a destory b BeautifyFilterOutput::Tick c", true},
      {SIGSEGV, "BeautifyFilterOutput only", false},
      {SIGSEGV, "destory only", false},
      {SIGSEGV, "gliDestroyContext", false},
      {SIGABRT, "x gliDestroyContext y", true},
      {SIGABRT, "gleFreeOrphan", true},
      {SIGABRT, "gpusGenerateCrashLog", true},
      {SIGABRT, "destory BeautifyFilterOutput", false},
      {SIGBUS, "destory BeautifyFilterOutput gliDestroyContext", false},
      {SIGABRT, "GLIDESTROYCONTEXT", false},  // case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(c.known, IsKnownTeardownCrash(c.sig, c.stack)) << c.stack;
  EXPECT_FALSE(IsOpenGLCrashed());
}

TEST(LogMaskTest, SecretsAreMasked) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"rtmp://push.example.com/live/abc123?txSecret=s&txTime=1", "rtmp://push.example.com/live/****"},
      {"RTMPS://h:443/app/key/more", "RTMPS://h:443/app/****"},
      {"rtmp://h/app", "rtmp://h/app"},
      {"url=https://h/x?token=abc&b=2", "url=https://h/x?token=****&b=2"},
      {"{\"key\":\"k1\",\"server\":\"s\"}", "{\"key\":\"****\",\"server\":\"s\"}"},
      {"{\"stream_key\" : \"k1\"}", "{\"stream_key\" : \"****\"}"},
      {"password: hunter2", "password: ****"},
      {"Authorization=Bearer", "Authorization=****"},
      {"keyframe interval=2 hotkey: F1", "keyframe interval=2 hotkey: F1"},
      {"nothing here", "nothing here"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, MaskSecrets(c.in)) << c.in;
  EXPECT_EQ("rtmp://h/app/****", MaskPushUrl("rtmp://h/app/streamkey"));
}

}  // namespace
