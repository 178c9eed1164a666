/*
 * Checks what the launcher's panel and its options show, and that typing, keys, clicks and
 * switches reach the tool behind them. A test makes the tool first and builds the view on a
 * reference to it, so the tool has to outlive the view. Input goes from the field to the tool's
 * query, and the tool's changes come back as rows, labels and selection. Locale, font and reduced
 * motion belong to the whole process, so tests set them before building the view that depends on
 * them.
 */
#include "Kettlewing/Run/RunView.h"

#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Run/RunOptions.h"
#include "RunFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {
class RunViewTest : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        // The expected texts hold grouped numbers such as 12,345, which a machine with another
        // locale would write differently.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

TEST_F(RunViewTest, shouldWriteRavelooksCountAndTime)
{
    // Below 10 ms the time has one decimal, so 3.24 becomes 3.2. From 10 on the decimals are
    // dropped without rounding: 17.8 gives 17, and 10.0 gives a plain 10.
    EXPECT_EQ(RunView::fileStatus(12345, 3.24), "Files from Ravelook · 12,345 found in 3.2 ms");
    EXPECT_EQ(RunView::fileStatus(5, 17.8), "Files from Ravelook · 5 found in 17 ms");
    EXPECT_EQ(RunView::fileStatus(5, 10.0), "Files from Ravelook · 5 found in 10 ms");
}

TEST_F(RunViewTest, shouldOfferTheSettingsExampleOnlyWhereTheDesktopHasThePage)
{
    auto run = make();
    for (bool panels : {true, false}) {
        settings->all = panels;
        // The view is made inside the loop because its examples have to match what the desktop
        // offers at that moment. Each example is found by its object name, which is the text it
        // types.
        RunView view(*run);
        EXPECT_EQ(view.examples()->findChild<QWidget*>(QStringLiteral("dark")) != nullptr, panels)
            << (panels ? "a desktop with settings panels" : "one without");
        EXPECT_TRUE(view.examples()->findChild<QWidget*>(QStringLiteral("12*4+3")));
    }
}

TEST_F(RunViewTest, shouldShowExamplesNothingFoundAndTheStatusLine)
{
    auto run = make();
    RunView view(*run);
    // The view is not shown in this test, so isVisible() would be false for everything in it.
    // isVisibleTo() asks whether the part would show if the view did.
    EXPECT_TRUE(view.examples()->isVisibleTo(&view));
    EXPECT_FALSE(view.topDivider()->isVisibleTo(&view));
    EXPECT_EQ(view.statusLabel()->text(), "Apps, files, settings, sums and units");

    QTest::keyClicks(view.field(), QStringLiteral("qqqqzzz"));
    EXPECT_EQ(run->query(), "qqqqzzz");
    EXPECT_TRUE(view.nothingFound()->isVisibleTo(&view));
    EXPECT_FALSE(view.examples()->isVisibleTo(&view));
    EXPECT_EQ(view.statusLabel()->text(), "Files: type two letters");

    // Spaces alone are a state of their own: the field isn't empty, so the examples go and the
    // divider stays, but there is no query that could have found nothing.
    run->setQuery(QStringLiteral("   "));
    EXPECT_FALSE(view.nothingFound()->isVisibleTo(&view));
    EXPECT_FALSE(view.examples()->isVisibleTo(&view));
    EXPECT_TRUE(view.topDivider()->isVisibleTo(&view));

    run->setSearchFiles(false);
    run->setQuery(QString());
    EXPECT_EQ(view.statusLabel()->text(), "Files are off in Settings");
}

