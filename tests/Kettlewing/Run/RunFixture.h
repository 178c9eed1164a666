/*
 * Sets up RunTool for tests with fakes in place of the desktop's services. SetUp installs them in
 * Platform, so a tool from make() works with the same objects the test holds and can prepare or
 * inspect. The tool's requests come back through host(), whose callbacks read enabled and
 * pickerShortcut and write to ran and openedWindows. openAndType drives the tool and runs the
 * event loop while the app listing comes in.
 */
#pragma once

#include "Kettlewing/Run/RunTool.h"
#include "Platform/Fake/FakeAppCatalog.h"
#include "Platform/Fake/FakeClipboard.h"
#include "Platform/Fake/FakeDesktopOpener.h"
#include "Platform/Fake/FakeFileNameSearch.h"
#include "Platform/Fake/FakeSearchApp.h"
#include "Platform/Fake/FakeSettingsOpener.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"
#include "Platform/TextRecognizer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <gtest/gtest.h>

// Reads the lines a test wrote into the picture's "lines" text, one per line feed.
class PictureTextRecognizer : public TextRecognizer {
public:
    Recognition recognize(const QImage& image, Level, bool) override
    {
        Recognition r;
        const QStringList lines = image.text(QStringLiteral("lines")).split(u'\n', Qt::SkipEmptyParts);
        // Line i sits at 1 - (i + 1) × 0.05: the first at 0.95, the second at 0.90, so y falls
        // from one line to the next and 20 lines fit. Each is 0.04 high, which keeps neighbours
        // apart.
        for (int i = 0; i < lines.size(); ++i)
            r.pieces.push_back(ReadPiece{QRectF(0.05, 1 - (i + 1) * 0.05, 0.9, 0.04), lines[i]});
        return r;
    }
};

// Asks the condition before the clock, so one that already holds succeeds even with ms 0. Events
// are processed in between, so queued results can arrive.
template <typename F> bool waitFor(F&& condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::install<Defaults>(defaults);
        Platform::install<AppCatalog>(apps);
        Platform::install<SettingsOpener>(settings);
        Platform::install<FileNameSearch>(files);
        Platform::install<SearchApp>(ravelook);
        Platform::install<Clipboard>(clipboard);
        Platform::install<DesktopOpener>(opener);
        Platform::install<TextRecognizer>(std::make_shared<PictureTextRecognizer>());
    }

    // The callbacks read the fixture's members when called, so a test can change enabled or
    // pickerShortcut after make(). They hold a bare this, so the tool mustn't outlive the fixture.
    RunTool::Host host()
    {
        RunTool::Host h;
        h.enabled = [this] { return enabled; };
        h.shortcut = [this](ToolID t) -> std::optional<Shortcut> {
            if (t == ToolID::colorPicker && pickerShortcut) return Shortcut{8, 0x1900};
            return std::nullopt;
        };
        h.runTool = [this](ToolID t) { ran.push_back(t); };
        h.openWindow = [this](const QString& id) { openedWindows.append(id); };
        h.showPanel = false;
        return h;
    }

    std::unique_ptr<RunTool> make(RunWindows windows = {})
    {
        // Without one from the test, canRead answers false.
        if (!windows.canRead) windows.canRead = [] { return false; };
        return std::make_unique<RunTool>(host(), windows);
    }

    // Opens, types, and waits until the listing of apps has landed in the rows.
    void openAndType(RunTool& run, const QString& text)
    {
        run.open();
        run.setQuery(text);
        if (!apps->installed.isEmpty()) {
            const QString first = apps->installed.front().name;
            waitFor([&] { return apps->listed > 0; });
            // listed may rise before the apps are in the rows, so events run for another 300 ms.
            QDeadlineTimer settle(300);
            while (!settle.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    QStringList titles(const RunTool& run)
    {
        QStringList out;
        for (const auto& i : run.items())
            out.append(i.title);
        return out;
    }

    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeAppCatalog> apps = std::make_shared<FakeAppCatalog>();
    std::shared_ptr<FakeSettingsOpener> settings = std::make_shared<FakeSettingsOpener>();
    std::shared_ptr<FakeFileNameSearch> files = std::make_shared<FakeFileNameSearch>();
    std::shared_ptr<FakeSearchApp> ravelook = std::make_shared<FakeSearchApp>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeDesktopOpener> opener = std::make_shared<FakeDesktopOpener>();
    std::set<ToolID> enabled{ToolID::colorPicker, ToolID::awake};
    bool pickerShortcut = true;
    std::vector<ToolID> ran;
    QStringList openedWindows;
};
