#pragma once

class QFileIconProvider;

// The icons the desktop gives files and folders. One provider for the whole app, on the main
// thread: a provider keeps the style's own file and folder pictures once it has made them, and a
// fresh one reads them from their files again, a millisecond and more for every window or row that
// shows a file whose type the icon theme has no picture for.
namespace Look {
QFileIconProvider& fileIcons();
} // namespace Look
