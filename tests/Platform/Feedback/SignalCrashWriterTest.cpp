/*
 * Crashes forked children on purpose and checks the reports they leave, since a crash in the test
 * process would end the whole run. crashChild() arms the writer in the child, runs the crash there
 * and hands the raw wait status to the parent, which then reads the folder with the same
 * Diagnostics functions that condense a report. Each test uses its own temporary folder, so the
 * latest crash found there is its own.
 */
#include "Platform/Linux/SignalCrashWriter.h"

#include "KettlewingKit/Feedback/CrashReport.h"

#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

// `volatile` keeps the store from being optimised away, and staying out of line keeps it a call of
// its own.
[[gnu::noinline]] void writeThroughNull(volatile int* p)
{
    *p = 1;
}

// Runs `crash` in a child with the writer armed; returns how the child ended.
int crashChild(const fs::path& folder, void (*crash)())
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A limit of zero keeps the kernel from writing a core file for a crash that is intended.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // Exit code 3 means arming failed, 4 that the crash returned; neither counts as a signal,
        // so WIFSIGNALED tells them from a real crash. _exit skips the exit handlers and buffered
        // output inherited from the parent.
        if (!SignalCrashWriter().arm(folder, "9.8.7")) ::_exit(3);
        crash();
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

unsigned mode(const fs::path& p)
{
    // Zeroed first, so a failed stat gives mode 0, which matches none of the expected modes.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST(SignalCrashWriter, aFaultLeavesAReportTheReaderCondenses)
{
    QTemporaryDir home;
    // None of the three levels exists yet, so the writer has to make them all.
    const fs::path folder =
        fs::path(home.path().toStdString()) / "state" / "Kettlewing" / "DiagnosticReports";
    const int status = crashChild(folder, [] { writeThroughNull(nullptr); });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV) << "the default action still ends the process";
    EXPECT_EQ(mode(folder), 0700u);

    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++files;
        EXPECT_TRUE(Diagnostics::isCrashReportName(entry.path().filename().string())) << entry.path();
        EXPECT_EQ(mode(entry.path()), 0600u);
    }
    EXPECT_EQ(files, 1);

    const auto crash = Diagnostics::latestCrash(folder, double(std::time(nullptr)));
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->appVersion, "9.8.7");
    EXPECT_EQ(crash->exception,
              QStringLiteral("SEGV_MAPERR \u00B7 SIGSEGV \u00B7 Segmentation fault \u2014 at 0x0"));
    ASSERT_FALSE(crash->frames.isEmpty());
    // The top frame must lie in the test program, where writeThroughNull is, and not in a library.
    EXPECT_TRUE(crash->frames.first().startsWith("PlatformFeedbackTests  0x"))
        << crash->frames.first().toStdString();
    EXPECT_LE(crash->frames.size(), 40);
}

TEST(SignalCrashWriter, anAbortLeavesAReportToo)
{
    QTemporaryDir home;
    const fs::path folder = fs::path(home.path().toStdString()) / "reports";
    const int status = crashChild(folder, [] { std::abort(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const auto crash = Diagnostics::latestCrash(folder, double(std::time(nullptr)));
    ASSERT_TRUE(crash);
    // abort() sends the signal to its own thread, hence SI_TKILL, and no address follows as it
    // does for a fault.
    EXPECT_EQ(crash->exception, QStringLiteral("SI_TKILL \u00B7 SIGABRT \u00B7 Aborted"));
    bool libc = false;
    for (const auto& f : crash->frames)
        libc = libc || f.startsWith("libc.so");
    EXPECT_TRUE(libc) << crash->frames.join('\n').toStdString();
}

TEST(SignalCrashWriter, twoCrashesInOneSecondKeepBothReports)
{
    QTemporaryDir home;
    const fs::path folder = fs::path(home.path().toStdString()) / "reports";
    // Run back to back, the two can fall in the same second; a shared file name would leave one
    // report.
    crashChild(folder, [] { std::abort(); });
    crashChild(folder, [] { std::abort(); });
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 2);
}

TEST(SignalCrashWriter, refusesAFolderItCannotMake)
{
    QTemporaryDir home;
    // A plain file stands where a parent folder is needed, so "file/reports" can't be made, not
    // even by root.
    const fs::path blocker = fs::path(home.path().toStdString()) / "file";
    ::close(::open(blocker.c_str(), O_CREAT | O_WRONLY, 0600));
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(SignalCrashWriter().arm(blocker / "reports", "1") ? 1 : 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
