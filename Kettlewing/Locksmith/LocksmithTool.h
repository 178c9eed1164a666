#pragma once

#include <QWidget>
#include <filesystem>
#include <vector>

class ToolRegistry;

// File Locksmith: which processes hold a file, folder or drive, and quitting them.
namespace LocksmithTool {

// Opens a new File Locksmith window on the items; none for an empty list.
QWidget* openLocksmith(const std::vector<std::filesystem::path>& paths);
// Asks for the items and opens a window on them: the panel's row.
void chooseAndFind();

// Asks every window of the process to close, as its close button would, so the app can ask to
// save first. False when it has no window or the desktop can't be asked; the caller then
// sends SIGTERM.
bool closeWindowsOf(qint64 pid);

} // namespace LocksmithTool

// The locksmith's pane on its settings page: how to reach it and what it can't see.
class LocksmithOptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit LocksmithOptionsPage(QWidget* parent = nullptr);
};

// File Locksmith's row of the tool table: the panel's row, the settings pane and the file
// manager's "locksmith" requests.
void registerFileLocksmith(ToolRegistry& tools);
