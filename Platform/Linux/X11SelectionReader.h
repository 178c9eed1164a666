#pragma once

#include "Platform/Clipboard.h"

#include <QByteArray>
#include <optional>

// Reads the CLIPBOARD selection on an X connection of its own, so that it can run on any thread
// and never waits on the application's connection: the targets its owner offers, then the
// UTF-8 text and the HTML, each conversion waited for at most `timeoutMs` (INCR transfers too).
// The owner is the client whose window holds the selection: the _NET_WM_PID and WM_CLASS of that
// window or of its WM_CLIENT_LEADER, and where neither names a process (Qt's owner window names
// none), the process the X server knows of the client (X-Resource, local clients only).
namespace X11SelectionReader {

// None when the display can't be opened. A selection without an owner, or an owner that
// doesn't answer, gives an empty copy.
std::optional<ClipboardCopy> read(const QByteArray& display, qsizetype maxBytes, int timeoutMs);

} // namespace X11SelectionReader
