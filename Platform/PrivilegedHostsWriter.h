#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

// Reads the system's hosts file and replaces it with an administrator's approval. The app
// never writes it itself: a small fixed program of ours, run as root, checks the text again and
// installs it only when the file still holds the bytes the editor loaded. Main thread.
class PrivilegedHostsWriter {
public:
    struct Loaded {
        QByteArray bytes;
        // Empty when the file was read; else why not, worded for the user.
        QString error;
    };

    enum class Outcome {
        Saved,
        Cancelled,   // the administrator's prompt was dismissed or refused
        Failed,      // the writer refused or failed; `message` says why
        Unavailable, // saving cannot work here; `message` says what is missing or what to run
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        // For Failed: a phrase without a final full stop. For Unavailable: whole sentences.
        QString message;
    };
    using Done = std::function<void(const Result&)>;

    virtual ~PrivilegedHostsWriter() = default;

    // The file being edited, as the user knows it ("/etc/hosts").
    virtual QString path() const = 0;
    // Reads the whole file now; small, so the main thread may wait for it.
    virtual Loaded read() = 0;
    // Starts replacing the file with `text`, refused when the file no longer holds `loaded`.
    // Returns at once; `done` runs once on the main thread when it has finished (also when it
    // could not start).
    virtual void write(const QByteArray& text, const QByteArray& loaded, Done done) = 0;
    // Empty when saving can work here; else what is missing and what to run, as a sentence.
    virtual QString setupNote() const { return {}; }

    // Reads nothing and saves nothing, saying so.
    static std::shared_ptr<PrivilegedHostsWriter> unavailable();
};
