#pragma once

#include "KettlewingKit/Journal/JournalRules.h"

#include <QObject>
#include <QString>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Clock;
class Defaults;
class DesktopOpener;
class FileEvents;
class FileOperations;
class Trash;

// The File Journal tool: watches the home folder while it is on, turns each batch of file
// events into journal entries, keeps them newest first in "file-journal.json", and puts any
// entry back. One instance on the main thread for the life of the process; views follow its
// signals and call its operations.
class FileJournalTool : public QObject {
    Q_OBJECT
public:
    // What the tool works with; the app's instance takes the installed services.
    struct Services {
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<FileOperations> files;
        std::shared_ptr<Trash> trash;
        std::shared_ptr<FileEvents> events;
        std::shared_ptr<DesktopOpener> opener;
        std::filesystem::path home;
        // The folder that holds the journal file; made 0700 when missing.
        std::filesystem::path supportFolder;
        // The heads-up toast after an undo; the app's shows HUD::show.
        std::function<void(const QString& title, const QString& detail)> toast;
        // A trouble with the journal file the user must read once (a damaged file kept aside);
        // the app's shows a Notice.
        std::function<void(const QString& title, const QString& text)> notice;
    };

    static constexpr int limit = 5000;
    static constexpr int minKeepDays = 1;
    static constexpr int maxKeepDays = 3650;
    // How long the file events of the tool's own undo are waited for.
    static constexpr double expectedSeconds = 30;

    static FileJournalTool& shared();
    static Services installedServices();

    // Reads the preferences and the journal file, prunes and saves once.
    explicit FileJournalTool(Services services, QObject* parent = nullptr);
    ~FileJournalTool() override;

    const std::vector<JournalEntry>& entries() const { return m_entries; }
    int keepDays() const { return m_keepDays; }
    bool paused() const { return m_paused; }
    // The latest status or error line; empty when there is none.
    QString note() const { return m_note; }
    // Whether any entry can still be undone (not undone yet).
    bool hasUndoable() const;
    const JournalPlaces& places() const { return m_places; }
    std::filesystem::path journalFile() const { return m_services.supportFolder / "file-journal.json"; }

    // Stores "journal.keepDays" (clamped to 1...3650) and prunes at once.
    void setKeepDays(int days);
    // Stores "journal.paused"; while paused every batch of events is dropped.
    void setPaused(bool paused);
    // Empties the journal, writes the empty file and clears the note.
    void clear();

    // Starts watching the home folder unless it already is. A refusal goes to the note.
    void start();
    // Stops watching; the entries and the file stay.
    void stop();
    bool isWatching() const { return bool(m_watch); }

    // How undo would put the entry back, as the files are now.
    JournalRules::UndoPlan plan(const JournalEntry& entry) const;
    // Puts one entry back; nothing on success, else the message (also set as the note).
    std::optional<QString> undo(const JournalEntry& entry);
    // Undoes the newest entry that isn't undone yet; "Nothing to undo." when there is none.
    void undoLatest();
    // As undo and undoLatest, for places that don't show the note: a failure is told in the toast.
    void undoAndTell(const JournalEntry& entry);
    void undoLatestAndTell();
    // Shows the entry's item selected in the file manager.
    void reveal(const JournalEntry& entry);
    // Opens a new "File Journal" window.
    void openWindow();

    // Waits until every save handed to the writer thread is on disk.
    void flush();

Q_SIGNALS:
    void entriesChanged();
    void keepDaysChanged();
    void pausedChanged();
    void noteChanged();

private:
    struct Expected {
        std::string from;
        std::string to;
        double until = 0;
    };

    void handle(const std::vector<FSRawEvent>& batch);
    void prune();
    void save();
    void setNote(const QString& note);
    void load();
    bool exists(const std::string& path) const;
    double now2001() const;

    Services m_services;
    JournalPlaces m_places;
    std::vector<JournalEntry> m_entries;
    int m_keepDays = 30;
    bool m_paused = false;
    QString m_note;
    std::vector<FSRawEvent> m_leftovers;
    std::vector<Expected> m_expected;
    struct WatchHolder;
    std::unique_ptr<WatchHolder> m_watch;
    // Batches of a stopped watch may still be queued; they carry the generation they came from.
    quint64 m_generation = 0;
    QString m_watchProblem;
    // Saving is refused while an unreadable journal couldn't be kept aside.
    bool m_saveBlocked = false;

    std::mutex m_saveMutex;
    std::condition_variable m_saveDone;
    std::optional<QByteArray> m_pendingSave;
    bool m_writing = false;
};
