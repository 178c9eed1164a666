#pragma once

#include <QUrl>
#include <filesystem>
#include <memory>
#include <vector>

// Hands a URL or a file to the desktop's own handler (the browser, the file's default app).
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // Opens a URL with the handler of its scheme. False when the URL is not valid or no
    // handler could be started; true means a handler was started, not that it succeeded.
    virtual bool openUrl(const QUrl& url) = 0;
    // Opens a local file or folder with its default application. False as for `openUrl`.
    bool openFile(const std::filesystem::path& file);
    // Shows an item selected in the file manager; where the file manager can't be asked to
    // select it, opens the folder that holds it. False as for `openUrl`.
    virtual bool reveal(const std::filesystem::path& item);
    // Shows the items selected together, in one window where they share a folder; where the
    // file manager can't be asked to select them, opens each folder that holds one. False as
    // for `openUrl`, or when there are none.
    virtual bool revealAll(const std::vector<std::filesystem::path>& items);

    // Opens nothing and answers false.
    static std::shared_ptr<DesktopOpener> unavailable();
};
