/*
 * Keeps the last batch in memory and in Defaults together, and runs undo and start-up recovery
 * through one disk. recordRename() is where that batch changes after construction, so its signal
 * reaches every listener whether a rename, an undo or the recovery caused the change. The disk is
 * made on first use, and failures and notices go through alert().
 */
#include "Kettlewing/Rename/RenameTool.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Rename/RenameView.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "KettlewingKit/Rename/Renamer.h"
#include "Platform/Defaults.h"
#include "Platform/FileOperations.h"
#include "Platform/FileRenameDisk.h"
#include "Platform/Platform.h"
#include "Platform/SystemLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <set>

RenameTool& RenameTool::shared()
{
    // A QPointer turns null when its object is deleted, so it can't be left dangling.
    static QPointer<RenameTool> tool;
    return SharedObjects::one(tool, [] { return new RenameTool; });
}

RenameTool::RenameTool()
{
    m_lastRename = RenameMove::batchFromJson(Platform::get<Defaults>().value(QString::fromLatin1(lastKey)));
    // An empty batch counts as none. start() relies on this too: its all_of test would be true for
    // an empty list.
    if (m_lastRename && m_lastRename->empty()) m_lastRename.reset();
}

RenameOptions RenameTool::renameOptions() const
{
    return RenameOptions::fromJson(Platform::get<Defaults>().value(QString::fromLatin1(optionsKey)))
        .value_or(RenameOptions());
}

void RenameTool::setRenameOptions(const RenameOptions& options)
{
    Platform::get<Defaults>().setValue(QString::fromLatin1(optionsKey), options.toJson());
}

// Memory and store change before the signal goes out, so a slot that reads lastRename() sees the
// new state.
void RenameTool::recordRename(const std::vector<RenameMove>& moves)
{
    if (moves.empty()) {
        m_lastRename.reset();
        Platform::get<Defaults>().remove(QString::fromLatin1(lastKey));
    } else {
        m_lastRename = moves;
        Platform::get<Defaults>().setValue(QString::fromLatin1(lastKey), RenameMove::toJson(moves));
    }
    emit lastRenameChanged();
}

bool RenameTool::undoLastRename()
{
    if (!m_lastRename) return true;
    // The record is dropped only once the disk work has succeeded; after an error it stays, in
    // memory and in the store, for another try.
    const auto out = Renamer::undo(*m_lastRename, disk());
    if (out.error) {
        alert(QStringLiteral("Couldn't undo the rename"), out.error->description());
        return false;
    }
    recordRename({});
    return true;
}

void RenameTool::start()
{
    // A record that can't be read names no folder: the last rename's are where the next one
    // most likely ran, and an undo cut short moved those very items.
    std::vector<std::string> known;
    if (m_lastRename)
        for (const auto& m : *m_lastRename)
            for (const std::string* path : {&m.from, &m.to})
                known.push_back(std::filesystem::path(*path).parent_path().native());
    const auto recovery = Renamer::recover(disk(), known);
    if (recovery.isEmpty()) return;
    // With several batches finished, the last in the list becomes the one that can be undone. This
    // comes before the undo check below, which compares against it.
    if (!recovery.finished.empty()) recordRename(recovery.finished.back());
    // An undo that finished undid the last rename when it moved the same paths.
    for (const auto& undone : recovery.finishedUndos) {
        if (!m_lastRename) break;
        // An undo's moves run backwards, so each is turned round before comparing. If the last
        // rename was A to B, its undo moved B to A and is kept here as (A, B). Each move of the
        // last rename must be found; extra ones in the undo don't matter.
        std::set<std::pair<std::string, std::string>> back;
        for (const auto& m : undone)
            back.emplace(m.to, m.from);
        if (std::all_of(m_lastRename->begin(), m_lastRename->end(), [&](const RenameMove& m) {
                return back.count({m.from, m.to}) > 0;
            }))
            recordRename({});
    }
    const QString summary = recovery.summary();
    const QString details = recovery.details();
    Platform::get<SystemLog>().write(QStringLiteral("Glenrow settled a rename cut short"));
    for (const auto& d : recovery.damaged)
        Platform::get<SystemLog>().write(
            d.unread.isEmpty()
                ? QStringLiteral("Glenrow kept aside a damaged record of a rename cut short")
                : QStringLiteral("Glenrow couldn't read the record of a rename cut short (%1): %2")
                      .arg(d.unread, d.keptAs.isEmpty() ? d.path : d.keptAs));
    // The log has its entry by now; without a summary there is nothing to tell the user.
    if (summary.isEmpty()) return;
    // Launching goes on; the notice comes once the app is up.
    QTimer::singleShot(0, this, [this, summary, details] {
        alert(QStringLiteral("Glenrow settled a rename that was cut short"), summary, details);
    });
}

QWidget* RenameTool::openRename(const std::vector<std::filesystem::path>& paths)
{
    if (paths.empty()) return nullptr;
    // The lambda holds its own copy of the paths, so it doesn't depend on the caller's list.
    return ToolWindows::show(
        QStringLiteral("Glenrow"), QSize(820, 560),
        [paths, this](const ToolWindows::Close& close) { return new RenameView(paths, close, *this); });
}

RenameDisk& RenameTool::disk()
{
    // A disk given through setDisk() before the first call is used as it is, and the file-backed
    // one is then never built.
    if (!m_disk)
        m_disk = std::make_shared<FileRenameDisk>(Platform::shared<FileOperations>(),
                                                  FileRenameDisk::defaultJournalFolder());
    return *m_disk;
}

void RenameTool::alert(const QString& message, const QString& info, const QString& details)
{
    if (m_alert) {
        m_alert(message, info, details);
        return;
    }
    QApplication::setActiveWindow(nullptr);
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok);
    box.setInformativeText(info);
    // Thousands of paths would make the box taller than any screen.
    box.setDetailedText(details);
    box.exec();
}
