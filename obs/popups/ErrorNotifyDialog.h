// The studio's light, frameless notice dialog: a title, a text, an optional
// block of detail lines the user can copy, and OK/Cancel or a single
// button. Run modally with exec(). Thread: UI thread.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class HoverToastWidget;
class QSpacerItem;
class Ui_ErrorNotifyDialog;

class ErrorNotifyDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ErrorNotifyDialog(QWidget* parent = nullptr);
  ~ErrorNotifyDialog() override;
  ErrorNotifyDialog(const ErrorNotifyDialog&) = delete;
  ErrorNotifyDialog& operator=(const ErrorNotifyDialog&) = delete;

  void SetTitle(const QString& title);
  void SetInfoContent(const QString& text);
  // An empty list hides the detail area (213 px high), else 350 px.
  void SetCopyContent(const std::vector<QString>& lines);
  void SetWndHeight(int height);
  void SingleBtnMode(int, const QString& text);

  QString CopyText() const;
  // The copy toast (a child of the dialog), null before the first copy.
  HoverToastWidget* CopyToast() const { return copyToast_; }
  QSpacerItem* TopSpacer() const;
  QSpacerItem* BottomSpacer() const;

 public slots:
  void on_okBtn_clicked();
  void on_cancelBtn_clicked();
  void on_closeBtn_clicked();
  void on_copyBtn_clicked();

 private:
  std::unique_ptr<Ui_ErrorNotifyDialog> ui;
  HoverToastWidget* copyToast_ = nullptr;
};

// The detail text back as plain lines, one per line, each ending in "\n".
QString ParseHtmlContent(const QString& text);
