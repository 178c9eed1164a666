#pragma once

#include "Platform/PrivilegedHostsWriter.h"

#include <QObject>

// Saves through `pkexec <helper> <sha256 of the loaded bytes>` with the text on standard input:
// no shell, no file of ours that root reads. The helper and its polkit action are installed by
// the set-up that `make run` does as root. Tests point it at the test build of the helper and a
// file of their own, with or without pkexec in front.
class PkexecHostsWriter : public PrivilegedHostsWriter {
public:
    struct Config {
        QString target = QStringLiteral("/etc/hosts");
        // Empty: the installed one.
        QString helper;
        // Empty: the helper runs directly, as the calling user (tests).
        QString launcher = QStringLiteral("/usr/bin/pkexec");
        // Hands `--target <target>` to the helper; only its test build takes it.
        bool passTarget = false;
        // Checks that the helper and its polkit action are installed, root's and unwritable by
        // others; off for a test helper.
        bool checkInstall = true;
        // How long the helper may take once it says it started (the password prompt before that
        // takes what the user takes): then the save is reported as not done.
        int helperTimeoutMs = 30000;
    };

    // The installed helper on /etc/hosts through pkexec.
    PkexecHostsWriter();
    explicit PkexecHostsWriter(Config config);

    // Where the set-up installs the helper and the polkit action that names it.
    static QString installedHelper();
    static QString installedPolicy();

    QString path() const override { return m_config.target; }
    // Only a regular file, opened without waiting (a FIFO in its place is refused at once).
    Loaded read() override;
    void write(const QByteArray& text, const QByteArray& loaded, Done done) override;
    QString setupNote() const override;

    // What pkexec's 127 meant, told by its message: no polkit service, no authentication agent
    // to ask with, a refusal, or something else (its first line).
    static Result noApproval(const QByteArray& pkexecMessage);

private:
    Config m_config;
};
