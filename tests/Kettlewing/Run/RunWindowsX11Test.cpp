// The launcher's window search with the real window system on Xvfb with openbox: two windows of
// another process show known text, one right over the other. Both are read through their
// Composite stills by the real text recognizer, the covered one included, and choosing the
// covered one's row makes it the active window, on top.
#include "Platform/Linux/LazyTextRecognizer.h"
#include "Platform/Linux/X11RunningApps.h"
#include "Platform/Linux/X11WindowCapture.h"
#include "RunFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XSession.h"

#include <QProcess>

namespace {
using Kind = RunItem::Kind;

// One fixture window, "shown <id>" once it is drawn.
struct TextWindow {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    quint32 id = 0;

    bool start(const QByteArray& display, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process->setProcessEnvironment(env);
        process->start(QString::fromStdString(TestEnvironment::besideThisBinary("KettlewingTextWindow")),
                       args);
        return waitFor(
                   [&] {
                       const QByteArray line = process->canReadLine() ? process->readLine() : QByteArray();
                       if (line.startsWith("shown ")) id = quint32(line.mid(6).trimmed().toULongLong());
                       return id != 0 || process->state() == QProcess::NotRunning;
                   },
                   20000) &&
               id != 0;
    }
    ~TextWindow()
    {
        process->kill();
        process->waitForFinished();
    }
};

class RunWindowsX11Test : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        XSession::Options options;
        options.screens = {QSize(800, 600)};
        options.windowManager = true;
        session = std::make_unique<XSession>(options);
        if (!session->start()) KW_UNAVAILABLE() << session->error().toStdString();
        system = std::make_shared<X11RunningApps>(session->display());
        Platform::install<RunningApps>(system);
        Platform::install<WindowCapture>(std::make_shared<X11WindowCapture>(session->display()));
        Platform::install<TextRecognizer>(std::make_shared<LazyTextRecognizer>());
    }

    std::optional<quint32> front()
    {
        const QList<DesktopWindow> shown = system->windows();
        if (shown.isEmpty()) return std::nullopt;
        return shown.front().id;
    }

    const RunItem* row(const RunTool& run, quint32 window)
    {
        for (const RunItem& item : run.items())
            if (item.kind == Kind::window && item.id == QStringLiteral("win:") + QString::number(window))
                return &item;
        return nullptr;
    }

    std::unique_ptr<XSession> session;
    std::shared_ptr<X11RunningApps> system;
};

TEST_F(RunWindowsX11Test, shouldReadACoveredWindowAndRaiseIt)
{
    // The ledger first; the notes then open in front of it and cover it whole.
    TextWindow ledger, notes;
    ASSERT_TRUE(
        ledger.start(session->display(), {"Ledger", "60", "60", "520", "240", "Invoice 4471", "overdue"}));
    ASSERT_TRUE(waitFor([&] { return front() == ledger.id; }, 10000));
    ASSERT_TRUE(notes.start(session->display(), {"Notes", "40", "40", "600", "320", "Groceries", "bread"}));
    ASSERT_TRUE(waitFor([&] { return front() == notes.id; }, 10000));
    const auto ledgerFrame = system->windowFrame(ledger.id), notesFrame = system->windowFrame(notes.id);
    ASSERT_TRUE(ledgerFrame && notesFrame);
    ASSERT_TRUE(notesFrame->contains(*ledgerFrame)) << "the ledger must lie wholly under the notes";

    defaults->setValue(QStringLiteral("run.windows"), true);
    auto run = make(RunWindows::standard());
    run->open();
    ASSERT_TRUE(waitFor([&] { return run->windowStatus() && run->windowStatus()->endsWith("read"); }, 60000));
    EXPECT_EQ(run->windowStatus(), "2 open windows read");
    QString read;
    for (const WindowText& w : run->windowTexts())
        read += QStringLiteral("%1 (%2): %3\n").arg(w.id).arg(w.title, w.lines.join(u'|'));

    // Found by words only its picture shows (not its title), under its application and title.
    run->setQuery(QStringLiteral("w: 4471 overdue"));
    const RunItem* found = row(*run, ledger.id);
    ASSERT_TRUE(found) << "the covered window's text was not read; read:\n" << read.toStdString();
    EXPECT_EQ(found->title, QStringLiteral("KettlewingTextWindow — Ledger"));
    EXPECT_TRUE(found->subtitle.contains(QStringLiteral("4471"))) << found->subtitle.toStdString();
    EXPECT_FALSE(row(*run, notes.id)) << read.toStdString();
    run->setQuery(QStringLiteral("w: groceries"));
    EXPECT_TRUE(row(*run, notes.id)) << read.toStdString();
    EXPECT_FALSE(row(*run, ledger.id)) << read.toStdString();

    // Chosen, the covered window becomes the active one and comes to the front.
    run->setQuery(QStringLiteral("w: 4471"));
    int index = -1;
    for (int i = 0; i < int(run->items().size()); ++i)
        if (&run->items()[size_t(i)] == row(*run, ledger.id)) index = i;
    ASSERT_GE(index, 0);
    run->setSelected(index);
    run->activate();
    EXPECT_FALSE(run->isOpen());
    EXPECT_TRUE(waitFor(
        [&] {
            const auto focused = system->focusedWindow();
            return focused && focused->id == ledger.id && front() == ledger.id;
        },
        10000));

    // Once the window manager has quit, its lists are left behind but nobody keeps them: the
    // status says the windows couldn't be read instead of counting what is stale.
    session->stopWindowManager();
    run->open();
    EXPECT_EQ(
        run->windowStatus(),
        QStringLiteral("Couldn't read the windows: no window manager that lists its windows is running"));
}
} // namespace
