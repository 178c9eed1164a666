/*
 * Opens windows with ToolWindows::show, which takes a title, a size and a function that builds the
 * content, and checks how they are listed, placed, closed and used again. A closed window leaves
 * openWindows() at once but can be kept for a while, and the next show() takes it with new
 * content, so a window may outlive several contents. The old content goes by deferred deletion,
 * which settle() runs. The confirmation tests stand apart: they build a message box, press a key
 * in it and read the answer.
 */
#include "Kettlewing/Windows/ToolWindows.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Runs the deferred deletes first, which release closed contents, and then the remaining events,
// such as layout requests. A check made before this call still sees the old content alive.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class ToolWindowsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Closing need not destroy a window: one may be kept and taken by a later show().
        for (QWidget* w : ToolWindows::openWindows())
            w->close();
        settle();
    }
};
} // namespace

TEST_F(ToolWindowsTest, everyCallMakesANewListedWindow)
{
    QWidget* a =
        ToolWindows::show(QStringLiteral("Hosts Editor"), {760, 560}, [](const auto&) { return new QLabel; });
    QWidget* b =
        ToolWindows::show(QStringLiteral("Hosts Editor"), {760, 560}, [](const auto&) { return new QLabel; });
    EXPECT_NE(a, b);
    // The list follows the order in which the windows were shown.
    EXPECT_EQ(ToolWindows::openWindows(), (QList<QWidget*>{a, b}));
    EXPECT_EQ(a->windowTitle(), QStringLiteral("Hosts Editor"));

    b->close();
    settle();
    EXPECT_EQ(ToolWindows::openWindows(), QList<QWidget*>{a})
        << "closing one leaves the other with the same title listed";
    EXPECT_TRUE(a->isVisible());
}

TEST_F(ToolWindowsTest, windowHasTheRequestedSizeAndIsCentred)
{
    QWidget* w = ToolWindows::show(QStringLiteral("File Journal"), {780, 560}, [](const auto&) {
        auto* big = new QLabel;
        // A minimum well below 780 by 560 leaves the requested size to decide.
        big->setMinimumSize(100, 100);
        return big;
    });
    EXPECT_EQ(w->size(), QSize(780, 560));
    const QRect screen = w->screen()->availableGeometry();
    // A few pixels are allowed for rounding when the window is centred.
    EXPECT_LE(std::abs(w->geometry().center().x() - screen.center().x()), 3);
    EXPECT_LE(std::abs(w->geometry().center().y() - screen.center().y()), 3);
    const Qt::WindowFlags f = w->windowFlags();
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
}

TEST_F(ToolWindowsTest, closeActionClosesItsOwnWindowAndIsHarmlessAfterwards)
{
    ToolWindows::Close closeFirst;
    QPointer<QLabel> firstContent;
    QPointer<QWidget> first =
        ToolWindows::show(QStringLiteral("Glenrow"), {820, 560}, [&](const ToolWindows::Close& close) {
            // The close action is copied out of the builder so that it can be called after its
            // content is gone.
            closeFirst = close;
            firstContent = new QLabel;
            return firstContent.data();
        });
    QWidget* second =
        ToolWindows::show(QStringLiteral("Glenrow"), {820, 560}, [](const auto&) { return new QLabel; });

    closeFirst();
    settle();
    EXPECT_TRUE(firstContent.isNull()) << "a closed window's content is released";
    EXPECT_EQ(ToolWindows::openWindows(), QList<QWidget*>{second});

    // A second call finds its content already closed and must not fall through to the other window
    // with the same title.
    closeFirst();
    settle();
    EXPECT_EQ(ToolWindows::openWindows(), QList<QWidget*>{second});

    // The next window is the first one taken again: the first content's close action is stale.
    QWidget* third =
        ToolWindows::show(QStringLiteral("Glenrow"), {820, 560}, [](const auto&) { return new QLabel; });
    EXPECT_EQ(third, first.data());
    // The widget is the same as the first one, so an action tied to the window alone would close
    // the third here. It has to be tied to the use it was made for.
    closeFirst();
    settle();
    // A window taken again is listed last, like a new one, although the widget is older than the
    // second.
    EXPECT_EQ(ToolWindows::openWindows(), (QList<QWidget*>{second, third}));
    EXPECT_TRUE(third->isVisible());
}

