/*
 * Turns raw file events into a stored list of moves that can be undone. The watcher's callback
 * passes a batch to the tool's thread, where handle() pairs events into entries, drops those
 * caused by the tool's own undo and puts the rest in front; prune() then trims the list, signals
 * the views and saves. undo() plans against the files as they are now, moves the item and notes
 * the pair of paths to expect. Entries and notes belong to the tool's thread; the pending bytes
 * and the writing flag are shared with a pool task under m_saveMutex.
 */
#include "Kettlewing/Journal/FileJournalTool.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Journal/JournalView.h"
#include "Kettlewing/Shell/Notice.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopOpener.h"
#include "Platform/FileEvents.h"
#include "Platform/FileOperations.h"
#include "Platform/Platform.h"
#include "Platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>
#include <algorithm>
#include <limits>

namespace fs = std::filesystem;

namespace {
const QString keepDaysKey = QStringLiteral("journal.keepDays");
const QString pausedKey = QStringLiteral("journal.paused");
// Far above any journal the pruning keeps; a bigger file is damaged, not read.
constexpr std::uintmax_t maxJournalBytes = 64 * 1024 * 1024;

// Goes through Qt's file name encoding, so the path holds the bytes the file system uses.
fs::path fromQt(const QString& s)
{
    return fs::path(QFile::encodeName(s).toStdString());
}

// Bytes that aren't valid UTF-8 are replaced in the conversion, so the result suits messages, not
// file access.
QString name(const std::string& path)
{
    return QString::fromStdString(JournalRules::lastComponent(path));
}

// The system's error text without the "Couldn't move <name>: " the file service puts first.
QString description(const std::string& message)
{
    QString text = QString::fromStdString(message);
    // "Couldn't move a.txt: Permission denied" becomes "Permission denied"; a text without this
    // beginning passes through unchanged.
    if (text.startsWith(QLatin1String("Couldn't move "))) {
        const int colon = text.indexOf(QLatin1String(": "));
        if (colon > 0) text = text.mid(colon + 2);
    }
    return text;
}

// Both halves of a move become the one flag "renamed", and the watcher's cookie is carried on as
// fileID.
FSRawEvent raw(const FileEvents::Event& e)
{
    FSRawEvent r;
    r.path = e.path.native();
    r.fileID = e.cookie;
    r.renamed = e.kind == FileEvents::Event::Kind::movedFrom || e.kind == FileEvents::Event::Kind::movedTo;
    r.exists = e.exists;
    r.isFolder = e.isFolder;
    r.device = e.device;
    r.inode = e.inode;
    return r;
}
} // namespace

// A nested type such as FileEvents::Watch can't be forward-declared from outside its class, so the
// header names this holder instead. Destroying the holder destroys the watch.
struct FileJournalTool::WatchHolder {
    std::unique_ptr<FileEvents::Watch> watch;
};

FileJournalTool& FileJournalTool::shared()
{
    // A QPointer turns null when its object is destroyed, so this static can't be left dangling.
    static QPointer<FileJournalTool> tool;
    return SharedObjects::one(tool, [] { return new FileJournalTool(installedServices()); });
}

FileJournalTool::Services FileJournalTool::installedServices()
{
    Services s;
    s.defaults = Platform::shared<Defaults>();
    s.clock = Platform::shared<Clock>();
    s.files = Platform::shared<FileOperations>();
    s.trash = Platform::shared<Trash>();
    s.events = Platform::shared<FileEvents>();
    s.opener = Platform::shared<DesktopOpener>();
    s.home = fromQt(QDir::homePath());
    s.supportFolder =
        fromQt(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) / "Kettlewing";
    s.toast = [](const QString& title, const QString& detail) {
        HUD::show(title, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail), std::nullopt, 1.8);
    };
    s.notice = [](const QString& title, const QString& text) { Notice::show(title, text); };
    return s;
}

