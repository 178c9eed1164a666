/*
 * Exercises the clipboard in three forms: the one on top of Qt, the unavailable one and the fake.
 * The Qt tests work on the application's single clipboard, so they need a running QGuiApplication,
 * and what one test leaves there is still held when the next begins. They also write to Qt's
 * clipboard directly, which stands for a change made past the wrapper.
 */
#include "Platform/Clipboard.h"

#include "Platform/Fake/FakeClipboard.h"
#include "Platform/Linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

// Qt's clipboard in this process; tests/e2e reads it from another X client.
TEST(QtClipboard, aWriteReplacesEverythingTheClipboardHeld)
{
    QtClipboard clipboard;
    // Not deleted here: setMimeData() hands the object over to the clipboard.
    auto* rich = new QMimeData;
    rich->setText(QStringLiteral("old"));
    rich->setHtml(QStringLiteral("<b>old</b>"));
    QGuiApplication::clipboard()->setMimeData(rich);

    clipboard.setText(QStringLiteral("#D9992B"));
    EXPECT_EQ(clipboard.text(), "#D9992B");
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml())
        << "nothing copied earlier stays beside it";

    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    clipboard.setImage(picture);
    // The text of the previous write must be gone, not kept next to the picture.
    EXPECT_TRUE(clipboard.text().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(4, 3));
}

TEST(Clipboard, theUnavailableOneReadsEmptyAndTheFakeKeepsTheLastWrite)
{
    const auto none = Clipboard::unavailable();
    none->setText(QStringLiteral("x"));
    EXPECT_TRUE(none->text().isEmpty());

    FakeClipboard fake;
    fake.setText(QStringLiteral("a"));
    fake.setImage(QImage(1, 1, QImage::Format_RGB32));
    // A picture replaces the text in the fake too, while `writes` counts both calls.
    EXPECT_TRUE(fake.text().isEmpty());
    EXPECT_FALSE(fake.heldImage.isNull());
    EXPECT_EQ(fake.writes, 2);
}

TEST(QtClipboard, countsEveryChangeAndOffersTheFormsItHolds)
{
    QtClipboard clipboard;
    int calls = 0;
    clipboard.setChangeHandler([&] { ++calls; });
    // Later counts are compared with this value, since the counter need not start at zero.
    const quint64 before = clipboard.changeCount();
    clipboard.setTextAndHtml(QStringLiteral("one"), QStringLiteral("<b>one</b>"));
    // Text and HTML set together are one change, not two.
    EXPECT_EQ(clipboard.changeCount(), before + 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clipboard.text(), "one");
    EXPECT_EQ(clipboard.html(), QStringLiteral("<b>one</b>"));
    EXPECT_TRUE(clipboard.formats().contains(QStringLiteral("text/html")));

    auto* marked = new QMimeData;
    marked->setText(QStringLiteral("secret"));
    marked->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(marked);
    // This change was made past the wrapper, yet it is counted and reaches the handler.
    EXPECT_EQ(clipboard.changeCount(), before + 2);
    EXPECT_TRUE(clipboard.formats().contains(QStringLiteral("x-kde-passwordManagerHint")));
    // With no HTML on the clipboard there is no value at all.
    EXPECT_FALSE(clipboard.html());

    clipboard.setChangeHandler({});
    clipboard.setText(QStringLiteral("two"));
    // Two calls came from the first two changes; the third moved the count alone.
    EXPECT_EQ(calls, 2) << "an empty handler stops the calls";
    EXPECT_EQ(clipboard.changeCount(), before + 3) << "the count goes on";
}
