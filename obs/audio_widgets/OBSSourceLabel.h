// A label showing a source's name that follows its rename, removal and
// destruction.
// Thread: UI thread; the rename handler sets the text on the renaming thread
// (the studio renames only on the UI thread); Removed/Destroyed are emitted
// on the thread that raises the libobs signal.
#pragma once

#include <QLabel>

#include <obs.hpp>

#include <mutex>

class OBSSourceLabel : public QLabel {
  Q_OBJECT

 public:
  OBSSourceLabel(const obs_source_t* source, QWidget* parent = nullptr,
                 Qt::WindowFlags flags = Qt::WindowFlags());
  OBSSourceLabel(const OBSSourceLabel&) = delete;
  OBSSourceLabel& operator=(const OBSSourceLabel&) = delete;
  ~OBSSourceLabel() override;

 signals:
  void Renamed(const char* name);
  void Removed();
  void Destroyed();

 private:
  static void SourceRenamed(void* data, calldata_t* params);
  static void SourceRemoved(void* data, calldata_t* params);
  static void SourceDestroyed(void* data, calldata_t* params);
  void Unlink();

  // Whether the links below are still up, and whether the label is going;
  // under linkMutex (the links may go on the source's destruction thread).
  std::mutex linkMutex;
  bool linked = true;
  bool closing = false;
  OBSSignal renamedSignal;
  OBSSignal removedSignal;
  OBSSignal destroyedSignal;
};