FileJournalTool::FileJournalTool(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // The one place where the home Trash is decided: the freedesktop Trash's "files" folder
    // stands for the ".Trash" folder of the rules.
    m_places.home = m_services.home.native();
    // "/home/u//" becomes "/home/u", so paths built by appending get a single slash; the size test
    // keeps a lone "/" from becoming empty.
    while (m_places.home.size() > 1 && m_places.home.back() == '/')
        m_places.home.pop_back();
    m_places.trash = m_services.trash->homeTrashFiles().native();
    if (m_places.trash.empty()) m_places.trash = m_places.home + "/.Trash";

    // Taken as stored; only held to what an int can hold, so a huge number doesn't wrap around.
    if (auto days = m_services.defaults->integer(keepDaysKey))
        m_keepDays =
            int(std::clamp<qint64>(*days, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    m_paused = m_services.defaults->boolValue(pausedKey).value_or(false);
    // load() must come before prune(), which ends in a save: pruning first would write an empty
    // list over the stored journal. The preferences are read earlier still because prune() cuts by
    // m_keepDays.
    load();
    prune();
}

FileJournalTool::~FileJournalTool()
{
    // The pool task works on this object's mutex and pending bytes, so the destructor waits in
    // flush() before the members go.
    m_watch.reset();
    flush();
}

void FileJournalTool::load()
{
    makePrivateFolder(m_services.supportFolder);
    // Set on each load, so that a folder that already existed with wider rights is narrowed to its
    // owner too.
    QFile::setPermissions(QFile::decodeName(QByteArray::fromStdString(m_services.supportFolder.native())),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const fs::path file = journalFile();
    const StoredFile::Read stored = StoredFile::read(file, maxJournalBytes);
    // No file yet is a normal start: the list stays empty, no note is set and saving stays
    // allowed.
    if (stored.status == StoredFile::Status::missing) return;
    // Stays empty both when the read fails, as for a file over the size limit, and when the bytes
    // don't decode; either way the file is set aside below.
    std::optional<std::vector<JournalEntry>> read;
    if (stored.ok()) read = JournalFile::decode(QByteArray::fromStdString(stored.bytes));
    if (read) {
        m_entries = std::move(*read);
        return;
    }
    // An unreadable journal is kept aside, never replaced by an empty one.
    const fs::path aside = file.native() + ".damaged-" + std::to_string(qint64(m_services.clock->now()));
    const auto moved = m_services.files->moveNoReplace(file, aside);
    if (moved.ok()) {
        setNote(QStringLiteral("The journal file couldn't be read. It was kept as ") +
                QString::fromStdString(aside.filename().native()) +
                QStringLiteral(" and a new journal started."));
    } else {
        // The unreadable file still sits at the journal's path, where a save would overwrite it.
        // Nothing resets this flag, so the block lasts as long as the tool object.
        m_saveBlocked = true;
        setNote(QStringLiteral(
            "The journal file couldn't be read and is left as it is; new changes aren't saved."));
    }
    // Said once, as the other stores say theirs: the window's note is seen only when it is open.
    if (m_services.notice) m_services.notice(QStringLiteral("File Journal"), m_note);
}

bool FileJournalTool::hasUndoable() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const auto& e) { return !e.undone; });
}

// The journal rules get times shifted by referenceDateOffset, while m_expected uses the clock's
// own value; the two must not be compared with each other.
double FileJournalTool::now2001() const
{
    return m_services.clock->now() - referenceDateOffset;
}

bool FileJournalTool::exists(const std::string& path) const
{
    return m_services.files->identity(path).has_value();
}

void FileJournalTool::setNote(const QString& note)
{
    // Setting the same text again sends no signal, so a repeated failure doesn't make the views
    // update.
    if (m_note == note) return;
    m_note = note;
    Q_EMIT noteChanged();
}

void FileJournalTool::setKeepDays(int days)
{
    // 0 becomes 1 and 5000 becomes 3650. Storing and pruning happen even if the number stays the
    // same; only the signal depends on a change.
    days = std::clamp(days, minKeepDays, maxKeepDays);
    const bool changed = days != m_keepDays;
    m_keepDays = days;
    m_services.defaults->setInteger(keepDaysKey, days);
    if (changed) Q_EMIT keepDaysChanged();
    prune();
}

void FileJournalTool::setPaused(bool paused)
{
    m_services.defaults->setBool(pausedKey, paused);
    if (paused == m_paused) return;
    m_paused = paused;
    Q_EMIT pausedChanged();
}

void FileJournalTool::clear()
{
    // Only the list is emptied. m_expected is kept, so the events of an undo made just before are
    // still recognised as the tool's own.
    m_entries.clear();
    Q_EMIT entriesChanged();
    save();
    setNote({});
}

