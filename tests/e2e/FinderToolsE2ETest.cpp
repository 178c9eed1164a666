// The image resizer and the file locksmith on a real X server with their real engines: a batch
// of pictures resized through libvips with the progress shown, and a process that holds a
// folder listed and quit through its pidfd. Skips when the private desktop cannot start.
// Leaves screenshots of both windows in this test's build folder.
#include "Kettlewing/Locksmith/LocksmithTool.h"
#include "Kettlewing/Locksmith/LocksmithView.h"
#include "Kettlewing/Resize/ResizeTool.h"
#include "Kettlewing/Resize/ResizeView.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LazyImageResizer.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Linux/ProcfsProcessTable.h"
#include "Platform/Platform.h"
#include "Platform/Trash.h"
#include "tests/e2e/Desktop.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace fs = std::filesystem;

namespace {
// Starts the X server and points this very process at it, since the windows under test are opened
// by the test binary's own Qt. An empty display means there is no desktop, and each test checks
// that first.
struct PrivateDesktop {
    Desktop desktop;
    QString skipReason;
    QByteArray display;

    PrivateDesktop()
    {
        // This runs before main, where argv isn't at hand, so the arguments are read from /proc. A
        // run that only lists the tests needs no X server and goes without one.
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        if (!desktop.start(skipReason, false)) return;
        display = desktop.display.toLatin1();
        // Qt picks its platform plugin and display when the application object is made, so both
        // variables have to be set before that.
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
};

PrivateDesktop& desktop()
{
    // Built on the first call and kept until the process exits, so the tests share one server.
    static PrivateDesktop d;
    return d;
}

// Initialised before main runs, which forces the desktop up early enough for the environment to be
// in place. The comma expression merely gives the call a value to store.
const bool startedBeforeMain = (desktop(), true);

QSize sizeOf(const fs::path& p)
{
    // Asks the reader for the size without decoding the picture. A missing file gives an invalid
    // size, which fails the comparison like a wrong one.
    return QImageReader(QString::fromStdString(p.string())).size();
}
} // namespace

TEST(FinderToolsE2ETest, shouldResizeABatchWithProgressInTheWindow)
{
    if (desktop().display.isEmpty())
        KW_UNAVAILABLE() << "No private X desktop: " << desktop().skipReason.toStdString();
    const fs::path dir = TestEnvironment::freshFolder("photos");
    for (int i = 1; i <= 6; ++i) {
        QImage picture(2400, 1600, QImage::Format_RGB32);
        // Hues run from 50 to 300, within the 0 to 359 that QColor takes, so each picture has a
        // colour of its own.
        picture.fill(QColor::fromHsv(i * 50, 200, 200));
        ASSERT_TRUE(
            picture.save(QString::fromStdString((dir / ("photo-" + std::to_string(i) + ".jpg")).string())));
    }
    Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    Platform::install<ImageResizer>(
        std::make_shared<LazyImageResizer>(TestEnvironment::besideThisBinary("libKettlewingImageEngine.so")));
    Platform::install<FileOperations>(std::make_shared<LinuxFileOperations>());

    std::vector<fs::path> pictures;
    for (int i = 1; i <= 6; ++i)
        pictures.push_back(dir / ("photo-" + std::to_string(i) + ".jpg"));
    QWidget* window = ResizeTool::shared().openResize(pictures);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* view = window->findChild<ResizeView*>();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->choiceButton(QStringLiteral("Small")), Qt::LeftButton);
    QTest::mouseClick(view->resizeButton(), Qt::LeftButton);
    EXPECT_TRUE(view->progressBar()->isVisible());
    // The bar counts pictures, not per cent: six files, so a maximum of 6.
    EXPECT_EQ(view->progressBar()->maximum(), 6);
    // Waiting this way keeps the event loop turning, which the window needs to take in progress
    // while the batch runs.
    QTRY_VERIFY_WITH_TIMEOUT(!view->running(), 30000);
    EXPECT_EQ(view->progress(), 6);
    EXPECT_EQ(view->summaryLabel()->text(), "6 resized");
    // 2400 by 1600 scaled by 0.3 gives 720 by 480, so the 3:2 shape is kept. The result has a name
    // of its own, "photo-1 (Small).jpg" beside "photo-1.jpg".
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(sizeOf(dir / ("photo-" + std::to_string(i) + " (Small).jpg")), QSize(720, 480)) << i;
    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    Platform::reset();
}

