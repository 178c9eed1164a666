// The CUPS backend against a print server of the test's own: cupsd on a socket in a temporary
#include "tests/Platform/Print/PdfOfPages.h"
// folder, with one queue that writes what it is sent to a file.
#include "Platform/Linux/CupsPrinting.h"
#include "tests/support/TestEnvironment.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
void write(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

class CupsPrintingTest : public ::testing::Test {
protected:
    static inline pid_t cupsd = -1;
    static inline QString folder;
    static inline std::string why;

    static void SetUpTestSuite()
    {
        // cupsd starts its backends as the lp user, which only root can do.
        if (::geteuid() != 0) {
            why = "a print server of the test's own needs root";
            return;
        }
        folder = QString::fromStdString(TestEnvironment::freshFolder("cups"));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        for (const char* sub : {"spool", "cache", "state", "log", "out"})
            ::mkdir(QFile::encodeName(folder + "/" + sub).constData(), 0755);
        ::chmod(QFile::encodeName(folder + "/out").constData(), 0777);
        write(folder + "/cupsd.conf",
              "Listen " + folder +
                  "/cups.sock\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                  "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        write(folder + "/cups-files.conf",
              "FileDevice Yes\nServerRoot " + folder + "\nRequestRoot " + folder + "/spool\nCacheDir " +
                  folder + "/cache\nStateDir " + folder + "/state\nTempDir " + folder + "/spool\nErrorLog " +
                  folder + "/log/error_log\nAccessLog " + folder + "/log/access_log\nPageLog " + folder +
                  "/log/page_log\nGroup lp\nSystemGroup root\n");
        cupsd = ::fork();
        if (cupsd == 0) {
            const QByteArray conf = QFile::encodeName(folder + "/cupsd.conf");
            const QByteArray files = QFile::encodeName(folder + "/cups-files.conf");
            ::execlp("cupsd", "cupsd", "-f", "-c", conf.constData(), "-s", files.constData(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // libcups reads the server once, at its first call.
        qputenv("CUPS_SERVER", QFile::encodeName(folder + "/cups.sock"));
        QDeadlineTimer deadline(20000);
        bool added = false;
        while (!added && !deadline.hasExpired()) {
            QProcess lpadmin;
            lpadmin.start(QStringLiteral("lpadmin"),
                          {"-p", "kwtest", "-v", "file://" + folder + "/out/job.pdf", "-E", "-m", "raw"});
            added = lpadmin.waitForFinished(10000) && lpadmin.exitCode() == 0;
            if (!added) QThread::msleep(100);
        }
        QProcess setDefault;
        setDefault.start(QStringLiteral("lpadmin"), {"-d", "kwtest"});
        if (!added || !setDefault.waitForFinished(10000) || setDefault.exitCode() != 0)
            why = "cupsd did not start";
    }
    static void TearDownTestSuite()
    {
        if (cupsd > 0) {
            ::kill(cupsd, SIGTERM);
            ::waitpid(cupsd, nullptr, 0);
        }
    }
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << why;
        ASSERT_TRUE(why.empty()) << why;
    }
};
} // namespace

TEST_F(CupsPrintingTest, shouldSayWhyAJobWasRefused)
{
    CupsPrinting printing;
    PrintJob job;
    job.pdf = pdfOfPages(1);
    job.printer = QStringLiteral("no-such-printer");
    const auto refused = printing.submit(job);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith(QStringLiteral("The printer took no job"))) << refused->toStdString();
}
