// The studio's dark, frameless message box: a title, a text and one or two
// buttons in three button modes. Run modally with exec(); the result code
// follows the mode (see MsgBoxBtnMode). Thread: UI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class Ui_MessageBoxWidget;

// 0: OK only (OK accepts, the close buttons reject); 1: OK and cancel (OK
// accepts, the rest reject); 2: OK and cancel, done(2) for OK, done(1) for
// cancel and done(0) for either close button.
using MsgBoxBtnMode = int;

class MsgBoxDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MsgBoxDialog(QWidget* parent = nullptr);
  ~MsgBoxDialog() override;
  MsgBoxDialog(const MsgBoxDialog&) = delete;
  MsgBoxDialog& operator=(const MsgBoxDialog&) = delete;

  void SetTitle(const QString& title);
  void SetInfoContent(const QString& text);
  void SetBtnMode(MsgBoxBtnMode mode, const std::vector<QString>& texts);
  void SetWndHeight(int height);
  MsgBoxBtnMode BtnMode() const { return mode; }

 public slots:
  void on_okBtn_clicked();
  void on_cancelBtn_clicked();
  void on_closeBtn_clicked();
  void on_pushbt_main_close_mac_clicked();

 private:
  void Close();
  std::unique_ptr<Ui_MessageBoxWidget> ui;
  MsgBoxBtnMode mode = 0;
};
