/*
 * Checks how crash reports and core dumps are condensed to a time, a version, an exception line
 * and a list of frames, and which of several crashes is chosen. Reports are written to a temporary
 * folder with a set modification time, or passed as text straight to the condensing step. Core
 * dumps are passed in as entries with their stack text. Everything is measured against one fixed
 * moment, so ages and printed times come out the same on every run.
 */
#include "KettlewingKit/Feedback/CrashReport.h"

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;
constexpr double now = 1797429909; // 2026-12-16T14:05:09Z
constexpr double day = 86400;

// A report is two JSON objects parted by the first line feed: a header with the version and pid,
// then the body, which may itself run over several lines.
const char* goodReport = R"({"app_name":"Kettlewing","app_version":"1.2.0","pid":42}
{"exception":{"type":"SEGV_MAPERR","signal":"SIGSEGV"},"termination":{"indicator":"Segmentation fault"},
 "faultingThread":0,"threads":[{"frames":[{"imageIndex":0,"symbol":"0x1f2e"}]}],"usedImages":[{"name":"kettlewing"}]})";

class CrashFolder : public ::testing::Test {
protected:
    // The modification time is set after the stream, a temporary, has closed at the end of its
    // statement; a later write would move it again. Seconds are converted to the file clock
    // because last_write_time takes no system clock time.
    void write(const std::string& name, const std::string& text, double modified)
    {
        const fs::path p = folder() / name;
        std::ofstream(p, std::ios::binary) << text;
        const auto sys = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(modified)));
        fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
    }
    fs::path folder() const { return fs::path(m_dir.path().toStdString()); }

    QTemporaryDir m_dir;
};

std::optional<FeedbackPayload::Crash> condense(const std::string& text)
{
    return Diagnostics::condenseCrash(QByteArray::fromStdString(text), now);
}
} // namespace

// Age is judged by the file's modification time, as the reports carry no time of their own.
TEST_F(CrashFolder, onlyOurReportsYoungerThanFourteenDaysCount)
{
    EXPECT_EQ(Diagnostics::latestCrash(folder() / "missing", now), std::nullopt);
    // These are all ten seconds old, so only the name can rule them out: it must start with
    // "Kettlewing-" and end in ".ips", in exactly that case.
    for (const char* other : {"kettlewing-a.ips", "Kettlewing.ips", "Kettlewinga.ips", "Kettlewing-a.ips.gz",
                              "Kettlewing-a.crash", "Kettlewing-a.IPS", "Other-a.ips"})
        write(other, goodReport, now - 10);
    // Exactly fourteen days is already too old; the report below is an hour younger and counts.
    write("Kettlewing-old.ips", goodReport, now - 14 * day);
    EXPECT_EQ(Diagnostics::latestCrash(folder(), now), std::nullopt);

    write("Kettlewing-recent.ips", goodReport, now - 14 * day + 3600);
    const auto crash = Diagnostics::latestCrash(folder(), now);
    ASSERT_TRUE(crash);
    // 14:05:09 on 16 December less fourteen days plus one hour is 15:05:09 on 2 December.
    EXPECT_EQ(crash->time, "2026-12-02T15:05:09Z");
    EXPECT_EQ(crash->appVersion, "1.2.0");
    EXPECT_EQ(crash->exception, QStringLiteral("SEGV_MAPERR \u00B7 SIGSEGV \u00B7 Segmentation fault"));
    EXPECT_EQ(crash->frames, QStringList{"kettlewing  0x1f2e"});
}

TEST_F(CrashFolder, theNewestDecidesEvenWhenItIsDamaged)
{
    // The older report has the later name, so picking by name order would give "old".
    write("Kettlewing-z.ips",
          R"({"app_version":"old"})"
          "\n{}",
          now - 2 * day);
    write("Kettlewing-a.ips",
          R"({"app_version":"new"})"
          "\n{}",
          now - day);
    EXPECT_EQ(Diagnostics::latestCrash(folder(), now)->appVersion, "new");

    // The newest file is chosen before its content is read. When it can't be parsed the answer is
    // nothing, although two older readable reports lie beside it.
    write("Kettlewing-b.ips", R"({"app_version":"newest"})", now - 10); // no line feed
    EXPECT_EQ(Diagnostics::latestCrash(folder(), now), std::nullopt);
    write("Kettlewing-b.ips", "{}\nnot json", now - 10);
    EXPECT_EQ(Diagnostics::latestCrash(folder(), now), std::nullopt);
    write("Kettlewing-b.ips", "{}\n{}\xff", now - 10);
    EXPECT_EQ(Diagnostics::latestCrash(folder(), now), std::nullopt);
    // A date in the future is kept and wins.
    write("Kettlewing-b.ips",
          R"({"app_version":"future"})"
          "\n{}",
          now + day);
    EXPECT_EQ(Diagnostics::latestCrash(folder(), now)->appVersion, "future");
}