TEST_F(RunViewTest, shouldMoveTheSelectionWithTheArrowsAndOpenWithReturn)
{
    auto run = make();
    run->open();
    RunView view(*run);
    // With no rows yet, Down must leave the selection at 0 rather than move it past an empty list.
    QTest::keyClick(view.field(), Qt::Key_Down);
    EXPECT_EQ(run->selected(), 0);
    QTest::keyClicks(view.field(), QStringLiteral("s"));
    // "s" finds pages and tools; two rows at least.
    ASSERT_GE(run->items().size(), 2u);
    QTest::keyClick(view.field(), Qt::Key_Down);
    EXPECT_EQ(run->selected(), 1);
    QTest::keyClick(view.field(), Qt::Key_Up);
    // The second Up starts from row 0 and must stay there; the selection doesn't wrap round to the
    // end.
    QTest::keyClick(view.field(), Qt::Key_Up);
    EXPECT_EQ(run->selected(), 0);
    // Two presses more than there are rows, so the selection is pushed against the last row and
    // has to stop there.
    for (size_t i = 0; i < run->items().size() + 2; ++i)
        QTest::keyClick(view.field(), Qt::Key_Down);
    EXPECT_EQ(run->selected(), int(run->items().size()) - 1);
    // Another letter makes a new list, and the selection goes back to its top. Keeping the old
    // number could point past the end of a shorter list.
    QTest::keyClicks(view.field(), QStringLiteral("x"));
    EXPECT_EQ(run->selected(), 0);

    run->setQuery(QStringLiteral("2+2"));
    QTest::keyClick(view.field(), Qt::Key_Return);
    EXPECT_EQ(clipboard->text(), "4");
}

// The card grows from 0.96 as it fades in, and the selection's fill moves from row to row with
// the shared spring; with Reduce Motion on, both are where they end from the start.
TEST_F(RunViewTest, shouldGrowInAndMoveTheSelectionUnlessMotionIsReduced)
{
    auto run = make();
    run->open();
    for (const bool reduce : {false, true}) {
        // This comes before the view is made, since the scale and opacity are read straight after
        // show() and must already follow it.
        Motion::setReduceMotion(reduce);
        RunView view(*run);
        view.resize(640, 470);
        view.show();
        if (reduce) {
            EXPECT_EQ(view.appearScale(), 1.0);
            EXPECT_EQ(view.appearOpacity(), 1.0);
        } else {
            // No events have been processed since show(), so the growth is still at its start. The
            // comparison allows for the rounding of 0.96, while the waits below look for exactly
            // 1.0, which proves that the animation ends on its target.
            EXPECT_DOUBLE_EQ(view.appearScale(), 0.96);
            EXPECT_EQ(view.appearOpacity(), 0.0);
            EXPECT_TRUE(waitFor([&] { return view.appearScale() > 0.98 && view.appearOpacity() > 0.5; }));
            EXPECT_TRUE(waitFor([&] { return view.appearScale() == 1.0 && view.appearOpacity() == 1.0; }));
        }

        run->setQuery(QStringLiteral("s"));
        ASSERT_GE(view.rows().size(), 2);
        // Rows just listed take the selection at once.
        EXPECT_EQ(RunView::rowLit(view.rows()[0]), 1.0);
        EXPECT_EQ(RunView::rowLit(view.rows()[1]), 0.0);
        run->setSelected(1);
        if (reduce) {
            EXPECT_EQ(RunView::rowLit(view.rows()[0]), 0.0);
            EXPECT_EQ(RunView::rowLit(view.rows()[1]), 1.0);
        } else {
            // Read at once after the change, the new row can't be fully lit yet. A fill that
            // jumped would pass the wait below but not this.
            EXPECT_LT(RunView::rowLit(view.rows()[1]), 1.0);
            EXPECT_TRUE(waitFor([&] {
                return RunView::rowLit(view.rows()[1]) == 1.0 && RunView::rowLit(view.rows()[0]) == 0.0;
            }));
        }
        // Both rounds share one launcher. Emptying the query makes the second round list its rows
        // afresh, with the selection at the top.
        run->setQuery(QString());
    }
    // The setting outlives this test, so it is handed back to the desktop's choice.
    Motion::followDesktop();
}

TEST_F(RunViewTest, shouldTypeAnExampleWhenItIsClicked)
{
    auto run = make();
    run->open();
    RunView view(*run);
    auto* example = view.findChild<QWidget*>(QStringLiteral("12*4+3"));
    ASSERT_TRUE(example);
    QTest::mouseClick(example, Qt::LeftButton);
    // The click has to reach both sides: the tool's query, from which the rows are made, and the
    // field, where the user goes on typing.
    EXPECT_EQ(run->query(), "12*4+3");
    EXPECT_EQ(view.field()->text(), "12*4+3");
    EXPECT_EQ(run->items().front().title, "= 51");
}

