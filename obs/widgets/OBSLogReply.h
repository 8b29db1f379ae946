// Shows an address with a button that copies it. UI thread only.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class OBSLogReply;
}

class OBSLogReply : public QDialog {
  Q_OBJECT

 public:
  OBSLogReply(QWidget* parent, const QString& url);
  ~OBSLogReply() override;

  OBSLogReply(const OBSLogReply&) = delete;
  OBSLogReply& operator=(const OBSLogReply&) = delete;

 private slots:
  void on_copyURL_clicked();

 private:
  std::unique_ptr<Ui::OBSLogReply> ui;
};