TEST(CrashReport, exceptionLine)
{
    struct Case {
        std::string body;
        QString expected;
    };
    // Type, signal and indicator are joined by middle dots, and the message follows a dash, even
    // when it stands alone. Values of the wrong kind, such as the number 7 for a signal, are
    // passed over without failing the report.
    const std::vector<Case> cases = {
        {R"({"exception":{"type":"T","signal":"S","message":"M"},"termination":{"indicator":"I"}})",
         QStringLiteral("T \u00B7 S \u00B7 I \u2014 M")},
        {R"({"termination":{"indicator":"I"}})", "I"},
        {R"({"exception":{"type":"","signal":7}})", ""},
        {R"({"exception":{"message":"M"}})", QStringLiteral(" \u2014 M")},
        {R"({"exception":"T"})", ""},
        {"{}", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(condense("{}\n" + c.body)->exception, c.expected) << c.body;
    EXPECT_EQ(condense("{}\n{}")->appVersion, "?");
    // Both parts must be objects; an array in either place rejects the whole report.
    EXPECT_EQ(condense("[]\n{}"), std::nullopt);
    EXPECT_EQ(condense("{}\n[]"), std::nullopt);
}

TEST(CrashReport, frames)
{
    // The second image has no name, so index 1 gives "?" just as the indexes 9 and -1 outside the
    // list do.
    const std::string images = R"("usedImages":[{"name":"N"},{"other":1}])";
    const std::string frames =
        R"([{"imageIndex":0,"symbol":"F","sourceFile":"/src/a/C.cpp","sourceLine":12},)"
        R"({"imageIndex":0,"symbol":"F","sourceFile":"/src/a/C.cpp"},)"
        R"({"imageIndex":9},{"imageIndex":1,"symbol":"G","sourceLine":3},{"imageIndex":-1,"symbol":"H","sourceFile":"C.cpp","sourceLine":1.5}])";
    // The report has two threads, the first with five frames and the second with none; the
    // argument adds the faulting thread's index, or leaves it out.
    const auto withThreads = [&](const std::string& faulting) {
        return "{}\n{" + images + R"(,"threads":[{"frames":)" + frames + "},{}]" + faulting + "}";
    };
    EXPECT_EQ(condense(withThreads(""))->frames,
              (QStringList{"N  F  (C.cpp:12)", "N  F", "?  ", "?  G", "?  H"}));
    EXPECT_TRUE(condense(withThreads(R"(,"faultingThread":1)"))->frames.isEmpty()) << "thread without frames";
    // With two threads, 2 is just past the end; it and -1 give no frames instead of falling back
    // to thread 0.
    EXPECT_TRUE(condense(withThreads(R"(,"faultingThread":2)"))->frames.isEmpty());
    EXPECT_TRUE(condense(withThreads(R"(,"faultingThread":-1)"))->frames.isEmpty());
    EXPECT_EQ(condense(withThreads(R"(,"faultingThread":"1")"))->frames.size(), 5)
        << "not an integer: thread 0";
    EXPECT_TRUE(condense(R"({}
{"threads":[{"frames":[{"symbol":"F"}]}]})")
                    ->frames.isEmpty())
        << "no usedImages";

    // An empty image list still lets frames through, with "?" for the image, unlike a missing one.
    std::string many = R"({}
{"usedImages":[],"threads":[{"frames":[)";
    for (int i = 0; i < 100; ++i)
        many += (i ? "," : "") + std::string(R"({"symbol":"f)") + std::to_string(i) + "\"}";
    many += "]}]}";
    const auto crash = condense(many);
    // At most forty frames are kept, counted from the top of the stack, so f0 to f39 remain of the
    // hundred. The size is asserted because first() and last() need a list that isn't empty.
    ASSERT_EQ(crash->frames.size(), 40);
    EXPECT_EQ(crash->frames.first(), "?  f0");
    EXPECT_EQ(crash->frames.last(), "?  f39");
}

namespace {
// Holds lines before the trace, a frame without a symbol, one without a module, a line that is no
// frame, and a second thread.
const char* stackText = "Process 4242 (kettlewing) of user 1000 dumped core.\n\n"
                        "Module libQt6Core.so.6 from deb qt6-base-6.4.2\n"
                        "Stack trace of thread 4242:\n"
                        "#0  0x00007f0000001000 raise (libc.so.6 + 0x3c0ab)\n"
                        "#1  0x00007f0000002000 n/a (kettlewing + 0x1234)\n"
                        "#2  0x00007f0000003000 n/a (n/a + 0x0)\n"
                        "garbage line\n"
                        "#3  0x00007f0000004000 QObject::event(QEvent*) (libQt6Core.so.6 + 0x99)\n"
                        "\n"
                        "Stack trace of thread 4243:\n"
                        "#0  0x0000000000000001 poll (libc.so.6 + 0x1)\n";
} // namespace

TEST(Coredump, framesOfTheFirstThread)
{
    // Where the symbol is "n/a" the offset in the module takes its place, so "n/a (kettlewing +
    // 0x1234)" becomes "kettlewing  0x1234". The line that is no frame is skipped without ending
    // the list, and thread 4243 adds nothing.
    EXPECT_EQ(Diagnostics::coredumpFrames(QString::fromUtf8(stackText)),
              (QStringList{"libc.so.6  raise", "kettlewing  0x1234", "?  0x0",
                           "libQt6Core.so.6  QObject::event(QEvent*)"}));
    EXPECT_TRUE(Diagnostics::coredumpFrames("Process 1 dumped core.").isEmpty());
    QString many = "Stack trace of thread 1:\n";
    for (int i = 0; i < 60; ++i)
        many += QStringLiteral("#%1  0x10 f%1 (lib.so + 0x1)\n").arg(i);
    const auto frames = Diagnostics::coredumpFrames(many);
    ASSERT_EQ(frames.size(), 40);
    EXPECT_EQ(frames.last(), "lib.so  f39");

    // Signal number 11 is reported as SIGSEGV, and the entry's time, a minute before now, becomes
    // 14:04:09.
    const auto crash = Diagnostics::condenseCoredump({4242, "", 11, now - 60, QString::fromUtf8(stackText)});
    EXPECT_EQ(crash.exception, "SIGSEGV");
    EXPECT_EQ(crash.appVersion, "?");
    EXPECT_EQ(crash.time, "2026-12-16T14:04:09Z");
}

TEST_F(CrashFolder, theNewestOfReportsAndCoreDumpsWinsAndOurOwnPidsAreNotCountedTwice)
{
    write("Kettlewing-a.ips",
          R"({"app_version":"1.0","pid":77})"
          "\n{}",
          now - 3 * day);
    const CoredumpEntry older{10, "SIGABRT", 6, now - 4 * day,
                              "Stack trace of thread 10:\n#0  0x1 abort (libc.so.6 + 0x2)\n"};
    const CoredumpEntry newer{11, "SIGSEGV", 11, now - day, ""};
    // Shares pid 77 with the report, so it counts as the same crash and is dropped, although it is
    // the newest of all.
    const CoredumpEntry sameProcess{77, "SIGSEGV", 11, now - 10, ""};
    const CoredumpEntry tooOld{12, "SIGBUS", 7, now - 14 * day, ""};

    EXPECT_EQ(Diagnostics::latestCrash(folder(), now, {older, tooOld})->appVersion, "1.0");
    EXPECT_EQ(Diagnostics::latestCrash(folder(), now, {older, newer, sameProcess})->exception, "SIGSEGV");
    // The time tells the two SIGSEGV entries apart: one day back is the entry with pid 11, not the
    // one with pid 77.
    EXPECT_EQ(Diagnostics::latestCrash(folder(), now, {older, newer, sameProcess})->time,
              "2026-12-15T14:05:09Z");
    EXPECT_EQ(Diagnostics::latestCrash(folder(), now, {sameProcess, older})->appVersion, "1.0");
    // A missing report folder doesn't stop core dumps from being considered.
    EXPECT_EQ(Diagnostics::latestCrash(folder() / "missing", now, {older})->frames,
              QStringList{"libc.so.6  abort"});
    EXPECT_EQ(Diagnostics::latestCrash(folder() / "missing", now, {tooOld}), std::nullopt);
}