TEST_F(ToolWindowsTest, theNextWindowTakesTheLastOneClosedWithItsOwnContentAlone)
{
    QPointer<QLabel> before;
    QWidget* a = ToolWindows::show(QStringLiteral("File Locksmith"), {600, 440}, [&](const auto&) {
        before = new QLabel(QStringLiteral("before"));
        return before.data();
    });
    // A maximised state would override the next requested size, so it must not be carried over.
    a->setWindowState(Qt::WindowMaximized);
    // There is no settle() after this on purpose: the old label has to be still alive when the
    // window is taken again.
    a->close();

    // Taken before the closed content is gone: that content must not come back on screen.
    auto* after = new QLabel(QStringLiteral("after"));
    QWidget* b =
        ToolWindows::show(QStringLiteral("Image Resizer"), {520, 600}, [&](const auto&) { return after; });
    ASSERT_EQ(b, a);
    ASSERT_FALSE(before.isNull());
    EXPECT_FALSE(before->isVisible());
    settle();
    EXPECT_TRUE(before.isNull());
    // The search covers the whole widget tree, so an old label left anywhere in the window would
    // show up.
    EXPECT_EQ(b->findChildren<QLabel*>(), QList<QLabel*>{after});
    EXPECT_TRUE(after->isVisible());
    EXPECT_EQ(b->windowTitle(), QStringLiteral("Image Resizer"));
    EXPECT_EQ(b->windowState(), Qt::WindowNoState);
    EXPECT_EQ(b->size(), QSize(520, 600));
    EXPECT_EQ(ToolWindows::openWindows(), QList<QWidget*>{b});
}

TEST_F(ToolWindowsTest, aWindowTakenAgainHasTheNewContentsSizeCentred)
{
    // The Finder tools' windows in turn, each content as small as its view allows: one kept
    // window goes from one to the next and must not keep the minimum of the one before.
    struct Use {
        const char* title;
        QSize size;
        QSize contentMinimum;
    };
    // Neighbouring entries differ in both directions. Going from Glenrow to File Locksmith, a
    // leftover minimum width of 720 would keep the window from shrinking to 600.
    const std::vector<Use> uses{
        {"Glenrow", {820, 560}, {720, 460}},        {"File Locksmith", {600, 440}, {520, 360}},
        {"Glenrow", {820, 560}, {720, 460}},        {"Image Resizer", {520, 600}, {480, 520}},
        {"File Locksmith", {600, 440}, {520, 360}},
    };
    QPointer<QWidget> last;
    for (const Use& use : uses) {
        QWidget* w = ToolWindows::show(QString::fromUtf8(use.title), use.size, [&](const auto&) {
            auto* body = new QWidget;
            body->setMinimumSize(use.contentMinimum);
            return body;
        });
        // The first pass has no earlier window to compare with.
        if (last) EXPECT_EQ(w, last.data()) << use.title << " takes the window closed last";
        EXPECT_EQ(w->size(), use.size) << use.title;
        settle();
        // A layout applies its minimum only when its events run, and that could still resize the
        // window, so the size is checked a second time.
        EXPECT_EQ(w->size(), use.size) << use.title << " once its layout has run";
        EXPECT_EQ(w->minimumSize(), use.contentMinimum) << use.title;
        const QRect screen = w->screen()->availableGeometry();
        EXPECT_LE(std::abs(w->geometry().center().x() - screen.center().x()), 3) << use.title;
        EXPECT_LE(std::abs(w->geometry().center().y() - screen.center().y()), 3) << use.title;
        last = w;
        // Closed without settling, so the next pass takes the window while the old content may
        // still be waiting for deletion.
        w->close();
    }
}

