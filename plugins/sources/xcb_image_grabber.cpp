#include "sources/xcb_image_grabber.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace sorvi_plugins {

XcbImageGrabber::XcbImageGrabber(xcb_connection_t* conn) : conn_(conn) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_shm_id);
  shm_available_ = ext && ext->present;
}

XcbImageGrabber::~XcbImageGrabber() { ReleaseShm(); }

void XcbImageGrabber::ReleaseShm() {
  if (seg_) xcb_shm_detach(conn_, seg_);
  if (shm_) shmdt(shm_);
  if (shmid_ >= 0) shmctl(shmid_, IPC_RMID, nullptr);
  seg_ = 0;
  shm_ = nullptr;
  shmid_ = -1;
  shm_size_ = 0;
}

bool XcbImageGrabber::EnsureShm(size_t bytes) {
  if (shm_ && shm_size_ >= bytes) return true;
  ReleaseShm();
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  bytes = (bytes + page - 1) / page * page;
  shmid_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmid_ < 0) return false;
  // The segment goes over a range mapped for it first: a range shmat picks
  // itself may be one glibc unmapped without a word to ThreadSanitizer (the
  // cached stack of a finished thread), which would take that thread's old
  // writes for races with our reads of the pixels. The mapping tells it the
  // range is new.
  void* range = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  void* p = range == MAP_FAILED ? reinterpret_cast<void*>(-1) : shmat(shmid_, range, SHM_REMAP);
  if (p == reinterpret_cast<void*>(-1)) {
    if (range != MAP_FAILED) munmap(range, bytes);
    shmctl(shmid_, IPC_RMID, nullptr);
    shmid_ = -1;
    return false;
  }
  shm_ = static_cast<uint8_t*>(p);
  shm_size_ = bytes;
  seg_ = xcb_generate_id(conn_);
  xcb_void_cookie_t c = xcb_shm_attach_checked(conn_, seg_, uint32_t(shmid_), 0);
  if (xcb_generic_error_t* e = xcb_request_check(conn_, c)) {
    free(e);
    seg_ = 0;
    ReleaseShm();
    return false;
  }
  // The server holds its own attachment; the id can go once both are attached.
  shmctl(shmid_, IPC_RMID, nullptr);
  shmid_ = -1;
  return true;
}

bool XcbImageGrabber::Grab(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height) {
  if (!width || !height) return false;
  const size_t bytes = size_t(width) * height * 4;
  if (shm_available_ && EnsureShm(bytes)) {
    xcb_shm_get_image_reply_t* r = xcb_shm_get_image_reply(
        conn_, xcb_shm_get_image(conn_, drawable, x, y, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
        nullptr);
    if (r && (r->depth == 24 || r->depth == 32)) {
      free(r);
      data_ = shm_;
      width_ = width;
      height_ = height;
      return true;
    }
    free(r);
  }
  xcb_get_image_reply_t* r = xcb_get_image_reply(
      conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height, ~0u), nullptr);
  if (!r) return false;
  const bool ok = (r->depth == 24 || r->depth == 32) && size_t(xcb_get_image_data_length(r)) >= bytes;
  if (ok) {
    copy_.assign(xcb_get_image_data(r), xcb_get_image_data(r) + bytes);
    data_ = copy_.data();
    width_ = width;
    height_ = height;
  }
  free(r);
  return ok;
}

}  // namespace sorvi_plugins
