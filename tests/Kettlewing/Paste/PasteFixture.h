/*
 * Builds a real AdvancedPaste whose surroundings a test can steer and inspect. A test sets the
 * fixture's fields, calls make(), puts copies on the fake clipboard and calls settle() before it
 * looks at the history. What the tool does to the outside comes back in activated, toasts and
 * notices, and its stored history through fileBytes(). make() has to come before settle() and
 * texts(), which use the paste pointer without a check.
 */
#pragma once

#include "Kettlewing/Paste/AdvancedPaste.h"
#include "Platform/Fake/FakeClipboard.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/FakeShortcutRemapper.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

// Advanced Paste over fakes: the clipboard, the clock, the paste key and the windows are the
// test's; the history file goes to a fresh folder through the real file operations.
class PasteFixture : public ::testing::Test {
public:
    // Public and static so that tests on other fixtures can use it too. Runs the event loop in
    // slices of up to 5 ms until done() holds or ms have passed.
    static bool waitFor(const std::function<bool()>& done, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Asked once more, so a condition met by the last slice of events still counts as success.
        return done();
    }

protected:
    void TearDown() override
    {
        // Flushed while the fixture's fields still exist, because the callbacks given in make()
        // capture this.
        if (paste) paste->flush();
        paste.reset();
    }

    // A second call replaces the tool, and references to the earlier one then dangle. historyBound
    // is read here, so a test has to set it first, while activeWindow and canType are read at each
    // callback and may change later.
    AdvancedPaste& make()
    {
        AdvancedPaste::Services s;
        s.defaults = prefs;
        s.clipboard = clipboard;
        s.clock = clock;
        s.files = std::make_shared<LinuxFileOperations>();
        s.keys = keys;
        s.supportFolder = folder;
        s.copyingApp = AdvancedPaste::copyingAppOf(apps);
        s.activeWindow = [this] { return activeWindow; };
        s.activateWindow = [this](quint32 w) {
            activated.push_back(w);
            return true;
        };
        s.canType = [this] { return canType; };
        s.toast = [this](const QString& title, const QString& detail) {
            toasts << title + QStringLiteral("|") + detail;
        };
        s.notice = [this](const QString& title, const QString& text) {
            notices << title + QStringLiteral("|") + text;
        };
        s.readDelayMs = 20;
        s.pasteDelayMs = 10;
        s.historyFileBound = historyBound;
        paste = std::make_unique<AdvancedPaste>(std::move(s));
        return *paste;
    }

    // Waits until the copy the clipboard holds has been read.
    void settle()
    {
        // A failed ASSERT returns from settle() only; the calling test goes on.
        ASSERT_TRUE(waitFor([&] { return !paste->readPending(); }));
    }

    static QStringList texts(const std::vector<ClipHistory::Item>& items)
    {
        QStringList out;
        for (const auto& i : items)
            out << i.text;
        return out;
    }
    QStringList texts() const { return texts(paste->history().items); }

    std::filesystem::path historyFile() const { return folder / "clipboard-history.json"; }
    QByteArray fileBytes() const
    {
        std::ifstream in(historyFile(), std::ios::binary);
        return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    std::shared_ptr<MemoryDefaults> prefs = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeClipboard> clipboard = [] {
        auto c = std::make_shared<FakeClipboard>();
        // The same process id as the app and the window below, which ties a copy to the editor.
        c->copierPid = 4242;
        return c;
    }();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'800'000'000.0);
    std::shared_ptr<FakeShortcutRemapper> keys = std::make_shared<FakeShortcutRemapper>();
    std::filesystem::path folder =
        std::filesystem::path(TestEnvironment::freshFolder("paste")) / "Kettlewing";
    // The editor (process 4242, window 7) makes the copies unless a test says otherwise.
    std::shared_ptr<FakeRunningApps> apps = [] {
        auto a = std::make_shared<FakeRunningApps>();
        a->apps = {RunningApp{QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), 4242}};
        DesktopWindow w;
        w.id = 7;
        w.pid = 4242;
        w.appID = QStringLiteral("org.example.Editor");
        a->desktopWindows = {w};
        return a;
    }();
    std::optional<quint32> activeWindow = 7;
    std::vector<quint32> activated;
    bool canType = true;
    std::uintmax_t historyBound = ClipHistoryFile::maxFileBytes;
    QStringList toasts;
    QStringList notices;
    std::unique_ptr<AdvancedPaste> paste;
};
