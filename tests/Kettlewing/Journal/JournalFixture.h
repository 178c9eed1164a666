/*
 * Gives journal tests a tool wired to real files in fresh folders and to fakes for the clock,
 * settings, opener and file events. services() hands the fixture's shared parts to the tool, so a
 * test can steer and inspect it from outside: toasts land in a list, and report() feeds events in.
 * For an event to carry the file's real inode, the file has to be in its new place before report()
 * runs.
 */
#pragma once

#include "Kettlewing/Journal/FileJournalTool.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeDesktopOpener.h"
#include "Platform/Fake/FakeFileEvents.h"
#include "Platform/Fake/FaultyFileOperations.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/FreedesktopTrash.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

// A journal tool on a home folder of the test's own, with real files, the real freedesktop
// Trash of the isolated home, and file events the test hands in.
class JournalFixture : public ::testing::Test {
protected:
    fs::path home = TestEnvironment::freshFolder("journal-home");
    fs::path support = TestEnvironment::freshFolder("journal-support");
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    // Counts Unix seconds: 1'800'000'000 is 15 January 2027, 08:00 UTC.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'800'000'000.0);
    std::shared_ptr<FaultyFileOperations> files =
        std::make_shared<FaultyFileOperations>(std::make_shared<LinuxFileOperations>());
    std::shared_ptr<FreedesktopTrash> trash = std::make_shared<FreedesktopTrash>();
    std::shared_ptr<FakeFileEvents> events = std::make_shared<FakeFileEvents>();
    std::shared_ptr<FakeDesktopOpener> opener = std::make_shared<FakeDesktopOpener>();
    std::vector<std::pair<QString, QString>> toasts;

    void SetUp() override
    {
        fs::create_directories(home / "Documents");
        fs::create_directories(home / "Desktop");
    }

    FileJournalTool::Services services(std::shared_ptr<FileEvents> source = nullptr)
    {
        FileJournalTool::Services s;
        s.defaults = defaults;
        s.clock = clock;
        s.files = files;
        s.trash = trash;
        s.events = source ? source : events;
        s.opener = opener;
        s.home = home;
        s.supportFolder = support;
        // The callback captures the fixture, so the tool must not outlive it.
        s.toast = [this](const QString& t, const QString& d) { toasts.push_back({t, d}); };
        return s;
    }

    std::unique_ptr<FileJournalTool> make(std::shared_ptr<FileEvents> source = nullptr)
    {
        return std::make_unique<FileJournalTool>(services(source));
    }

    // Replaces what the file held, but makes no folders: the parent has to exist already.
    static void put(const fs::path& p, const std::string& bytes = "x")
    {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, the same as an empty one.
    static std::string read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Gives 0 when nothing is at the path. lstat looks at a symlink itself, not at its target.
    static std::uint64_t inode(const fs::path& p)
    {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
    }

    // Moves a file for real and hands the tool the two halves the system would report.
    void moveAndReport(const fs::path& from, const fs::path& to, std::uint64_t cookie)
    {
        fs::rename(from, to);
        report(from, to, cookie);
    }
    // Delivers through the fixture's own events, so a tool made with another source hears nothing.
    // When nothing is at the target, st stays zeroed and the event carries inode 0.
    void report(const fs::path& from, const fs::path& to, std::uint64_t cookie)
    {
        auto batch = FakeFileEvents::move(from, to, cookie, fs::is_directory(to));
        struct stat st {};
        ::lstat(to.c_str(), &st);
        batch[1].device = LinuxFileOperations::deviceNumber(st.st_dev);
        batch[1].inode = std::uint64_t(st.st_ino);
        ASSERT_TRUE(events->deliver(batch));
    }

    std::optional<std::vector<JournalEntry>> saved(FileJournalTool& tool)
    {
        // Saves run on a pool thread, so the file is current only after flush().
        tool.flush();
        QFile f(QFile::decodeName(QByteArray::fromStdString(tool.journalFile().native())));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return JournalFile::decode(f.readAll());
    }

    // Runs the event loop until the condition holds, for at most ten seconds.
    template <class F> static bool waitUntil(F condition)
    {
        QElapsedTimer timer;
        timer.start();
        // A condition that already holds returns at once, without running the event loop.
        while (!condition()) {
            if (timer.elapsed() > 10000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
};
