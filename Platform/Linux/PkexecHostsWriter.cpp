/*
 * Reads the hosts file directly, and saves it by running a helper program, through a launcher when
 * one is set. The bytes read() returned are to be passed to write() as `loaded`: their SHA-256
 * goes to the helper as an argument, the new text through its standard input. write() doesn't wait
 * for the helper; the outcome comes through `done`, which needs a running event loop.
 */
#include "Platform/Linux/PkexecHostsWriter.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 maxHostsFile = 64 * 1024 * 1024;
// pkexec's own statuses: the prompt was dismissed or refused, and no authority could be asked.
constexpr int pkexecNotAuthorized = 126;
constexpr int pkexecNoAuthority = 127;

// True for a regular file that root owns and that neither its group nor others can write: mode
// 0644 passes, 0664 doesn't. A symbolic link is followed, so its target is judged.
bool isRootsAndSealed(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Cuts a message down to its first line, without one closing full stop: "Refused.\nMore" gives
// "Refused".
QString firstLine(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes).trimmed();
    QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.endsWith(QLatin1Char('.'))) line.chop(1);
    return line;
}

} // namespace

PkexecHostsWriter::PkexecHostsWriter() : PkexecHostsWriter(Config{}) {}

PkexecHostsWriter::PkexecHostsWriter(Config config) : m_config(std::move(config))
{
    if (m_config.helper.isEmpty()) m_config.helper = installedHelper();
}

QString PkexecHostsWriter::installedHelper()
{
    return QStringLiteral("/usr/local/libexec/kettlewing/kettlewing-hosts-writer");
}

QString PkexecHostsWriter::installedPolicy()
{
    return QStringLiteral("/usr/share/polkit-1/actions/org.kettlewing.hosts.policy");
}

PrivilegedHostsWriter::Loaded PkexecHostsWriter::read()
{
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO that nobody writes to; the
    // check below then turns it away.
    const int fd =
        ::open(QFile::encodeName(m_config.target).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {{},
                QStringLiteral("Couldn't read %1: %2.")
                    .arg(m_config.target, QString::fromLocal8Bit(std::strerror(errno)))};
    struct stat st {};
    // Asked of the open descriptor and not the path, so the file checked is the one read, even if
    // the path is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {{}, QStringLiteral("Couldn't read %1: it isn't a regular file.").arg(m_config.target)};
    }
    QFile file;
    // Once this succeeds the QFile owns the descriptor and closes it on every later return.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {{}, QStringLiteral("Couldn't read %1: %2.").arg(m_config.target, file.errorString())};
    }
    if (file.size() > maxHostsFile)
        return {{}, QStringLiteral("%1 is larger than 64 MiB.").arg(m_config.target)};
    // One byte more than allowed is asked for, so a file that grew after the size check shows:
    // 67108864 bytes pass, 67108865 don't.
    QByteArray bytes = file.read(maxHostsFile + 1);
    if (file.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("Couldn't read %1: %2.").arg(m_config.target, file.errorString())};
    if (bytes.size() > maxHostsFile)
        return {{}, QStringLiteral("%1 is larger than 64 MiB.").arg(m_config.target)};
    return {bytes, {}};
}

// Empty when saving can go ahead. Without a launcher pkexec isn't looked for, and without
// `checkInstall` neither the helper nor its policy is.
QString PkexecHostsWriter::setupNote() const
{
    if (!m_config.launcher.isEmpty() && !QFileInfo(m_config.launcher).isExecutable())
        return QStringLiteral(
            "Saving needs pkexec, which isn't installed. As root, run: apt-get install pkexec");
    if (!m_config.checkInstall) return {};
    if (!isRootsAndSealed(m_config.helper) || !isRootsAndSealed(installedPolicy()))
        return QStringLiteral(
                   "Saving needs Kettlewing's hosts helper, which isn't installed. As root, run: %1")
            .arg(QString::fromUtf8(BuildInfo::sourceDir) +
                 QStringLiteral("/scripts/install-hosts-helper.sh ") +
                 QString::fromUtf8(BuildInfo::binaryDir));
    return {};
}