TEST_F(RunViewTest, shouldReadARowsIconOnceWhileTheRowStaysThroughKeystrokes)
{
    QTemporaryDir dir;
    const QString entry = dir.filePath("editor.desktop");
    QFile(entry).open(QIODevice::WriteOnly);
    apps->installed = {{QStringLiteral("Editor of Notes"), entry, QString()}};
    auto run = make();
    openAndType(*run, QStringLiteral("edi"));
    RunView view(*run);
    // Gives the cache key of the first picture found in the top row, or 0 if there is none. Copies
    // of a pixmap share their key and a picture loaded again gets a new one, so equal keys mean
    // that the icon was reused.
    auto iconOfFirstRow = [&]() -> qint64 {
        if (view.rows().isEmpty()) return 0;
        for (QLabel* l : view.rows().front()->findChildren<QLabel*>())
            if (!l->pixmap().isNull()) return l->pixmap().cacheKey();
        return 0;
    };
    const qint64 first = iconOfFirstRow();
    // Without this, a row with no icon before and after would compare 0 with 0 and pass.
    ASSERT_NE(first, 0) << titles(*run).join(", ").toStdString();
    // The rows are made anew at each keystroke; the picture of the same file is not.
    run->setQuery(QStringLiteral("edit"));
    ASSERT_EQ(titles(*run).value(0), "Editor of Notes");
    EXPECT_EQ(iconOfFirstRow(), first);
}

TEST_F(RunViewTest, shouldShortenALongAnswerAndKeepItsKindInView)
{
    auto run = make();
    run->open();
    RunView view(*run);
    view.resize(560, 400);
    view.show();
    // The product is about 1.8 × 10^51, meant to be too long for a row in a view 560 wide.
    run->setQuery(QStringLiteral("123456789*987654321*123456789*987654321*123456789*987654321"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !view.rows().isEmpty() && view.rows().front()->isVisible(); }, 2000));
    QWidget* row = view.rows().front();
    QLabel* kind = nullptr;
    QLabel* title = nullptr;
    // The labels are told apart by their text: the row's kind reads "Copy", and the answer starts
    // with an equals sign, which must therefore survive the shortening.
    for (QLabel* l : row->findChildren<QLabel*>()) {
        if (l->text() == QStringLiteral("Copy"))
            kind = l;
        else if (l->text().startsWith(QStringLiteral("=")))
            title = l;
    }
    ASSERT_TRUE(kind);
    ASSERT_TRUE(title);
    // The label's right edge is translated into the view's coordinates, as its own x counts from
    // its parent.
    EXPECT_LE(kind->mapTo(&view, QPoint(kind->width(), 0)).x(), view.width()) << "Copy pushed out of view";
    // Measuring the text the label holds shows that it was really shortened; a label that merely
    // clips would still hold the long text. One pixel is allowed for rounding.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width() + 1)
        << "the answer runs on";
}

TEST_F(RunViewTest, shouldBindTheOptionsToTheSettings)
{
    // Seven is not among the picker's choices. It must then show none of them, index -1, instead
    // of passing off another number as the stored one.
    defaults->setValue(QStringLiteral("run.fileLimit"), 7);
    auto run = make();
    RunOptions options(*run);
    EXPECT_EQ(options.limitPicker()->currentIndex(), -1);
    // The limit and the other file search mean nothing without files, so turning files off has to
    // disable both controls.
    options.filesSwitch()->setChecked(false);
    EXPECT_FALSE(run->searchFiles());
    EXPECT_FALSE(options.limitPicker()->isEnabled());
    EXPECT_FALSE(options.spotlightSwitch()->isEnabled());
    options.sumsSwitch()->setChecked(false);
    EXPECT_EQ(defaults->value(QStringLiteral("run.sums")), QJsonValue(false));
    options.windowsSwitch()->setChecked(true);
    EXPECT_EQ(defaults->value(QStringLiteral("run.windows")), QJsonValue(true));
}

