// Message types of the helper messenger and their log names.
#pragma once

#include <cstdint>

enum PLIPCMessageType : uint32_t {
  PLIPCMessagePING = 0,
  PLIPCMessagePONG = 1,
  PLIPCMessageOpenAndWatchFile = 2,
  PLIPCMessageRestoreFiles = 3,
  PLIPCMessageUploadFile = 4,
  PLIPCMessageUnLockFile = 5,
  PLIPCMessageQueryPB = 6,
  PLIPCMessageAnswerPB = 7,
  PLIPCMessageDefault = 8,
};

constexpr uint32_t kPLIPCMessageTypeCount = 9;
extern const char* const PLIPCMessageNames[kPLIPCMessageTypeCount];

// Name for log lines; "Unknown" for types above PLIPCMessageDefault.
const char* PLIPCMessageName(uint32_t type);
