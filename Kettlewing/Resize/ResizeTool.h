#pragma once

#include "KettlewingKit/Resize/ResizeOptions.h"

#include <QObject>
#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

class QWidget;
class ToolRegistry;

// The image resizer's controller: the options a run remembers, and the windows. Lives on the
// main thread for the whole run of the app.
class ResizeTool : public QObject {
    Q_OBJECT
public:
    static ResizeTool& shared();

    static constexpr const char* optionsKey = "resize.options";

    // The stored options, or the defaults when none are stored or they don't read.
    ResizeOptions resizeOptions() const;
    void setResizeOptions(const ResizeOptions& options);

    // Whether a file counts as a picture: by its extension, else by the type the system knows
    // for the extension.
    static bool isImage(const std::filesystem::path& path);
    // Opens a new Image Resizer window on the pictures among the paths, in their order; none
    // when there is no picture among them.
    QWidget* openResize(const std::vector<std::filesystem::path>& paths);

private:
    ResizeTool() = default;
};

// Resizes pictures one after another on a thread of its own and reports each outcome on the
// main thread. A run outlives the window that started it; it deletes itself when done.
class ResizeRun : public QObject {
    Q_OBJECT
public:
    static ResizeRun* start(std::vector<std::filesystem::path> pictures, ResizeOptions options);
    // The pictures after the one being resized now are left as they are.
    void stop() { m_stop = true; }

signals:
    void pictureDone(int index, const ResizeOutcome& outcome);
    void finished(bool stopped);

private:
    ResizeRun() = default;
    std::atomic<bool> m_stop{false};
};

// Asks for pictures and opens an Image Resizer window on them: the panel's row.
void chooseAndResize();
// The image resizer's row of the tool table: the panel's row, the settings pane and the file
// manager's "resize" requests.
void registerImageResizer(ToolRegistry& tools);