// Status 127 covers several causes, so the message decides. Unavailable is for cases where nobody
// could be asked; a refusal or an unknown message is Failed, the latter with its own first line as
// the reason.
PrivilegedHostsWriter::Result PkexecHostsWriter::noApproval(const QByteArray& pkexecMessage)
{
    // pkexec's messages are not translated.
    if (pkexecMessage.contains("Error getting authority"))
        return {Outcome::Unavailable,
                QStringLiteral("Not saved: no polkit service answered, so no administrator could be asked.")};
    // No agent registered for the session, and no terminal for pkexec's own.
    if (pkexecMessage.contains("No authentication agent found") ||
        pkexecMessage.contains("Error creating textual authentication agent"))
        return {Outcome::Unavailable,
                QStringLiteral("Not saved: no polkit authentication agent is running, so no administrator "
                               "could be asked. A polkit agent must run in this session (for example "
                               "lxpolkit); start one and save again.")};
    if (pkexecMessage.contains("Not authorized"))
        return {Outcome::Failed, QStringLiteral("polkit refused to authorize the change")};
    const QString why = firstLine(pkexecMessage);
    return {Outcome::Failed, why.isEmpty() ? QStringLiteral("pkexec refused") : why};
}

void PkexecHostsWriter::write(const QByteArray& text, const QByteArray& loaded, Done done)
{
    // Defers the answer to the event loop, so `done` doesn't run while the caller is still inside
    // write().
    const auto finish = [done](Result result) {
        QTimer::singleShot(0, QCoreApplication::instance(), [done, result] { done(result); });
    };
    if (const QString note = setupNote(); !note.isEmpty()) {
        finish({Outcome::Unavailable, note});
        return;
    }
    QStringList arguments;
    if (m_config.passTarget) arguments << QStringLiteral("--target") << m_config.target;
    arguments << QString::fromLatin1(QCryptographicHash::hash(loaded, QCryptographicHash::Sha256).toHex());
    QString program = m_config.helper;
    // With a launcher the helper's path becomes its first argument: launcher, helper, the target
    // if passed, then the hash. Without one the helper runs directly with the rest.
    if (!m_config.launcher.isEmpty()) {
        arguments.prepend(m_config.helper);
        program = m_config.launcher;
    }

    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(arguments);
    const bool viaPkexec = !m_config.launcher.isEmpty();
    // Answered once: by the helper's end, or by the time running out after it said it started.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared by all the handlers below. Several can fire for one run, as a kill after
    // the deadline also ends the process, and only the first answer counts.
    const auto answer = [answered, done](const Result& result) {
        if (*answered) return;
        *answered = true;
        done(result);
    };
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, answer, program](QProcess::ProcessError e) {
            // Other errors are left to `finished`, which isn't emitted when the start fails; so
            // this case has to answer and delete the process itself.
            if (e != QProcess::FailedToStart) return;
            process->deleteLater();
            answer(
                {Outcome::Unavailable,
                 QStringLiteral("Not saved: %1 couldn't start (%2).").arg(program, process->errorString())});
        });
    // Belongs to the process and goes with it. It isn't started here, so time spent at the
    // password prompt doesn't count.
    auto* deadline = new QTimer(process);
    deadline->setSingleShot(true);
    const int timeoutMs = m_config.helperTimeoutMs;
    QObject::connect(deadline, &QTimer::timeout, process, [process, answer, timeoutMs] {
        answer({Outcome::Failed, QStringLiteral("the hosts helper didn't finish within %1 seconds; revert "
                                                "to see the file as it is now")
                                     .arg(timeoutMs / 1000.0)});
        // Stopped where it can be: one that pkexec runs is root's, and is left to end on its own.
        process->kill();
    });
    // The helper's one line of output says it runs: the prompt, if any, is over.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, deadline, timeoutMs] {
        process->readAllStandardOutput();
        // Further output while the timer runs doesn't extend the time.
        if (!deadline->isActive()) deadline->start(timeoutMs);
    });
    QObject::connect(
        process, &QProcess::finished, process,
        [process, answer, viaPkexec](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            const QByteArray err = process->readAllStandardError();
            // Checked first, as the exit code means nothing after a crash.
            if (status != QProcess::NormalExit) {
                answer({Outcome::Failed, QStringLiteral("the hosts helper stopped unexpectedly")});
            } else if (code == 0) {
                answer({Outcome::Saved, {}});
            } else if (viaPkexec && code == pkexecNotAuthorized) {
                answer({Outcome::Cancelled, {}});
            } else if (viaPkexec && code == pkexecNoAuthority) {
                answer(noApproval(err));
            } else {
                const QString why = firstLine(err);
                answer({Outcome::Failed, why.isEmpty() ? QStringLiteral("the hosts helper refused") : why});
            }
        });
    process->start();
    // Buffered until the helper runs; dropped with the process when it cannot start.
    process->write(text);
    // Takes effect once the buffered text is written; the helper then sees the end of its input.
    process->closeWriteChannel();
}
