#pragma once

#include "KettlewingKit/Rename/RenameItem.h"
#include "KettlewingKit/Rename/RenameOptions.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RenameDisk;
class QWidget;

// Glenrow's controller: the options the rename window remembers, the one batch that can be
// undone, the disk every rename goes through, and the start-up check for batches a crash cut
// short. Lives on the main thread for the whole run of the app.
class RenameTool : public QObject {
    Q_OBJECT
public:
    static RenameTool& shared();

    static constexpr const char* optionsKey = "rename.options";
    static constexpr const char* lastKey = "rename.last";

    // The stored options, or the defaults when none are stored or they don't read.
    RenameOptions renameOptions() const;
    void setRenameOptions(const RenameOptions& options);

    // The last batch rename, which one undo can put back; read from "rename.last" when the
    // controller is made, so it outlives a restart.
    const std::optional<std::vector<RenameMove>>& lastRename() const { return m_lastRename; }
    // Keeps the moves of the batch just done as the last rename (an empty list forgets it).
    void recordRename(const std::vector<RenameMove>& moves);
    // Puts the last batch back. On failure an alert says why and the batch stays undoable.
    // True when there is no last rename any more.
    bool undoLastRename();

    // Once at launch, whether or not the tool is on: finishes or undoes a batch a crash cut
    // short, and tells the user which paths it touched.
    void start();

    // Opens a new Glenrow window on these items; none for an empty list. The file-manager
    // requests and the panel both come here.
    QWidget* openRename(const std::vector<std::filesystem::path>& paths);

    // What every rename, undo and preview asks of the disk.
    RenameDisk& disk();
    void setDisk(std::shared_ptr<RenameDisk> disk) { m_disk = std::move(disk); }
    // Shows a failure or a notice; a modal message box unless a test sets its own. `details`,
    // when there are any, go in a list of their own that scrolls.
    using Alert = std::function<void(const QString& message, const QString& info, const QString& details)>;
    void setAlert(Alert alert) { m_alert = std::move(alert); }
    void alert(const QString& message, const QString& info, const QString& details = {});

signals:
    void lastRenameChanged();

private:
    RenameTool();
    std::optional<std::vector<RenameMove>> m_lastRename;
    std::shared_ptr<RenameDisk> m_disk;
    Alert m_alert;
};