TEST_F(ToolWindowsTest, aWindowOthersAddedToIsReleasedOnClose)
{
    // A caller that hangs its own objects on the window, or has it deleted on close, keeps it.
    const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> cases{
        {"deleted on close", [](QWidget* w) { w->setAttribute(Qt::WA_DeleteOnClose); }},
        {"a child of its own", [](QWidget* w) { new QObject(w); }},
    };
    // Foreign objects or a changed attribute would pass to the next tool along with the window, so
    // such a window is destroyed and not kept.
    for (const auto& [name, add] : cases) {
        QPointer<QWidget> w =
            ToolWindows::show(QStringLiteral("Tape"), {960, 640}, [](const auto&) { return new QLabel; });
        add(w);
        w->close();
        settle();
        EXPECT_TRUE(w.isNull()) << name;
    }
}

TEST_F(ToolWindowsTest, aClosedWindowIsReleasedAfterAWhile)
{
    // Shortens the time a closed window is kept, so the test can see it run out.
    ToolWindows::keepClosedFor(std::chrono::milliseconds(20));
    QPointer<QWidget> w =
        ToolWindows::show(QStringLiteral("Hosts Editor"), {760, 560}, [](const auto&) { return new QLabel; });
    w->close();
    settle();
    EXPECT_FALSE(w.isNull()) << "kept for the next window";
    // The release comes from a timer, so it is polled for; 5000 is only the upper limit.
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 5000);
    // The setting is shared by the whole process. Left at 20 milliseconds, it would make later
    // tests lose their kept windows too early.
    ToolWindows::keepClosedFor(std::chrono::minutes(1));
}

TEST_F(ToolWindowsTest, minimisingKeepsTheWindowListed)
{
    QWidget* w = ToolWindows::show(QStringLiteral("File Locksmith"), {600, 440},
                                   [](const auto&) { return new QLabel; });
    w->showMinimized();
    settle();
    // Only closing takes a window off the list; a minimised one is hidden from view but still in
    // use.
    EXPECT_EQ(ToolWindows::openWindows(), QList<QWidget*>{w});
}

// The risk decides what Return does: it confirms a safe action but cancels a destructive one.
// Escape cancels both.
struct ConfirmCase {
    const char* name;
    Qt::Key key;
    ToolWindows::Risk risk;
    bool answer;
};

class ConfirmKeys : public ::testing::TestWithParam<ConfirmCase> {};

TEST_P(ConfirmKeys, answerFollowsTheChosenButton)
{
    std::unique_ptr<QMessageBox> box(ToolWindows::makeConfirmation(
        QStringLiteral("Print 7 files?"), QStringLiteral("info"), QStringLiteral("Print"), GetParam().risk));
    // exec() blocks until the box is answered, so the key press is queued beforehand. With the box
    // as its context, the timer does not fire once the box is destroyed.
    QTimer::singleShot(0, box.get(), [&] { QTest::keyClick(box.get(), GetParam().key); });
    box->exec();
    // The answer is read from the box after exec() has returned, so the box must outlive its own
    // closing.
    EXPECT_EQ(ToolWindows::confirmed(box.get()), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConfirmKeys,
    ::testing::Values(
        ConfirmCase{"returnChoosesOk", Qt::Key_Return, ToolWindows::Risk::safe, true},
        ConfirmCase{"escapeCancels", Qt::Key_Escape, ToolWindows::Risk::safe, false},
        ConfirmCase{"returnCancelsWhatDestroys", Qt::Key_Return, ToolWindows::Risk::destructive, false},
        ConfirmCase{"escapeCancelsWhatDestroys", Qt::Key_Escape, ToolWindows::Risk::destructive, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolWindowsConfirm, buttonsAreOkThenCancel)
{
    std::unique_ptr<QMessageBox> box(
        ToolWindows::makeConfirmation(QStringLiteral("m"), QStringLiteral("i"), QStringLiteral("Print")));
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Print"));
    EXPECT_EQ(static_cast<QPushButton*>(box->escapeButton())->text(), QStringLiteral("Cancel"));
}