TEST_F(RunViewTest, shouldWordTheCheckOfRavelook)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The number comes from the total, not from the files returned, of which there are none here.
    // The second argument says whether Ravelook is installed, which decides between the two
    // wordings for not running.
    EXPECT_EQ(RunOptions::ravelookLine(RavelookLink::Found{{}, 1200, 2}, true),
              "Ravelook is running: 1,200 files and folders in its list.");
    EXPECT_EQ(RunOptions::ravelookLine(RavelookLink::Error{"busy"}, true),
              "Ravelook answered with an error: busy");
    EXPECT_EQ(RunOptions::ravelookLine(RavelookLink::NoAnswer{}, false),
              "Ravelook didn't answer. If it's still building its list, try again in a moment.");
    EXPECT_TRUE(RunOptions::ravelookLine(RavelookLink::NotRunning{}, true)
                    .startsWith("Ravelook is on this computer"));
    EXPECT_TRUE(RunOptions::ravelookLine(RavelookLink::NotRunning{}, false)
                    .startsWith("Ravelook isn't on this computer"));
}
// The footer at the fonts users have and at three sizes: the status shows whole (wrapping when the
// row is short of room) or, past a few lines, ends at a word with the whole text in its tooltip;
// the key reminder is cut at its head to the room the status leaves, and nothing runs past the
// edge or over the other.
TEST_F(RunViewTest, theFooterShowsTheStatusWholeAndCutsTheKeysAtTheirHeadToTheRoomLeft)
{
    const QString keys = QString::fromUtf8("↑↓ · Return open · ⌃Return show in folder · ⌃⇧C copy path · Esc");
    const QString noManager = QStringLiteral("no window manager that lists its windows is running");
    // Forty pieces make a reason far too long for the footer, which forces the shortened form. The
    // space at the end is trimmed so that it can't upset the comparison with the full status.
    QString endless;
    for (int i = 0; i < 40; ++i)
        endless += QStringLiteral("window%1 could not be read ").arg(i);
    endless = endless.trimmed();
    const QFont before = QApplication::font();
    // The font applies to the whole application, and a failed ASSERT leaves the test early; the
    // guard puts the old font back either way.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    for (const char* family : {"DejaVu Sans", "Noto Sans", "Cantarell"}) {
        if (!QFontDatabase::families().contains(QLatin1String(family)))
            KW_UNAVAILABLE() << family << " is missing (scripts/packages.txt installs it)";
        for (const qreal points : {8.0, 10.0, 13.0}) {
            for (const QString& reason : {noManager, endless}) {
                SCOPED_TRACE(::testing::Message()
                             << family << " " << points << " pt, " << reason.left(30).toStdString());
                QFont font(QString::fromLatin1(family));
                font.setPointSizeF(points);
                QApplication::setFont(font);
                const QString status = QStringLiteral("Couldn't read the windows: ") + reason;
                RunWindows windows;
                windows.canRead = [] { return true; };
                windows.windows = [&] { return RunWindowList::failed(reason); };
                defaults->setValue(QStringLiteral("run.windows"), true);
                auto run = make(windows);
                RunView view(*run);
                view.show();
                run->open();
                ASSERT_TRUE(waitFor([&] { return run->windowStatus() == status; }));
                // The status is known to the tool before the label shows it, so the label is
                // waited for separately. Its usual text has no capital C, while this status starts
                // with one.
                ASSERT_TRUE(waitFor([&] {
                    QApplication::processEvents();
                    return view.statusLabel()->isVisible() && view.statusLabel()->text().contains(u'C');
                }));
                // Qt quietly takes another family when the wanted one can't be used, and the
                // measurements would then say nothing about this font.
                ASSERT_EQ(QFontInfo(view.statusLabel()->font()).family(), QString::fromLatin1(family));

                QLabel* shown = view.statusLabel();
                const QFontMetrics fm(shown->font());
                // The view puts the line breaks into the text itself, so the width is checked line
                // by line and the height against the number of lines.
                const QStringList lines = shown->text().split(u'\n');
                for (const QString& line : lines)
                    EXPECT_LE(fm.horizontalAdvance(line), shown->width())
                        << "runs past its room: " << line.toStdString();
                EXPECT_GE(shown->height(), int(lines.size()) * fm.height()) << "lines cut off";
                // A break takes the place of a space, so joining the lines with spaces must give
                // back the status word for word.
                const QString joined = lines.join(u' ');
                if (shown->toolTip().isEmpty()) {
                    EXPECT_EQ(joined, status) << "the status is not whole";
                } else {
                    EXPECT_EQ(shown->toolTip(), status);
                    ASSERT_TRUE(joined.endsWith(QChar(0x2026))) << joined.toStdString();
                    // With the ellipsis taken off, the rest must be the start of the status and be
                    // followed there by a space. "window1…" would pass, while "wind…" would not,
                    // as the next character is an "o".
                    const QString kept = joined.chopped(1);
                    EXPECT_TRUE(status.startsWith(kept) && status.at(kept.size()) == u' ')
                        << "not ended at a word: " << joined.toStdString();
                }
                // At 8 and 10 points the short reason has to be shown whole. At 13 points
                // shortening is accepted, as long as the tooltip has the full text.
                if (reason == noManager && points <= 10)
                    EXPECT_TRUE(shown->toolTip().isEmpty()) << "the status is shortened where it has room";

                QLabel* reminder = nullptr;
                // The reminder is found by its tooltip, which keeps all the keys, because its own
                // text may have lost its beginning.
                for (QLabel* l : view.findChildren<QLabel*>())
                    if (l->toolTip().startsWith(QString::fromUtf8("↑↓"))) reminder = l;
                ASSERT_TRUE(reminder);
                EXPECT_EQ(reminder->toolTip(), keys);
                const QString cut = reminder->text();
                ASSERT_FALSE(cut.isEmpty());
                // The cut is at the front, so what follows the ellipsis must be the tail of the
                // full text, as in "…copy path · Esc". That keeps Esc in sight the longest.
                EXPECT_TRUE(cut == keys || (cut.startsWith(QChar(0x2026)) && keys.endsWith(cut.mid(1))))
                    << "not cut at its head: " << cut.toStdString();
                EXPECT_LE(fm.horizontalAdvance(cut), reminder->width());
                // Both labels are placed in the view's coordinates, since their positions within
                // their parents couldn't be compared with each other or with the view's edges.
                const QRect keysAt(reminder->mapTo(&view, QPoint()), reminder->size());
                const QRect statusAt(shown->mapTo(&view, QPoint()), shown->size());
                EXPECT_LE(keysAt.right(), view.width() - 12);
                EXPECT_GE(keysAt.left(), statusAt.right() + 8) << "the keys run into the status";
                EXPECT_LE(statusAt.bottom(), view.height() - 7);
                run->close();
            }
        }
    }
}

