// Command numbers of the host link.
#pragma once

enum IPC_CMDS {
  // host -> studio, live session
  InitLiveMetaInfo = 0,
  SetLiveCreateSuccess = 1,
  SetLiveCreateFailed = 2,
  SetLiveRecoveryInfo = 3,
  SetLiveStopSuccess = 4,
  SetLiveStopFailed = 5,
  SetBringToTop = 6,
  SetBringToTopExceptShareScreen = 7,
  SetGotNewConvMsg = 8,
  SetLikesCount = 9,
  SetViewsCount = 10,
  ExitByHost = 11,
  SetLinkLivePush = 12,
  SetReqLinkMic = 13,
  StartLinkMicCall = 14,
  InitLinkMicInfo = 15,
  LinkMicAnswer = 16,
  LinkMicError = 17,
  StartAndShareNtf = 18,
  ShareLiveCountChange = 19,
  // host -> studio, conference
  ConfJoin = 100,
  ConfMemberChanged = 101,
  ConfUserProfileChanged = 102,
  MemberCommand = 103,
  StartPublish = 104,
  ConfTerminate = 105,
  AddMemberFinish = 106,
  // studio -> host, live session
  ReqCreateLive = 500,
  ReqStopLive = 501,
  GoChat = 502,  // reserved, never sent
  ReqLiveShare = 503,
  ReqLiveLinkCmd = 504,
  ReqInviteLink = 505,  // reserved, never sent
  ReqReceiveLinkMicCall = 506,
  NtfLinkMicStop = 507,
  ReqBILog = 508,
  NtfCancelCall = 509,
  ReqUploadQMs = 510,
  ReqLiveStartAndShare = 511,
  ReqConfirmStartAndShare = 512,
  ReqCheckStartOrShare = 513,
  NtfFrameDropInfo = 514,
  NtfMainframeShow = 515,
  NtfSorviClosing = 516,  // reserved, never sent
  NtfSendMessageToGroup = 517,
  NtfStreamSuccess = 518,
  // studio -> host, conference
  ReqJoinResult = 800,
  ReqAddMember = 801,
  KickoutMember = 802,
  ConfMute = 803,
  ConfUnmute = 804,
  ConfMuteAll = 805,
  ConfUnmuteAll = 806,
  ConfLeave = 807,
  ConfEnd = 808,
  ReqRecall = 809,
  NtfPublishSuccess = 810,
  SendResponse = 813,  // reserved for a reply to a host request, never sent
};

// Requests answered by a reply envelope.
enum IPC_CMDS_EX {
  GetLiveGraySwitch = 814,  // reserved, never sent
  ShowQRCode = 815,
  GetLiveComment = 816,
  SendLiveComment = 817,
  DeleteLiveComment = 818,
  ReqScreenSharing = 819,
};
