#pragma once

#include "Kettlewing/Windows/KeyPanel.h"
#include "KettlewingKit/Paste/ClipHistory.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Clipboard;
struct ClipboardCopy;
class Clock;
class Defaults;
class FileOperations;
class RunningApps;
class ShortcutRemapper;

// The clipboard history tool (Advanced Paste): while on, records every text copy that isn't
// marked private in the history and keeps "clipboard-history.json" up to date; its picker pastes
// an entry back into the window the user was in, as copied or converted. One instance on the
// main thread for the life of the process.
class AdvancedPaste : public QObject {
    Q_OBJECT
public:
    // The paste forms, in the order of their keys (Return, Ctrl+1, Ctrl+2, Ctrl+3).
    enum class Form { asCopied, plain, markdown, json };

    // What the tool works with; the app's instance takes the installed services.
    struct Services {
        std::shared_ptr<Defaults> defaults;
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<FileOperations> files;
        // Sends the paste key, once it says it is ready (the desktop may ask the user first).
        std::shared_ptr<ShortcutRemapper> keys;
        // The folder of the history file; made (0700) at the first save, not before.
        std::filesystem::path supportFolder;
        // The name of the application that made a copy, recorded with it; none when the desktop
        // doesn't tell.
        std::function<std::optional<QString>(const ClipboardCopy&)> copyingApp;
        // Another application's active window (none when ours or none is), and making it active.
        std::function<std::optional<quint32>()> activeWindow;
        std::function<bool(quint32 window)> activateWindow;
        // Whether keys may be sent to another application at all.
        std::function<bool()> canType;
        std::function<void(const QString& title, const QString& detail)> toast;
        // Where the tray icon is on the screen; empty where there is none. The picker keeps
        // clear of it.
        std::function<QRect()> trayIcon;
        // A trouble with the history file the user must read once (a damaged file kept aside).
        std::function<void(const QString& title, const QString& text)> notice;
        // A change is read this long after it arrives: copies closer together count as one.
        int readDelayMs = 500;
        // The paste key goes this long after the window is asked to come back.
        int pasteDelayMs = 180;
        // The most of the history file that is read: what the app can write at most.
        std::uintmax_t historyFileBound = ClipHistoryFile::maxFileBytes;
    };

    static constexpr const char* limitKey = "paste.limit";
    // The marks of a copy that must not be kept, as the offered forms name them.
    static const QStringList& privateTypes();
    // Ctrl+V on the V key's position.
    static constexpr quint32 pasteKeyCode = 9;

    static AdvancedPaste& shared();
    static Services installedServices();
    // The application that holds the clipboard made the copy: ours, or the one with a window
    // of the holding process, else with a window of the class it names; none when neither
    // has one (a command-line tool).
    static std::function<std::optional<QString>(const ClipboardCopy&)>
    copyingAppOf(std::shared_ptr<RunningApps> apps);

    // Reads "paste.limit" (clamped to 1...1000) and the history file; watches nothing yet. A
    // history file that doesn't read, or is larger than the app writes, is moved aside as
    // "clipboard-history.json.damaged-<time>", the entries that do read (up to the bound) are
    // kept and saved at once, and the notice says so once.
    explicit AdvancedPaste(Services services, QObject* parent = nullptr);
    ~AdvancedPaste() override;

    const ClipHistory& history() const { return m_history; }
    bool paused() const { return m_paused; }
    // Not stored: every launch starts unpaused.
    void setPaused(bool paused);
    int limit() const { return m_limit; }
    // Stores "paste.limit" and gives the history the new limit; entries are trimmed at the next
    // recorded copy.
    void setLimit(int limit);
    std::filesystem::path historyFile() const { return m_services.supportFolder / "clipboard-history.json"; }

    // Starts watching the clipboard (what it holds already is never recorded).
    void start();
    // Stops watching and closes the picker; the history stays.
    void stop();
    bool isWatching() const { return m_watching; }
    // A change arrived and is waiting to be read.
    bool readPending() const { return m_readTimer.isActive() || m_reading; }

    // Opens the picker near the pointer, or closes it when it is open.
    void showPicker();
    // Closes the picker without pasting or going back to the other window.
    void closePicker();
    KeyPanel* panel() const { return m_panel; }

    // Flips the pin of the entry and saves; an id no longer there changes nothing.
    void togglePin(const QUuid& id);
    // Removes the entry and saves (also when it was gone already).
    void remove(const QUuid& id);
    // Empties the history, pinned entries too, and saves.
    void clearHistory();
    // Puts the entry on the clipboard in the form, closes the picker, brings back the window
    // that was active when it opened and pastes there; where it can't, the toast says to press
    // Ctrl+V and the form stays on the clipboard.
    void paste(const ClipHistory::Item& item, Form form);

    // Waits until every save handed to the writer thread is on disk.
    void flush();

Q_SIGNALS:
    void historyChanged();
    void pausedChanged();
    void limitChanged();
    void pickerChanged();

private:
    void clipboardChanged();
    void read();
    void record(const ClipboardCopy& copy);
    void save();
    void tellToPaste();
    void load();

    Services m_services;
    ClipHistory m_history;
    bool m_paused = false;
    int m_limit = ClipHistory::defaultLimit;
    bool m_watching = false;
    quint64 m_lastCount = 0;
    QTimer m_readTimer;
    quint64 m_readGeneration = 0;
    bool m_reading = false;
    QPointer<KeyPanel> m_panel;
    std::optional<quint32> m_previousWindow;

    std::mutex m_saveMutex;
    std::condition_variable m_saveDone;
    std::optional<QByteArray> m_pendingSave;
    bool m_writing = false;
    // A damaged history file that couldn't be moved aside: it is never written over.
    bool m_saveBlocked = false;
};