void FileJournalTool::start()
{
    if (m_watch) return;
    // The Trash is watched from the start, so it is made now if the user never used it; as the
    // Trash itself would make it, for the owner only.
    makePrivateFolder(fs::path(m_places.trash));
    FileEvents::Options options;
    options.roots = {fs::path(m_places.home), fs::path(m_places.trash)};
    // The filter takes its own copy, so it doesn't reach into this object when the watcher calls
    // it.
    const JournalPlaces places = m_places;
    // A folder is left unwatched when nothing inside it could be journalled; the Trash is
    // watched as a root, its own folders are not needed.
    options.skipFolder = [places](const fs::path& folder) {
        // The question is about a folder's contents, so a made-up child is tested: for "/home/u/a"
        // the rules are asked about "/home/u/a/x".
        return JournalRules::inTrash(folder.native(), places) ||
               JournalRules::ignored(folder.native() + "/x", places);
    };
    options.latency = 0.4;
    // Raised before watch() so that the callbacks capture the new number. After start, stop and
    // start again it is 3, and a late batch from the first watch still carries 1.
    const quint64 generation = ++m_generation;
    std::string error;
    auto watch = m_services.events->watch(
        options,
        [this, generation](std::vector<FileEvents::Event> batch) {
            std::vector<FSRawEvent> events;
            events.reserve(batch.size());
            for (const auto& e : batch)
                events.push_back(raw(e));
            // With the tool as context, the call runs on the tool's thread, and a call still
            // queued when the tool is destroyed is dropped. The lambda owns the converted events,
            // so nothing refers back to the batch.
            QMetaObject::invokeMethod(this, [this, generation, events = std::move(events)] {
                // The generation turns away batches of an earlier watch; m_watch also covers a
                // refused start, where the number is still the current one.
                if (generation == m_generation && m_watch) handle(events);
            });
        },
        [this, generation](const FileEvents::Status& status) {
            QMetaObject::invokeMethod(this, [this, generation, status] {
                if (generation != m_generation || !m_watch) return;
                QString problem;
                // Only the first matching problem is told: the limit, then unreadable folders,
                // then overflows.
                if (status.limitReached)
                    problem =
                        QStringLiteral("The system's limit of watched folders is reached: changes in %1 "
                                       "folders aren't journalled. Raising fs.inotify.max_user_watches "
                                       "lets the journal watch them all.")
                            .arg(status.unreadable);
                else if (status.unreadable > 0)
                    problem =
                        QStringLiteral("Kettlewing can't read %1 (%2), so changes in %3 aren't journalled.")
                            .arg(status.unreadable == 1 ? QStringLiteral("a folder")
                                                        : QStringLiteral("%1 folders").arg(status.unreadable),
                                 JournalRules::abbreviate(status.firstUnreadable.native(), m_places.home),
                                 status.unreadable == 1 ? QStringLiteral("it") : QStringLiteral("them"));
                else if (status.overflows > 0)
                    problem = QStringLiteral("So many files changed at once that some changes may be missing "
                                             "from the journal.");
                // The same problem reported again leaves the note alone, so it doesn't replace a
                // newer message. A status without a problem clears the memory but not the note,
                // and the problem is told again if it returns.
                if (problem != m_watchProblem) {
                    m_watchProblem = problem;
                    if (!problem.isEmpty()) setNote(problem);
                }
            });
        },
        &error);
    if (!watch) {
        // m_watch stays null, so isWatching() is false and a later start() tries again.
        setNote(QStringLiteral("The system didn't start the file watcher."));
        return;
    }
    m_watch = std::make_unique<WatchHolder>();
    m_watch->watch = std::move(watch);
}

void FileJournalTool::stop()
{
    if (!m_watch) return;
    m_watch.reset();
    ++m_generation;
    // Half moves from this watch must not be paired with events of the next one.
    m_leftovers.clear();
    // The events of an undo made now would never come; a pair kept would swallow a later move.
    m_expected.clear();
    // Forgotten so that the next watch can report the same problem anew.
    m_watchProblem.clear();
}

