/*
 * Reads an 8-bit text property of an X window through Xlib, giving an empty string when the atom
 * was never interned, the read fails or the property has another format.
 */
#include "x_window_property.h"

#include <QX11Info>

#include <X11/Xlib.h>

std::string WindowStringProperty(uint64_t window, const char* name) {
  Display* display = QX11Info::display();
  // With only_if_exists set to True, XInternAtom returns None instead of creating the atom, so an
  // unknown name ends the lookup at once.
  const Atom property = XInternAtom(display, name, True);
  if (property == None) return std::string();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(display, static_cast<Window>(window), property, 0, 256, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 8)
    value.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return value;
}
