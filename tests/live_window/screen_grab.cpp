/*
 * Copies a global rectangle of the X11 root window into an RGB32 QImage: XSync flushes pending
 * drawing first, then each pixel's red, green and blue bytes are taken from bits 16, 8 and 0. No
 * display, an empty rectangle or a failed XGetImage gives a null image.
 */
#include "screen_grab.h"

#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pellum::live_test {

QImage GrabScreenRect(const QRect& global) {
  Display* x = QX11Info::display();
  if (!x || global.isEmpty()) return QImage();
  XSync(x, False);
  XImage* shot = XGetImage(x, DefaultRootWindow(x), global.x(), global.y(), unsigned(global.width()),
                           unsigned(global.height()), AllPlanes, ZPixmap);
  if (!shot) return QImage();
  QImage image(global.size(), QImage::Format_RGB32);
  for (int yy = 0; yy < image.height(); ++yy)
    for (int xx = 0; xx < image.width(); ++xx) {
      const unsigned long pixel = XGetPixel(shot, xx, yy);
      image.setPixel(xx, yy, qRgb(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)));
    }
  XDestroyImage(shot);
  return image;
}

}  // namespace pellum::live_test
