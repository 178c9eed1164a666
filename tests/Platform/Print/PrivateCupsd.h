#pragma once

// A print server of the test's own: cupsd on a socket in a temporary folder, with one cups-pdf
// queue that turns what it is sent into a PDF in that folder. It never reaches the machine's
// printers or its cupsd: it listens only on its own socket, and runs in a mount namespace of
// its own where the folder stands in for /etc/cups (cups-pdf reads its settings only from
// there), so nothing of the machine's is read or written.
//
// What made an earlier form of this test fail: its queue was a raw queue on a file: device,
// which runs no filter and no backend, so cupsd marked the job completed and wrote nothing; and
// its folder was below the test's own 0700 folder, where the filters, run as "lp", can read
// neither the queue's PPD nor the job ("Unable to copy PDF file: Permission denied").

#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSizeF>
#include <QString>
#include <QThread>
#include <csignal>
#include <cups/cups.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class PrivateCupsd {
public:
    // Starts the server and adds the queue "kwpdf" as the default; `why` says what failed.
    void start()
    {
        // cupsd runs its backends as other users and cups-pdf as root; the namespace needs root too.
        if (::geteuid() != 0) {
            why = "a print server of the test's own needs root";
            return;
        }
        for (const char* program : {"/usr/sbin/cupsd", "/usr/lib/cups/backend/cups-pdf", "/usr/bin/pdfinfo"})
            if (::access(program, X_OK) != 0) {
                why = std::string(program) + " is missing (scripts/packages.txt installs it)";
                return;
            }
        const char* ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd";
        // Not below the test's own temporary folder: that one is closed to other users, and the
        // filters run as "lp" (they could read neither the queue's PPD nor the job's file).
        QByteArray made = QFile::encodeName(QDir::tempPath() + "/kettlewing-cupsd-XXXXXX");
        if (!::mkdtemp(made.data())) {
            why = "no folder for cupsd";
            return;
        }
        folder = QFile::decodeName(made);
        ::chmod(made.constData(), 0755);
        for (const char* sub : {"spool", "cache", "state", "log", "out", "pdf-spool", "ppd", "ssl"})
            QDir().mkpath(folder + "/" + sub);
        ::chmod(QFile::encodeName(folder + "/out").constData(), 0777);
        write("cupsd.conf",
              "Listen " + folder +
                  "/cups.sock\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        write("cups-files.conf", "ServerRoot " + folder + "\nRequestRoot " + folder + "/spool\nCacheDir " +
                                     folder + "/cache\nStateDir " + folder + "/state\nTempDir " + folder +
                                     "/spool\nErrorLog " + folder + "/log/error_log\nAccessLog " + folder +
                                     "/log/access_log\nPageLog " + folder +
                                     "/log/page_log\nGroup lp\nSystemGroup root\n");
        // Read by the backend as /etc/cups/cups-pdf.conf inside the namespace.
        write("cups-pdf.conf", "Out " + folder + "/out\nAnonDirName " + folder + "/out\nSpool " + folder +
                                   "/pdf-spool\nLog " + folder + "/log\nGrp root\nLabel 1\n");

        const QByteArray root = QFile::encodeName(folder);
        const QByteArray conf = QFile::encodeName(folder + "/cupsd.conf");
        const QByteArray files = QFile::encodeName(folder + "/cups-files.conf");
        m_pid = ::fork();
        if (m_pid == 0) {
            // Our folder over /etc/cups, seen by this cupsd and its children only.
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(root.constData(), "/etc/cups", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(126);
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.constData(), "-s", files.constData(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // libcups keeps the server each thread read at its first call (Qt's print support may
        // have made one on this thread already): the environment reaches the threads to come,
        // cupsSetServer this one.
        socket = QFile::encodeName(folder + "/cups.sock");
        ::setenv("CUPS_SERVER", socket.constData(), 1);
        ::cupsSetServer(socket.constData());
        QDeadlineTimer deadline(20000);
        bool added = false;
        while (!added && !deadline.hasExpired()) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                why = WIFEXITED(status) && WEXITSTATUS(status) == 126
                          ? "cupsd could not have a mount namespace of its own"
                          : "cupsd ended at start: " + log().toStdString();
                return;
            }
            added = run({"/usr/sbin/lpadmin", "-p", "kwpdf", "-v", "cups-pdf:/", "-E", "-P", ppd});
            if (!added) QThread::msleep(100);
        }
        if (!added || !run({"/usr/sbin/lpadmin", "-d", "kwpdf"}))
            why = "cupsd did not take the queue: " + log().toStdString();
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (!folder.isEmpty()) QDir(folder).removeRecursively();
    }

    // Waits until cupsd reports `jobs` jobs completed or stopped in all, and answers the PDFs the
    // queue wrote.
    QStringList waitForJobs(int jobs, int milliseconds = 30000) const
    {
        QDeadlineTimer deadline(milliseconds);
        while (log().count("Job completed.") + log().count("Job stopped") < jobs && !deadline.hasExpired())
            QThread::msleep(50);
        QStringList out;
        for (const QString& name : QDir(folder + "/out").entryList({QStringLiteral("*.pdf")}, QDir::Files))
            out << folder + "/out/" + name;
        return out;
    }

    // cupsd's error log, where it says what each job did.
    QByteArray log() const
    {
        QFile f(folder + "/log/error_log");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }

    // The page count pdfinfo reads in a PDF; -1 when it can't.
    static int pdfinfoPages(const QString& pdf)
    {
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {pdf});
        if (!p.waitForFinished(10000) || p.exitCode() != 0) return -1;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
            if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
        return -1;
    }

    // The size of the first page pdfinfo reads in a PDF, in points; empty when it can't.
    static QSizeF pdfinfoPageSize(const QString& pdf)
    {
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {pdf});
        if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
        for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
            if (line.startsWith("Page size:")) {
                const QList<QByteArray> words = line.mid(10).simplified().split(' ');
                if (words.size() >= 3 && words[1] == "x")
                    return QSizeF(words[0].toDouble(), words[2].toDouble());
            }
        return {};
    }

    QString folder;
    QByteArray socket;
    std::string why;

private:
    void write(const char* name, const QString& text)
    {
        QFile f(folder + "/" + name);
        if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    }
    static bool run(const QStringList& command)
    {
        QProcess p;
        p.start(command.front(), command.mid(1));
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    pid_t m_pid = -1;
};

// A fixture whose suite shares one such server, started before its first test. `Suite` is the
// fixture itself (each suite has a server of its own); `Base` is the fixture it extends.
template <class Suite, class Base = ::testing::Test> class WithPrivateCupsd : public Base {
protected:
    static inline PrivateCupsd cupsd;

    static void SetUpTestSuite() { cupsd.start(); }
    static void TearDownTestSuite() { cupsd.stop(); }
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << cupsd.why;
        if (!cupsd.why.empty()) KW_UNAVAILABLE() << cupsd.why;
        Base::SetUp();
    }
};