// The sum's and the unit's answers are Run's own rows, whatever their symbols stand for
// elsewhere (the ruler is Screen Ruler's); a tool's row is that tool's.
TEST_F(RunViewTest, anAnswersTileTakesRunsColourAndAToolsRowItsTools)
{
    auto run = make();
    run->open();
    RunView view(*run);
    // The tile is looked up anew on each call, because a new query makes new rows and an old
    // pointer would be left dangling.
    const auto tileOfFirstRow = [&]() -> ToolTile* {
        return view.rows().isEmpty() ? nullptr : view.rows().front()->findChild<ToolTile*>();
    };
    for (const char* query : {"12*4+3", "5 km to mi"}) {
        run->setQuery(QString::fromLatin1(query));
        ASSERT_EQ(run->items().front().kind, RunItem::Kind::answer) << query;
        ToolTile* tile = tileOfFirstRow();
        ASSERT_TRUE(tile) << query;
        EXPECT_EQ(tile->tool(), ToolID::run) << query;
    }
    run->setQuery(QStringLiteral("pick"));
    // The tile is read from the first row, so the tool's row has to be the one in front for the
    // colour check to mean anything.
    ASSERT_EQ(run->items().front().tool, ToolID::colorPicker);
    ASSERT_TRUE(tileOfFirstRow());
    EXPECT_EQ(tileOfFirstRow()->tool(), ToolID::colorPicker);
}
} // namespace
