// The clipboard picker over 1,000 entries, on the offscreen platform: from the run entry to the
// list's first painted frame (goal 50 ms), and from one search keystroke to the list painted
// again (goal one frame, 16 ms). Prints min / median / max of each over the runs.
#include "Kettlewing/Paste/AdvancedPaste.h"
#include "Kettlewing/Paste/PastePicker.h"
#include "Platform/Fake/FakeClipboard.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeShortcutRemapper.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LinuxFileOperations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

void report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s min %7.2f ms  median %7.2f ms  max %7.2f ms  (%zu runs)\n", what, ms.front(),
                ms[ms.size() / 2], ms.back(), ms.size());
}

bool waitPainted(PaintWatch& watch)
{
    QElapsedTimer t;
    t.start();
    while (!watch.painted && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return watch.painted;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;

    ClipHistory history(1000);
    for (int i = 0; i < 1000; ++i) {
        QString text = QStringLiteral("Entry %1: ").arg(i) + QString(40 + i % 300, QChar(u'a' + i % 26));
        auto item = ClipHistory::Item::make(
            text, i % 3 ? std::nullopt : std::optional<QString>(QStringLiteral("<b>x</b>")),
            QStringLiteral("Editor"), 700000000 + i);
        item.pinned = i % 50 == 0;
        history.items.push_back(item);
    }
    const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "Kettlewing";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "clipboard-history.json", std::ios::binary)
        << ClipHistoryFile::encode(history).toStdString();

    AdvancedPaste::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.defaults->setInteger(QStringLiteral("paste.limit"), 1000);
    s.clipboard = std::make_shared<FakeClipboard>();
    s.clock = std::make_shared<FakeClock>();
    s.files = std::make_shared<LinuxFileOperations>();
    s.keys = std::make_shared<FakeShortcutRemapper>();
    s.supportFolder = folder;
    s.activeWindow = [] { return std::optional<quint32>(1); };
    s.activateWindow = [](quint32) { return true; };
    s.canType = [] { return true; };
    AdvancedPaste paste(std::move(s));
    if (paste.history().items.size() != 1000) return 1;

    std::vector<double> open, keystroke;
    for (int run = 0; run < 30; ++run) {
        QElapsedTimer t;
        t.start();
        paste.showPicker();
        auto* picker = static_cast<PastePicker*>(paste.panel()->content());
        PaintWatch watch;
        picker->list()->viewport()->installEventFilter(&watch);
        if (!waitPainted(watch)) return 2;
        open.push_back(t.nsecsElapsed() / 1e6);

        watch.painted = false;
        t.restart();
        QTest::keyClick(picker->searchField(), Qt::Key_A);
        if (!waitPainted(watch)) return 3;
        keystroke.push_back(t.nsecsElapsed() / 1e6);
        picker->list()->viewport()->removeEventFilter(&watch);
        paste.closePicker();
        QCoreApplication::processEvents();
    }
    report("run entry to first painted list", open);
    report("search keystroke to list painted", keystroke);
    return 0;
}