TEST(FinderToolsE2ETest, shouldListAHolderAndQuitIt)
{
    if (desktop().display.isEmpty())
        KW_UNAVAILABLE() << "No private X desktop: " << desktop().skipReason.toStdString();
    const fs::path dir = TestEnvironment::freshFolder("held");
    Platform::install<ProcessTable>(std::make_shared<ProcfsProcessTable>());
    QProcess holder;
    // The working directory is what holds the folder: sleep opens no file in it.
    holder.setWorkingDirectory(QString::fromStdString(dir.string()));
    // Ten minutes outlast every wait below, so the process can't end by itself while the test is
    // looking.
    holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(holder.waitForStarted());
    const qint32 pid = qint32(holder.processId());

    QWidget* window = LocksmithTool::openLocksmith({dir});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* view = window->findChild<LocksmithView*>();
    ASSERT_NE(view, nullptr);
    // There may be no result yet, so that is asked first. The lambda reads the view afresh at each
    // call, which lets the same check poll for the holder's coming and, after the quit, for its
    // going.
    auto listed = [&] {
        return view->result() && std::any_of(view->result()->holders.begin(), view->result()->holders.end(),
                                             [&](const FileHolder& h) { return h.pid == pid; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 10000);
    // Answers the question in the user's place; it has to be set before the button is clicked.
    view->setAsk([](const FileHolder&) { return LocksmithView::Answer::quit; });
    QPushButton* quit = nullptr;
    // Rows carry the process id as their object name, so the button found belongs to our own sleep
    // and not to some other holder. With no such row the pointer stays null and the test stops
    // before clicking.
    for (QWidget* r : view->rows())
        if (r->objectName() == QString::number(pid))
            quit = r->findChild<QPushButton*>(QStringLiteral("quit"));
    ASSERT_NE(quit, nullptr);
    QTest::mouseClick(quit, Qt::LeftButton);
    // Also reaps the child, so no zombie entry stays behind in /proc for the next look.
    ASSERT_TRUE(holder.waitForFinished(5000));
    // Ended by a signal; a sleep that had simply run out would count as NormalExit.
    EXPECT_EQ(holder.exitStatus(), QProcess::CrashExit);
    // Looked for again after the quit: it is gone from the list.
    QTRY_VERIFY_WITH_TIMEOUT(view->result() && !listed(), 10000);
    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    Platform::reset();
}

// Closing keeps the window for the next one; opened again at once, before openbox has let go of
// it, it must come back framed, in front and with the new content.
TEST(FinderToolsE2ETest, shouldOpenAClosedWindowAgainFramedAndInFront)
{
    if (desktop().display.isEmpty())
        KW_UNAVAILABLE() << "No private X desktop: " << desktop().skipReason.toStdString();
    QString why;
    if (!desktop().desktop.startWindowManager(why)) KW_UNAVAILABLE() << "openbox: " << why.toStdString();
    // openbox and the platform go however the test ends: the other tests here run without them.
    const std::shared_ptr<void> restore(nullptr, [](void*) {
        // A shared_ptr made from a null pointer still calls its deleter at the end of the scope,
        // so this also runs when an ASSERT returns early.
        desktop().desktop.stopWindowManager();
        Platform::reset();
    });
    Platform::install<ProcessTable>(std::make_shared<ProcfsProcessTable>());
    const fs::path dir = TestEnvironment::freshFolder("again");
    fs::create_directory(dir / "inner");

    // A connection apart from Qt's, used to ask the server itself how the windows are nested. It
    // is declared after the guard above and so is closed before the window manager is stopped.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(desktop().display.constData(), nullptr), &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    // xcb_connect hands back an object even when it fails, so the error has to be asked for.
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A window manager puts a framed window inside one of its own, so a parent other than the root
    // means framed. No reply, as for a window that is gone, counts as not framed. The reply is the
    // caller's to free.
    auto framed = [&](QWidget* w) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(w->winId())), nullptr);
        const bool inFrame = tree && tree->parent != root;
        std::free(tree);
        return inFrame;
    };

    QWidget* first = LocksmithTool::openLocksmith({dir});
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    QTRY_VERIFY_WITH_TIMEOUT(framed(first) && first->isActiveWindow(), 10000);
    // Taken only once the window is framed and active, when the window manager has placed it.
    const QRect place = first->geometry();
    // A QPointer turns null when the view is deleted, which is how the check further down sees
    // that the old content went.
    QPointer<LocksmithView> before = first->findChild<LocksmithView*>();
    QTRY_VERIFY_WITH_TIMEOUT(before->result(), 10000);
    // Nothing waits between this click and the next opening; a pause here would let the window
    // manager finish with the window and the case would no longer be tested.
    QTest::mouseClick(before->doneButton(), Qt::LeftButton);

    QWidget* again = LocksmithTool::openLocksmith({dir / "inner"});
    ASSERT_EQ(again, first) << "the closed window is taken again";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    QTRY_VERIFY_WITH_TIMEOUT(framed(again) && again->isActiveWindow(), 10000);
    EXPECT_EQ(again->geometry(), place);
    // Comes before the search for the new view: while the old one is still a child of the same
    // window, findChild could return that instead.
    QTRY_VERIFY(before.isNull());
    auto* view = again->findChild<LocksmithView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->title().contains(QStringLiteral("inner"))) << view->title().toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(view->result(), 10000);
    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!again->isVisible(), 5000);
}