void FileJournalTool::handle(const std::vector<FSRawEvent>& batch)
{
    // The watch keeps running during a pause and its events are dropped here, so resuming needs no
    // new start().
    if (m_paused) return;
    // Leftovers go in front, so the events stay in the order in which they arrived.
    std::vector<FSRawEvent> events = m_leftovers;
    events.insert(events.end(), batch.begin(), batch.end());
    auto paired = JournalRules::pair(events, m_places, now2001());
    m_leftovers.clear();
    // An unpaired event gets just one more chance. If half a move is left over from batch 1, it is
    // tried again with batch 2; still alone, it isn't found in batch 2 itself and is dropped, so
    // the leftovers can't pile up.
    for (auto& e : paired.leftovers)
        if (std::find(batch.begin(), batch.end(), e) != batch.end()) m_leftovers.push_back(std::move(e));

    const double now = m_services.clock->now();
    // An undo made at 100 is expected until 130; a batch handled later than that no longer matches
    // it, and the same move is then journalled.
    m_expected.erase(
        std::remove_if(m_expected.begin(), m_expected.end(), [&](const auto& x) { return x.until < now; }),
        m_expected.end());
    std::vector<JournalEntry> fresh;
    for (auto& entry : paired.entries) {
        // Both paths must match. A match uses up its expected pair, so if the user repeats the
        // very same move afterwards, that one is journalled.
        auto own = std::find_if(m_expected.begin(), m_expected.end(),
                                [&](const auto& x) { return x.from == entry.from && x.to == entry.to; });
        if (own != m_expected.end()) {
            m_expected.erase(own);
            continue;
        }
        fresh.push_back(std::move(entry));
    }
    // Without new entries there is no signal and no write.
    if (fresh.empty()) return;
    m_entries.insert(m_entries.begin(), fresh.begin(), fresh.end());
    prune();
}

void FileJournalTool::prune()
{
    // Signals and saves even when nothing is cut, because handle() relies on this to announce and
    // store its new entries.
    m_entries = JournalRules::prune(m_entries, m_keepDays, now2001(), limit);
    Q_EMIT entriesChanged();
    save();
}

void FileJournalTool::save()
{
    if (m_saveBlocked) return;
    QByteArray bytes = JournalFile::encode(m_entries);
    {
        // One writer runs at a time, and a save during a write only replaces the pending bytes. If
        // B and then C are saved while A is being written, B is skipped and the writer goes on
        // with C.
        std::lock_guard lock(m_saveMutex);
        m_pendingSave = std::move(bytes);
        if (m_writing) return;
        m_writing = true;
    }
    // The write (with its sync) runs off the main thread; only the newest list is written.
    auto files = m_services.files;
    const fs::path file = journalFile();
    QThreadPool::globalInstance()->start([this, files, file] {
        for (;;) {
            QByteArray next;
            {
                std::lock_guard lock(m_saveMutex);
                // The test and the reset of m_writing share one lock, so a save() either leaves
                // its bytes before this test or finds the flag cleared and starts a new task.
                if (!m_pendingSave) {
                    m_writing = false;
                    // Notified with the lock held, so a destructor waiting in flush() can't go on
                    // to destroy the condition variable during this call.
                    m_saveDone.notify_all();
                    return;
                }
                next = std::move(*m_pendingSave);
                m_pendingSave.reset();
            }
            // Runs outside the lock, so save() doesn't wait for the disk. Mode 0600 keeps the
            // journal to its owner.
            files->writeAtomically(file, std::string_view(next.constData(), size_t(next.size())), 0600);
        }
    });
}

void FileJournalTool::flush()
{
    std::unique_lock lock(m_saveMutex);
    // The writer clears the flag only once no bytes are pending, so this wait covers a save queued
    // behind the current write as well.
    m_saveDone.wait(lock, [&] { return !m_writing; });
}

JournalRules::UndoPlan FileJournalTool::plan(const JournalEntry& entry) const
{
    // Only looks at the files and reserves nothing, so the answer can be out of date by the time
    // of the move.
    return JournalRules::undoPlan(
        entry, [this](const std::string& p) { return exists(p); }, m_places.home);
}

