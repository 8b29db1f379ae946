// Qt translator over the running application's locale texts.
// Thread: main thread.
#pragma once

#include <QTranslator>

class OBSTranslator : public QTranslator {
  Q_OBJECT

 public:
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override;
};
