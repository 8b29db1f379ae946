// The QR page address of the scan-code window and the disposal of the image
// file the host writes for it.
#pragma once

#include <string>

namespace scan_code {

// Byte-wise form encoding of UTF-8 text: ASCII letters and digits stay, a
// space becomes '+', every other byte "%XX" (upper-case hex). No locale.
std::string UrlEncode(const std::string& text);

// Scheme and host of the QR landing page (a build setting).
std::string PageBase();

// PageBase() + "/page/live_stream?pushUrl=" + UrlEncode(address) +
// "&title=" + UrlEncode(title).
std::string PageUrl(const std::string& address, const std::string& title);

// Why the QR image file at `path` must be kept; empty when it may be deleted.
// A file is deleted only when it is a regular file (not a symbolic link)
// owned by this user whose canonical path lies inside the temporary folder
// ($TMPDIR, else the system default) or the runtime folder
// ($XDG_RUNTIME_DIR), and only when it loaded as an image.
std::string KeepReason(const std::string& path, bool loaded_as_image);

// Deletes the file when KeepReason gives no reason; otherwise keeps it and
// logs a warning naming the reason. True when the file was deleted.
bool DisposeQrFile(const std::string& path, bool loaded_as_image);

}  // namespace scan_code