// Takes one of three routes, depending on whether the plan leads into the Trash, out of it, or
// between other folders. The entry is marked as undone only after the move succeeded; a failure
// changes nothing but the note.
std::optional<QString> FileJournalTool::undo(const JournalEntry& entry)
{
    auto fail = [&](const QString& message) -> std::optional<QString> {
        setNote(message);
        return message;
    };
    // Gives the move guard the watched root that a path belongs to.
    const auto rootOf = [&](const std::string& path) {
        return JournalRules::inTrash(path, m_places) ? fs::path(m_places.trash) : fs::path(m_places.home);
    };
    // Journal entries keep no birth time; one without an inode is not checked.
    const std::optional<FileOperations::Identity> recorded =
        entry.inode ? std::optional(FileOperations::Identity{entry.device, entry.inode, 0}) : std::nullopt;

    // A name taken between the plan and the move is met by planning once more.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto p = plan(entry);
        if (!p.isMove()) return fail(p.reason);
        std::string destination = p.to;
        FileOperations::Outcome outcome;
        if (JournalRules::inTrash(p.to, m_places)) {
            // Back into the Trash: the Trash names the item and writes its record.
            const auto now = m_services.files->identity(p.from);
            // This route passes no guard, so the identity is compared here. An item that can't be
            // found fails the test just like one that was replaced.
            if (recorded && !(now && FileOperations::sameItem(*now, *recorded)))
                return fail(QStringLiteral("Couldn't put it back: ") + name(p.from) +
                            QStringLiteral(" was replaced by another item."));
            const auto trashed = m_services.trash->moveToTrash(p.from);
            if (!trashed.ok())
                return fail(QStringLiteral("Couldn't put it back: ") + QString::fromStdString(trashed.error));
            // The Trash may have chosen another name than p.to, and the expected events, the note
            // and the toast need the real one.
            destination = trashed.trashed.native();
        } else if (JournalRules::inTrash(p.from, m_places)) {
            // Out of the Trash: its record goes with it.
            const FileOperations::MoveGuard guard{rootOf(p.from), rootOf(p.to), recorded};
            const std::string error = m_services.trash->putBack(p.from, p.to, &guard);
            if (!error.empty()) {
                // putBack() reports by text alone, so a taken name is recognised by its wording.
                // Attempts 0 and 1 then plan again; attempt 2 reports the error.
                if (error.find("already there") != std::string::npos && attempt < 2) continue;
                return fail(QStringLiteral("Couldn't put it back: ") + description(error));
            }
        } else {
            const FileOperations::MoveGuard guard{rootOf(p.from), rootOf(p.to), recorded};
            outcome = m_services.files->moveGuarded(p.from, p.to, guard);
            if (!outcome.ok()) {
                // The same rule as for putBack(), here with an error code to test.
                if (outcome.error == FileOperations::Error::exists && attempt < 2) continue;
                return fail(QStringLiteral("Couldn't put it back: ") + description(outcome.message));
            }
        }

        // The move's own file events come after this returns, on this thread.
        m_expected.push_back({p.from, destination, m_services.clock->now() + expectedSeconds});
        // Looked up by id because the caller may hold a copy. If the entry has left the list
        // meanwhile, the move stands and nothing is marked.
        for (auto& e : m_entries) {
            if (e.id == entry.id) {
                e.undone = true;
                break;
            }
        }
        Q_EMIT entriesChanged();
        save();
        const QString place =
            JournalRules::inTrash(destination, m_places)
                ? QStringLiteral("the Trash")
                : JournalRules::abbreviate(JournalRules::parentFolder(destination), m_places.home);
        setNote(name(destination) + QStringLiteral(" is back in ") + place + QStringLiteral("."));
        if (m_services.toast) m_services.toast(QStringLiteral("Put back"), name(destination));
        return std::nullopt;
    }
    return fail(QStringLiteral("Couldn't put it back: Something else keeps taking its name."));
}

void FileJournalTool::undoLatest()
{
    for (const auto& e : m_entries) {
        if (!e.undone) {
            // undo() changes m_entries and signals its views, so it gets a copy and not a
            // reference into that list.
            const JournalEntry copy = e;
            undo(copy);
            return;
        }
    }
    setNote(QStringLiteral("Nothing to undo."));
}

void FileJournalTool::undoAndTell(const JournalEntry& entry)
{
    // undo() shows its own toast on success, so only a failure is told here.
    if (auto message = undo(entry); message && m_services.toast)
        m_services.toast(QStringLiteral("Not put back"), *message);
}

void FileJournalTool::undoLatestAndTell()
{
    const auto latest =
        std::find_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return !e.undone; });
    if (latest == m_entries.end()) {
        // Called just for its note; with nothing to undo it moves no file.
        undoLatest();
        if (m_services.toast) m_services.toast(QStringLiteral("Nothing to undo."), QString());
        return;
    }
    undoAndTell(JournalEntry(*latest));
}

void FileJournalTool::reveal(const JournalEntry& entry)
{
    // An undone entry's item is looked for at its old path, any other at the path it was moved to.
    const std::string& path = entry.undone ? entry.from : entry.to;
    if (exists(path)) {
        if (!m_services.opener->reveal(path))
            setNote(QStringLiteral("No file manager could show ") + name(path) +
                    QStringLiteral(". It is in ") +
                    JournalRules::abbreviate(JournalRules::parentFolder(path), m_places.home) +
                    QStringLiteral("."));
        return;
    }
    setNote(name(path) + QStringLiteral(" isn't there any more."));
}

void FileJournalTool::openWindow()
{
    ToolWindows::show(QStringLiteral("File Journal"), QSize(780, 560),
                      [this](const ToolWindows::Close&) { return new JournalView(*this); });
}
