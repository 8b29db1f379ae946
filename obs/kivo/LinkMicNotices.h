// Host notification 13, the applicant list of a live, read leniently: the
// payload is one JSON value; its members are read only when it is an object,
// a text member only when it holds a string, `users` only when it holds an
// array. Every element of that array is one applicant, whose three members
// are read only when the element is an object (any other element is an
// applicant with three empty texts). Unparseable text gives the empty record.
// Pure functions; any thread.
#pragma once

#include <string>

#include "ReqLinkMicData.h"

namespace linkmic {

SetReqLinkMicData ReadReqLinkMic(const std::string& payload);

// Whether a list belongs to the live: the same bytes and the same length
// (two empty ids are the same).
bool SameLive(const std::string& listUuid, const std::string& liveUuid);

}  // namespace linkmic
