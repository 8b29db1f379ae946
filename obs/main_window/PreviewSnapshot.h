// What the preview's draw callback needs of the UI thread's state: the scene
// to draw, the preview geometry and the remote layout (the link-mic partner's
// picture shown in place of the scene). The UI thread writes it, libobs's
// graphics thread reads a copy once per frame; both under one small lock.
// The graphics thread reads inside a DrawScope, and a source the UI thread
// gives up is released only after the draw in progress: the last reference
// of a scene never goes inside a draw callback (libobs would tear the source
// down there, under the graphics lock, taking its source list lock after it).
#pragma once

#include <obs.hpp>

#include <mutex>
#include <utility>

class PreviewSnapshot {
 public:
  struct Geometry {
    int originX = 0;
    int originY = 0;
    float scale = 1.0f;
    int widgetWidth = 0;   // device pixels
    int widgetHeight = 0;  // device pixels
  };

  PreviewSnapshot() = default;
  PreviewSnapshot(const PreviewSnapshot&) = delete;
  PreviewSnapshot& operator=(const PreviewSnapshot&) = delete;

  // Graphics thread: every read of a draw callback happens inside one.
  class DrawScope {
   public:
    explicit DrawScope(const PreviewSnapshot& snapshot) : lock_(snapshot.drawMutex_) {}

   private:
    std::lock_guard<std::mutex> lock_;
  };

  // UI thread. References given up here are released outside the lock, once
  // the draw in progress (which may hold a copy) has ended.
  void SetScene(obs_source_t* scene) {
    OBSSource held = scene;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(scene_, held);
    }
    WaitForDraw();
  }
  void SetGeometry(const Geometry& geometry) {
    std::lock_guard<std::mutex> lock(mutex_);
    geometry_ = geometry;
  }
  void SetRemote(bool on, obs_source_t* remote) {
    OBSSource held = remote;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      remoteOn_ = on;
      std::swap(remote_, held);
    }
    WaitForDraw();
  }
  // Any thread. The scene reference is released outside the lock by the caller.
  void Read(OBSSource& scene, Geometry& geometry) const {
    std::lock_guard<std::mutex> lock(mutex_);
    scene = scene_;
    geometry = geometry_;
  }
  OBSSource ReadScene() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scene_;
  }
  Geometry ReadGeometry() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return geometry_;
  }
  // The partner's source while the remote layout is on; empty otherwise.
  OBSSource ReadRemote() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return remoteOn_ ? remote_ : OBSSource();
  }
  bool RemoteOn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return remoteOn_;
  }

 private:
  void WaitForDraw() const { std::lock_guard<std::mutex> drawn(drawMutex_); }

  // Held by the graphics thread for a whole draw; taken before mutex_.
  mutable std::mutex drawMutex_;
  mutable std::mutex mutex_;
  OBSSource scene_;
  Geometry geometry_;
  bool remoteOn_ = false;
  OBSSource remote_;
};
