/*
 * Implements the link-mic facade as a process-wide singleton. Apart from StopRemoteView, which
 * drives the main window, each method only logs and records the call in counters or lists that the
 * header exposes.
 */
#include "KivoMgr.h"

#include <obs.h>

#include "obs/base/switches.h"
#include "window-basic-main.h"

KivoMgr* KivoMgr::Instance() {
  static KivoMgr instance;
  return &instance;
}

void KivoMgr::StopRemoteView() {
  OBSBasic* main = OBSBasic::Get();
  if (main) main->CloseLinkliveWnd();
  // The window closes in both roles; in the fans role, status and layout stay as they were.
  if (switches::HasSwitch(switches::kAsFans)) return;
  status = LinkMicStatus::Ended;
  if (main) main->SwitchRemoteLayout(false);
}

void KivoMgr::QuitLinkMic() {
  blog(LOG_INFO, "KivoMgr: leave channel");
  quitCount++;
}

void KivoMgr::StopLinkMic(bool notifyPeer) {
  blog(LOG_INFO, "KivoMgr: stop link-mic (notify peer %d)", notifyPeer ? 1 : 0);
  stopLinkMicCount++;
}

void KivoMgr::StopLive() {
  blog(LOG_INFO, "KivoMgr: stop live");
  stopLiveCount++;
}

void KivoMgr::Logout() {
  blog(LOG_INFO, "KivoMgr: logout");
  logoutCount++;
}

void KivoMgr::StartCall(std::string userId, const std::string& avatarUrl, const std::string& nick) {
  blog(LOG_INFO, "KivoMgr: start call");
  placedCalls.push_back(PlacedCall{std::move(userId), avatarUrl, nick});
}

void KivoMgr::SwitchLayout(bool anchorBig) {
  blog(LOG_INFO, "KivoMgr: switch layout %d", anchorBig ? 1 : 0);
  layoutSwitches.push_back(anchorBig);
}
