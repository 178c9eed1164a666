#pragma once

#include "KettlewingKit/Hosts/HostsFile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class PrivilegedHostsWriter;

// The hosts editor tool: the hosts file being edited and the bytes it was loaded from, the
// backups in "Hosts Backups", and saving through the privileged writer, so the administrator's
// password goes to the system and never to Kettlewing. Every editor window edits the one
// shared instance. Main thread only.
class HostsEditor : public QObject {
    Q_OBJECT
public:
    HostsEditor(std::shared_ptr<PrivilegedHostsWriter> writer, std::shared_ptr<Clock> clock,
                std::filesystem::path backups, QObject* parent = nullptr);
    ~HostsEditor() override;

    // Over the installed writer and clock, with the backups in the support folder; made on
    // first use and kept for the process. Reads nothing until load().
    static HostsEditor& shared();

    static constexpr const char* savedNote = "Saved. The old file is in Hosts Backups.";
    static constexpr const char* cancelledNote = "Not saved: the password prompt was cancelled.";

    const HostsFile& file() const { return m_file; }
    // The windows' edits; emits fileChanged.
    void setFile(HostsFile file);
    // Puts `lines` in place of lines [first, first + count); emits linesChanged.
    void replaceLines(size_t first, size_t count, std::vector<HostsFile::Line> lines);
    // HostsFile::replaceRawLines on the file; emits linesChanged.
    void replaceRawLines(size_t rawLines, size_t first, size_t count, QStringView text);
    // Grows by one with every change of the file, so a window can tell whether the file is still
    // the one it last made.
    quint64 version() const { return m_version; }
    // The file's text as last loaded; empty when it could not be read.
    const QString& original() const { return m_original; }
    // The result of the last save, or why the file cannot be edited.
    const std::optional<QString>& note() const { return m_note; }
    bool saving() const { return m_saving; }
    // False when the file could not be read as UTF-8 text: nothing is saved then, so an
    // unreadable file is never replaced by an empty one.
    bool isLoaded() const { return m_loaded; }
    // The file as the user knows it ("/etc/hosts").
    QString path() const;

    // Reads the file again; clears the note (or says why it could not be read).
    void load();
    // True when saving would write other text than was loaded (a final line feed aside).
    bool changed() const;
    // load(), then a new editor window.
    void open();

    // The backup folder, created when missing.
    std::filesystem::path backups() const;
    // The files in it named "hosts-…", newest first (descending by name).
    std::vector<std::filesystem::path> backupList() const;

    // Backs up the bytes as loaded under a name never used before, then asks the writer to
    // install `text`; the outcome arrives later in note(). Nothing starts while a save runs.
    void save(const QString& text);
    // Saves the text of a backup the same way; false, with the note saying why, when it cannot
    // be read as UTF-8 text.
    bool restore(const std::filesystem::path& backup);

signals:
    // The whole file changed.
    void fileChanged();
    // Only lines [first, first + removed) changed, into [first, first + added).
    void linesChanged(size_t first, size_t removed, size_t added);
    // original, note, saving or isLoaded changed.
    void stateChanged();

private:
    void setNote(std::optional<QString> note);
    void writeBackup();

    std::shared_ptr<PrivilegedHostsWriter> m_writer;
    std::shared_ptr<Clock> m_clock;
    std::filesystem::path m_backups;
    HostsFile m_file;
    quint64 m_version = 0;
    QString m_original;
    QByteArray m_loadedBytes;
    std::optional<QString> m_note;
    bool m_saving = false;
    bool m_loaded = false;
};
