#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <sys/types.h>

// A ScreenCast backend for the real xdg-desktop-portal frontend, written from the published
// backend interface (org.freedesktop.impl.portal.ScreenCast), run as a program of its own
// (KettlewingTestCastPortal) in the session: one monitor source, chosen without a dialog, whose
// PipeWire stream (a driver node of its own, BGRx in shared memory, or RGBx where a test asks)
// carries the pictures grim takes of the compositor's output, as often as it can take them.
//
// Why it exists: Debian 12's xdg-desktop-portal-wlr (0.7) starts no cast on a wlroots compositor
// that renders without a GPU (sway headless on pixman, as on a machine without a DRM render
// node): its screencopy asks for a DMA-BUF format such a compositor never offers. Where a render
// node exists the tests use that backend instead (`needed()`).
namespace ScreenCastBackend {
inline constexpr const char* busName = "org.kettlewing.test.ScreenCastPortal";

// True where xdg-desktop-portal-wlr can't cast: no DRM render node.
bool needed();
// Portal descriptions in `folder`: the system's wlr one for everything but casts, this
// backend's for casts on sway.
bool describe(const QString& folder);
// Where the stream's pictures come from: grim's, or the compositor's own copies into shared
// memory (wlroots' screencopy) taken once the output changed and only while a consumer streams,
// fast enough for a 30 fps cast of a large output (the benches').
enum class Source { grim, screencopy };
// Starts the program on the session's bus and compositor (from the session's beforePortal) and
// waits until it holds its name; its pid, or -1 with `why`. It ends with the test process.
pid_t start(const QByteArray& busAddress, const QByteArray& waylandDisplay, std::string* why,
            Source source = Source::grim);
// From a sway session's beforePortal, its home and runtime folder the session's by then: sets
// xdg-desktop-portal-wlr's chooser to cast the one output (HEADLESS-1) without a dialog and, where
// `ours`, starts this backend on the compositor listening there. The backend's pid; 0 where not
// `ours`; -1 with `why`.
pid_t readySway(const QByteArray& busAddress, bool ours, std::string* why, Source source = Source::grim);

// The running backend's, on the session bus: what each later start casts, "BGRx" (as it
// starts) or "RGBx" (red first, which an X server can't put as it is); false where it didn't
// take it.
bool offer(const QString& format);
// How often the portal asked the backend for the chooser's steps: to select sources, to start;
// none where the backend doesn't answer.
struct Asked {
    uint selected = 0, started = 0;
    bool operator==(const Asked&) const = default;
};
std::optional<Asked> asked();
} // namespace ScreenCastBackend
