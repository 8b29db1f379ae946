// What the comment panel's live-comment additions (input, delete) need of
// the studio's main window. The main window implements it; the panel
// reaches it through the application's guarded main-window pointer, so
// completions that come after the window has gone find nothing.
// Thread: UI thread only.
#pragma once

#include <QString>

#include <string>

class HoverMsgWidget;

class LiveCommentPanelHost {
 public:
  virtual ~LiveCommentPanelHost() = default;
  // Request 817 with the comment text (UTF-8, as typed).
  virtual void SendLiveComment(const std::string& content) = 0;
  virtual std::string CurrentLiveUuid() const = 0;
  virtual void ShowToast(const QString& text) = 0;
  virtual HoverMsgWidget* CommentPanel() const = 0;
};

// The running main window's comment services, or null.
LiveCommentPanelHost* GetLiveCommentPanelHost();
