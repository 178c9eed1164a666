#include "Kettlewing/Windows/ToolWindows.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class ToolWindowsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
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
        big->setMinimumSize(100, 100);
        return big;
    });
    EXPECT_EQ(w->size(), QSize(780, 560));
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_LE(std::abs(w->geometry().center().x() - screen.center().x()), 3);
    EXPECT_LE(std::abs(w->geometry().center().y() - screen.center().y()), 3);
    const Qt::WindowFlags f = w->windowFlags();
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
}

TEST_F(ToolWindowsTest, closeActionClosesItsOwnWindowAndIsHarmlessAfterwards)
{
    ToolWindows::Close closeFirst;
    QPointer<QWidget> first =
        ToolWindows::show(QStringLiteral("Glenrow"), {820, 560}, [&](const ToolWindows::Close& close) {
            closeFirst = close;
            return new QLabel;
        });
    QWidget* second =
        ToolWindows::show(QStringLiteral("Glenrow"), {820, 560}, [](const auto&) { return new QLabel; });

    closeFirst();
    settle();
    EXPECT_TRUE(first.isNull()) << "a closed window is released";
    EXPECT_EQ(ToolWindows::openWindows(), QList<QWidget*>{second});

    closeFirst();
    settle();
    EXPECT_EQ(ToolWindows::openWindows(), QList<QWidget*>{second});
}

TEST_F(ToolWindowsTest, minimisingKeepsTheWindowListed)
{
    QWidget* w = ToolWindows::show(QStringLiteral("File Locksmith"), {600, 440},
                                   [](const auto&) { return new QLabel; });
    w->showMinimized();
    settle();
    EXPECT_EQ(ToolWindows::openWindows(), QList<QWidget*>{w});
}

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
    QTimer::singleShot(0, box.get(), [&] { QTest::keyClick(box.get(), GetParam().key); });
    box->exec();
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
