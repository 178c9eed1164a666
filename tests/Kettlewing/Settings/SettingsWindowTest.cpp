/*
 * Tests the settings window as a whole: its sidebar, the page beside it, the permission sheet over
 * it, and whether everything fits at many sizes and in several fonts. Most tests build a window
 * over the fixture's registry, act on the window, the registry or the fake probe, and read the
 * result from the widgets. The fitting tests give the tools their real option panes back and force
 * window sizes from outside, then wait for the layout to come to rest before measuring. Fonts are
 * set for the whole application, so they are put back when a test ends.
 */
#include "Kettlewing/Settings/SettingsWindow.h"

#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Menu/MenuSettings.h"
#include "Kettlewing/Settings/AboutPage.h"
#include "Kettlewing/Settings/GeneralPage.h"
#include "Kettlewing/Settings/PermissionsPage.h"
#include "Kettlewing/Settings/ToolPage.h"
#include "Kettlewing/Windows/GateView.h"
#include "KettlewingKit/Core/Catalog.h"
#include "PageCuts.h"
#include "SettingsFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>
#include <algorithm>
#include <map>

namespace {
// Adds a window to the fixture. Tests keep it in a local, so it is destroyed when the test's body
// ends, before TearDown takes the registry away.
class SettingsWindowTest : public SettingsFixture {
protected:
    std::unique_ptr<SettingsWindow> makeWindow(const QStringList& enabled = {QStringLiteral("awake")})
    {
        Caddow& c = makeCaddow(enabled);
        // The first callback writes down the id it is given instead of opening anything; the
        // second is left empty.
        return std::make_unique<SettingsWindow>(SettingsWindow::Services{
            c, center, table, updates, *iconTheme, {[this](const QString& id) { opened << id; }, {}}});
    }
    QStringList opened;
};

TEST_F(SettingsWindowTest, sidebarListsTheFixedPagesThenEveryToolByGroupInCatalogueOrder)
{
    auto window = makeWindow();
    QStringList expectedSections{QStringLiteral("Kettlewing")};
    expectedSections << Catalog::groups();
    EXPECT_EQ(window->sections(), expectedSections);
    EXPECT_EQ(
        window->rows(QStringLiteral("Kettlewing")),
        (QStringList{QStringLiteral("General"), QStringLiteral("Permissions"), QStringLiteral("About")}));
    int toolRows = 0;
    // The expected rows are the catalogue's tools filtered by group, which keeps the catalogue's
    // order within each.
    for (const QString& group : Catalog::groups()) {
        QStringList names;
        for (const ToolInfo& info : Catalog::tools())
            if (info.group == group) names << info.name;
        EXPECT_EQ(window->rows(group), names) << group.toStdString();
        toolRows += int(names.size());
    }
    // A tool whose group is not among the catalogue's groups would be missing from the expected
    // names and from the window alike; the total is what would show it.
    EXPECT_EQ(toolRows, 23);
    // Every shipped tool is available: no row shows a step.
    for (ToolID tool : allToolIDs)
        EXPECT_TRUE(window->stepText(tool).isEmpty());
    // Section headings cannot be chosen.
    EXPECT_FALSE(window->sidebar()->topLevelItem(1)->flags() & Qt::ItemIsSelectable);
}

TEST_F(SettingsWindowTest, theSidebarsKeysMoveBetweenPagesAndNeverLandOnAHeading)
{
    auto window = makeWindow();
    window->resize(860, 400);
    window->show();
    QTreeWidget* sidebar = window->sidebar();
    sidebar->setFocus();
    // Every page in the sidebar's order.
    std::vector<SettingsPage> pages{SettingsPage::general(), SettingsPage::permissions(),
                                    SettingsPage::about()};
    // Built group by group, as the sidebar lists them, which need not be the order of allToolIDs.
    for (const QString& group : Catalog::groups())
        for (const ToolInfo& info : Catalog::tools())
            if (info.group == group) pages.push_back(SettingsPage::of(info.id));
    // Falls back to General when nothing is selected, so on its own it cannot tell the two apart;
    // onAPage therefore also asks whether there is a selection.
    auto shown = [&] { return window->selection().value_or(SettingsPage::general()).key().toStdString(); };
    auto onAPage = [&] {
        const QTreeWidgetItem* current = sidebar->currentItem();
        return current && (current->flags() & Qt::ItemIsSelectable) && window->selection().has_value();
    };

    // Down visits every page once, in order, past each group's heading; Up comes back the same way.
    window->select(pages.front());
    // Stops at the first wrong step: one skipped or repeated page would put all the later
    // comparisons out by one.
    for (std::size_t i = 1; i < pages.size(); ++i) {
        QTest::keyClick(sidebar, Qt::Key_Down);
        ASSERT_EQ(shown(), pages[i].key().toStdString()) << "down from " << pages[i - 1].key().toStdString();
    }
    // At either end a further key press has to leave the selection where it is, rather than clear
    // it or wrap round.
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(shown(), pages.back().key().toStdString()) << "nothing below the last";
    for (std::size_t i = pages.size() - 1; i > 0; --i) {
        QTest::keyClick(sidebar, Qt::Key_Up);
        ASSERT_EQ(shown(), pages[i - 1].key().toStdString()) << "up from " << pages[i].key().toStdString();
    }
    QTest::keyClick(sidebar, Qt::Key_Up);
    EXPECT_EQ(shown(), pages.front().key().toStdString()) << "above General is only a heading";
    EXPECT_TRUE(onAPage());

    // Home, End and a page's worth of rows either way end on a page too.
    QTest::keyClick(sidebar, Qt::Key_End);
    EXPECT_EQ(shown(), pages.back().key().toStdString());
    QTest::keyClick(sidebar, Qt::Key_Home);
    EXPECT_EQ(shown(), pages.front().key().toStdString());
    // How far a page of rows reaches depends on the height of the rows, so the test asks just that
    // each press ends on a page that can be chosen.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(sidebar, Qt::Key_PageDown);
        EXPECT_TRUE(onAPage()) << "page down " << i;
    }
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(sidebar, Qt::Key_PageUp);
        EXPECT_TRUE(onAPage()) << "page up " << i;
    }
}

TEST_F(SettingsWindowTest, greenDotsFollowTheEnabledToolsWhereverTheyAreSwitched)
{
    auto window = makeWindow({QStringLiteral("awake"), QStringLiteral("run")});
    for (ToolID tool : allToolIDs)
        EXPECT_EQ(window->hasGreenDot(tool), tool == ToolID::awake || tool == ToolID::run)
            << rawValue(tool).toStdString();
    // Switched through the registry and not through the window, which has to follow changes made
    // elsewhere.
    caddow->setOn(ToolID::mouseTools, true);
    caddow->setOn(ToolID::awake, false);
    EXPECT_TRUE(window->hasGreenDot(ToolID::mouseTools));
    EXPECT_FALSE(window->hasGreenDot(ToolID::awake));
    EXPECT_TRUE(window->hasGreenDot(ToolID::run));
    // A switch-on refused for a missing permission gives no dot.
    caddow->setOn(ToolID::zones, true);
    // Zones needs accessibility, and the fixture grants nothing until told to, so the tool stays
    // off.
    EXPECT_FALSE(window->hasGreenDot(ToolID::zones));
}

TEST_F(SettingsWindowTest, aNewPageStartsAtItsTop)
{
    auto window = makeWindow();
    // Made low on purpose, so that General has something to scroll.
    window->resize(860, 300);
    window->show();
    window->select(SettingsPage::general());
    QApplication::processEvents();
    QScrollBar* bar = window->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page must be taller than the window for the test to mean anything";
    // Scrolled to the very end first; a page that inherited the old position would then open away
    // from its top.
    bar->setValue(bar->maximum());
    window->select(SettingsPage::about());
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(SettingsWindowTest, aPageHasItsOwnHeightWhicheverPageCameBefore)
{
    // The About page shown first, then after the taller Permissions page: the same room to
    // scroll both times.
    auto scrollRoom = [this](bool tallPageFirst) {
        // Each call has a registry and a window of its own. The window is gone when the lambda
        // returns, before the next call replaces the registry under it.
        auto window = makeWindow();
        window->resize(860, 300);
        window->show();
        if (tallPageFirst) {
            window->select(SettingsPage::permissions());
            QApplication::processEvents();
        }
        window->select(SettingsPage::about());
        QApplication::processEvents();
        // A second round, because laying out in the first can post further events.
        QApplication::processEvents();
        return window->scrollArea()->verticalScrollBar()->maximum();
    };
    // The bare page is measured first and serves as the standard; a leftover height from
    // Permissions would make the second result larger.
    const int alone = scrollRoom(false);
    EXPECT_EQ(scrollRoom(true), alone);
}

TEST_F(SettingsWindowTest, opensAtItsSizeWithNoSidewaysBarAndAShortPageDoesNotScroll)
{
    // A desktop's usual 11-point type, larger than the test platform's.
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(11);
    QApplication::setFont(larger);
    // The font belongs to the whole application, so it is put back however the test is left. As
    // this is declared before the window, the window is destroyed first.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    auto window = makeWindow();
    window->resize(860, 600);
    window->show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(860, 600)) << "General fits the window it opens in";
    QScrollArea* area = window->scrollArea();
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    window->select(SettingsPage::about());
    QApplication::processEvents();
    QApplication::processEvents();
    QWidget* about = window->currentPage();
    // The page's top inside the scrolled widget, plus the height it needs at its width, plus 24
    // below it.
    const int needs = about->mapTo(area->widget(), QPoint()).y() + about->heightForWidth(about->width()) + 24;
    // A page shorter than the viewport may be stretched to fill it: with a viewport of 560 and a
    // need of 400, up to 560 is fine, and anything above would be empty room to scroll.
    EXPECT_LE(area->widget()->height(), std::max(area->viewport()->height(), needs))
        << "no room to scroll past the page's end, after a longer page too";
}

// The application's font for a test: a family the test names, at a desktop's usual 11 points.
class AppFont {
public:
    // Keeps the old font before setting the new one and gives it back in the destructor. Declare
    // it before the window, so that the window is built in this font and gone before the font
    // changes back.
    explicit AppFont(const QString& family) : m_before(QApplication::font())
    {
        QFont font(family);
        font.setPointSizeF(11);
        QApplication::setFont(font);
    }
    ~AppFont() { QApplication::setFont(m_before); }
    // Qt quietly puts another family in the place of a missing one, so the family it settled on is
    // compared with the one asked for.
    static bool has(const QString& family) { return QFontInfo(QFont(family)).family() == family; }

private:
    QFont m_before;
};

// The fonts of the desktops: the test's own, Debian's default, GNOME's and KDE's.
const char* const desktopFonts[] = {"DejaVu Sans", "Noto Sans", "Cantarell"};

struct FitCase {
    const char* font;
    QSize size;
};

// GoogleTest finds this by its name and argument type, and prints a failing case as its font and
// size instead of as raw bytes.
void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.font << " at " << c.size.width() << "x" << c.size.height();
}

// Every page, a tool's options pane included, at the window's sizes, at a wide one, and at sizes
// below them that a tiling window manager gives it regardless (half and a third of a 1280-wide
// screen), in each desktop's font.
class SettingsPageFit : public SettingsFixture, public ::testing::WithParamInterface<FitCase> {
protected:
    // Returns nothing, as the ASSERT macros need. The window is shown at an ordinary size first,
    // because its native handle exists only once it has been created.
    void showAt(SettingsWindow& window, QSize size)
    {
        window.resize(860, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // As the window manager sets it, under the window's minimum too.
        window.windowHandle()->resize(size);
        // The new size arrives as an event, so it is waited for rather than read at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == size; }, 5000));
    }
    // Every tool's own pane, and the colours by section: a row of swatches for every section.
    Caddow& withPanesAndSectionColours()
    {
        // The fixture emptied the panes; these come from the app's shared registry, while starting
        // and stopping are still just recorded.
        for (ToolID tool : allToolIDs)
            table[tool].pane = ToolRegistry::shared()[tool].pane;
        // This also makes the theme, so the style can be set only after it.
        Caddow& registry = makeCaddow();
        IconStyle style;
        style.mode = IconStyle::Mode::sections;
        iconTheme->setStyle(style);
        return registry;
    }
    static std::vector<SettingsPage> everyPage()
    {
        std::vector<SettingsPage> pages{SettingsPage::general(), SettingsPage::permissions(),
                                        SettingsPage::about()};
        for (ToolID tool : allToolIDs)
            pages.push_back(SettingsPage::of(tool));
        return pages;
    }
};

TEST_P(SettingsPageFit, everyPageFitsItsColumnAndScrollsOnlyDownwards)
{
    const FitCase& c = GetParam();
    // Without the family, the case would measure whatever font Qt put in its place and report it
    // under the wrong name.
    if (!AppFont::has(QString::fromLatin1(c.font))) KW_UNAVAILABLE() << c.font << " is not installed";
    const AppFont font(QString::fromLatin1(c.font));
    Caddow& registry = withPanesAndSectionColours();
    SettingsWindow window({registry, center, table, updates, *iconTheme, {}});
    showAt(window, c.size);
    // One window goes through all the pages, so each is also tested with the leavings of the one
    // before it.
    for (const SettingsPage& page : everyPage()) {
        window.select(page);
        // Assigned inside the wait, so after a timeout it holds what the last look still found,
        // for the message below.
        QStringList cut;
        // Laid out: whatever is still cut once it is quiet.
        const bool whole =
            QTest::qWaitFor([&] { return (cut = PageCuts::cutParts(window)).isEmpty(); }, 1000);
        EXPECT_TRUE(whole) << page.key().toStdString() << ":\n  "
                           << cut.join(QStringLiteral("\n  ")).toStdString();
    }
    // The sidebar is the same beside every page, so its names are checked once, after the pages.
    QStringList names;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (names = PageCuts::cutNames(window)).isEmpty(); }, 1000))
        << names.join(QStringLiteral("\n  ")).toStdString();
}

// Three fonts at five sizes make fifteen cases, built by a lambda that runs when the suite is set
// up.
INSTANTIATE_TEST_SUITE_P(WindowSizes, SettingsPageFit, ::testing::ValuesIn([] {
                             std::vector<FitCase> cases;
                             for (const char* font : desktopFonts)
                                 for (QSize size : {QSize(1400, 800), QSize(860, 600), QSize(780, 520),
                                                    QSize(640, 400), QSize(420, 700)})
                                     cases.push_back({font, size});
                             return cases;
                         }()),
                         [](const auto& info) {
                             // GoogleTest takes no spaces in a test's name, so "DejaVu Sans" at
                             // 860 by 600 becomes DejaVuSans_860x600.
                             std::string font = info.param.font;
                             font.erase(std::remove(font.begin(), font.end(), ' '), font.end());
                             return font + "_" + std::to_string(info.param.size.width()) + "x" +
                                    std::to_string(info.param.size.height());
                         });

// Where every part of the page shown sits, and how large it is.
QStringList placesOf(SettingsWindow& window)
{
    // Positions are taken relative to the page, so neither scrolling nor the window's own place
    // matters. The lines follow the order of findChildren, so two lists compare equal when both
    // the parts and their order agree.
    QStringList out;
    QWidget* page = window.currentPage();
    for (const QWidget* w : page->findChildren<QWidget*>())
        if (w->isVisibleTo(page))
            out << QStringLiteral("%1 %2,%3 %4x%5")
                       .arg(QString::fromLatin1(w->metaObject()->className()))
                       .arg(w->mapTo(page, QPoint()).x())
                       .arg(w->mapTo(page, QPoint()).y())
                       .arg(w->width())
                       .arg(w->height());
    return out;
}

// Shown in a tile, then again after the window grew: laid out as a window opened at that size
// lays it out, with the menu's section colours on one line each.
TEST_F(SettingsPageFit, aPageShownNarrowIsLaidOutAsInAWiderWindowOnceTheWindowGrows)
{
    const AppFont font(QStringLiteral("DejaVu Sans"));
    Caddow& registry = withPanesAndSectionColours();
    const std::vector<SettingsPage> pages{SettingsPage::general(),         SettingsPage::permissions(),
                                          SettingsPage::about(),           SettingsPage::of(ToolID::print),
                                          SettingsPage::of(ToolID::zones), SettingsPage::of(ToolID::stage)};
    auto settle = [](SettingsWindow& window) {
        // The first look has nothing to compare with, so at least two are needed. When the layout
        // is still moving after two seconds, the last look is returned all the same and the
        // comparison decides.
        QStringList before, now;
        // Quiet once two looks a moment apart agree.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                before = now;
                now = placesOf(window);
                return !before.isEmpty() && before == now;
            },
            2000));
        return now;
    };
    // The standard for each page, by its key, taken from a window that was never narrow.
    std::map<QString, QStringList> wide;
    {
        SettingsWindow window({registry, center, table, updates, *iconTheme, {}});
        showAt(window, QSize(860, 600));
        for (const SettingsPage& page : pages) {
            window.select(page);
            wide[page.key()] = settle(window);
        }
        window.select(SettingsPage::general());
        // Each section's swatches and its well on one line.
        auto* colours = window.currentPage()->findChild<IconColorSettings*>();
        ASSERT_NE(colours, nullptr);
        // One row of swatches for each group of the catalogue; otherwise the loop below could pass
        // with too few rows to check.
        ASSERT_EQ(colours->swatchRows().size(), Catalog::groups().size());
        for (SwatchRow* row : colours->swatchRows()) {
            // All the swatches at the height of the first means that none has wrapped to a second
            // line.
            for (QAbstractButton* swatch : row->swatches())
                EXPECT_EQ(swatch->y(), row->swatches().front()->y()) << swatch->toolTip().toStdString();
            // Twice the height of a swatch leaves room for padding, but not for a second line with
            // a gap: with swatches 20 tall, a row may be up to 40.
            EXPECT_LE(row->height(), 2 * row->swatches().front()->height());
        }
    }
    SettingsWindow window({registry, center, table, updates, *iconTheme, {}});
    showAt(window, QSize(420, 700));
    // Visits the pages while the window is narrow, so that any width or height kept from that
    // layout would show up later.
    for (const SettingsPage& page : pages) {
        window.select(page);
        settle(window);
    }
    // General is the page on screen while the window grows; the others are selected again
    // afterwards, so growing both in view and out of it is covered.
    window.select(SettingsPage::general());
    window.windowHandle()->resize(860, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == 860; }, 5000));
    for (const SettingsPage& page : pages) {
        window.select(page);
        const QStringList now = settle(window);
        EXPECT_EQ(now, wide[page.key()]) << page.key().toStdString();
    }
}

// Clicked on its arrows, at every size, the stepper steps: nothing lies over them.
TEST_P(SettingsPageFit, printsStepperTakesClicksOnItsArrows)
{
    const FitCase& c = GetParam();
    if (!AppFont::has(QString::fromLatin1(c.font))) KW_UNAVAILABLE() << c.font << " is not installed";
    const AppFont font(QString::fromLatin1(c.font));
    // The stepper lives in Print's own pane, so that pane alone is put back.
    table[ToolID::print].pane = ToolRegistry::shared()[ToolID::print].pane;
    Caddow& registry = makeCaddow();
    SettingsWindow window({registry, center, table, updates, *iconTheme, {}});
    showAt(window, c.size);
    window.select(SettingsPage::of(ToolID::print));
    auto* stepper = window.currentPage()->findChild<QSpinBox*>();
    ASSERT_NE(stepper, nullptr);
    // Used here just to let the layout settle. What is still cut is the business of the fitting
    // test, so the answer is dropped.
    static_cast<void>(QTest::qWaitFor([&] { return PageCuts::cutParts(window).isEmpty(); }, 1000));
    window.scrollArea()->ensureWidgetVisible(stepper);
    QApplication::processEvents();
    // Asks the style where it puts the arrow, since that differs from style to style. The option
    // is filled in by hand because the spin box's own method for it is protected.
    auto arrow = [&](QStyle::SubControl part) {
        QStyleOptionSpinBox option;
        option.initFrom(stepper);
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = stepper->buttonSymbols();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        option.frame = stepper->hasFrame();
        return stepper->style()->subControlRect(QStyle::CC_SpinBox, &option, part, stepper).center();
    };
    const int before = stepper->value();
    // At its maximum the stepper could not go up, and the click would prove nothing.
    ASSERT_LT(before, stepper->maximum());
    // Where the arrow is drawn, the arrow is what takes the click.
    const QPoint up = arrow(QStyle::SC_SpinBoxUp);
    // The simulated click is sent straight to the stepper, so it would succeed even with a child
    // lying over the arrow; looking for a child at that point is what catches it.
    EXPECT_EQ(stepper->childAt(up), nullptr) << "something lies over the up arrow";
    QTest::mouseClick(stepper, Qt::LeftButton, {}, up);
    EXPECT_EQ(stepper->value(), before + 1);
    const QPoint down = arrow(QStyle::SC_SpinBoxDown);
    EXPECT_EQ(stepper->childAt(down), nullptr) << "something lies over the down arrow";
    QTest::mouseClick(stepper, Qt::LeftButton, {}, down);
    // Down again brings back the starting value, so both arrows are shown to work by one step.
    EXPECT_EQ(stepper->value(), before);
}

TEST_F(SettingsWindowTest, tickingOpenAtLoginLeavesTheCardsWhereTheyAre)
{
    auto window = makeWindow();
    window->resize(860, 600);
    window->show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    auto* page = qobject_cast<GeneralPage*>(window->currentPage());
    ASSERT_NE(page, nullptr);
    // The card is the toggle's parent. It is measured in the window's coordinates, so a shift by
    // the layout or by scrolling would show.
    QWidget* card = page->loginToggle()->parentWidget();
    const QRect before(card->mapTo(window.get(), QPoint()), card->size());
    const int pageWidth = page->width();
    const int sideways = window->scrollArea()->horizontalScrollBar()->maximum();
    // The refusal's reason appears under the toggle, long enough to wrap.
    login->error = QStringLiteral("the autostart folder is read-only, and so is everything else in the "
                                  "configuration folder of this account on this computer");
    // The fake login item now holds an error, so this click is refused and brings up the reason.
    page->loginToggle()->click();
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_FALSE(page->loginError()->isHidden());
    // The card may grow taller for the reason, so its height is not compared, just its place and
    // its width.
    EXPECT_EQ(page->width(), pageWidth);
    EXPECT_EQ(card->mapTo(window.get(), QPoint()), before.topLeft());
    EXPECT_EQ(card->width(), before.width());
    EXPECT_EQ(window->scrollArea()->horizontalScrollBar()->maximum(), sideways) << "the page grew no wider";
}

TEST_F(SettingsWindowTest, opensOnGeneralShowsTheChosenPageAndGeneralWhenNothingIsChosen)
{
    auto window = makeWindow();
    ASSERT_TRUE(window->selection().has_value());
    EXPECT_EQ(*window->selection(), SettingsPage::general());
    EXPECT_NE(qobject_cast<GeneralPage*>(window->currentPage()), nullptr);

    window->select(SettingsPage::of(ToolID::screenRuler));
    auto* tool = qobject_cast<ToolPage*>(window->currentPage());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->tool(), ToolID::screenRuler);
    // Selecting from code has to highlight the row in the sidebar as well, and just that one.
    ASSERT_EQ(window->sidebar()->selectedItems().size(), 1);

    window->select(SettingsPage::permissions());
    EXPECT_NE(qobject_cast<PermissionsPage*>(window->currentPage()), nullptr);
    window->select(SettingsPage::about());
    EXPECT_NE(qobject_cast<AboutPage*>(window->currentPage()), nullptr);

    // The user deselects the row: General shows and no row is highlighted.
    window->sidebar()->clearSelection();
    EXPECT_FALSE(window->selection().has_value());
    EXPECT_TRUE(window->sidebar()->selectedItems().isEmpty());
    EXPECT_NE(qobject_cast<GeneralPage*>(window->currentPage()), nullptr);

    // Choosing a row in the sidebar is the same as selecting its page.
    QTreeWidgetItem* runRow = window->sidebar()->topLevelItem(7)->child(0);
    // The first top-level item is the heading of the fixed pages, so index 7 is the seventh group
    // and Run is expected as its first tool. Reordering the catalogue means changing this index.
    runRow->setSelected(true);
    ASSERT_TRUE(window->selection().has_value());
    EXPECT_EQ(*window->selection(), SettingsPage::of(ToolID::run));
    EXPECT_EQ(qobject_cast<ToolPage*>(window->currentPage())->tool(), ToolID::run);
}

TEST_F(SettingsWindowTest, anOpenWindowKeepsItsPageAndAClosedOneStartsOverOnGeneral)
{
    auto window = makeWindow();
    window->show();
    window->select(SettingsPage::of(ToolID::awake));
    // Asked to open again while open: brought forward, nothing changes.
    window->show();
    // Showing and raising a window that is already open must not count as a new opening.
    window->raise();
    EXPECT_EQ(*window->selection(), SettingsPage::of(ToolID::awake));
    window->close();
    window->show();
    // The choice is dropped by closing, so the same window object starts over when shown again.
    EXPECT_EQ(*window->selection(), SettingsPage::general());
    EXPECT_NE(qobject_cast<GeneralPage*>(window->currentPage()), nullptr);
}

TEST_F(SettingsWindowTest, readsPermissionsOnShowAndEveryTwoSecondsOnlyWhileShown)
{
    auto window = makeWindow();
    EXPECT_FALSE(window->refreshTimer()->isActive()) << "no timer before the window is on screen";
    EXPECT_EQ(window->refreshTimer()->interval(), 2000);
    probe->granted[Permission::accessibility] = true;
    window->show();
    // Nothing in the test has refreshed the registry since the grant was set, so showing the
    // window must have done it.
    EXPECT_TRUE(caddow->isGranted(Permission::accessibility)) << "read once when shown";
    EXPECT_TRUE(window->refreshTimer()->isActive());
    window->hide();
    EXPECT_FALSE(window->refreshTimer()->isActive());
    window->show();
    EXPECT_TRUE(window->refreshTimer()->isActive());
    // Destroyed while shown and with its timer running, the harder way for it to go.
    window.reset();
}

TEST_F(SettingsWindowTest, notNowClosesTheExplainerAndAsksNothing)
{
    auto window = makeWindow();
    window->show();
    caddow->setOn(ToolID::zones, true);
    ASSERT_NE(window->sheet(), nullptr);
    // Refused for want of accessibility, the switch-on leaves a request behind, and the sheet has
    // to be for that very tool and permission.
    EXPECT_EQ(window->sheet()->pending(), (PendingPermission{ToolID::zones, Permission::accessibility}));
    EXPECT_TRUE(window->sheet()->isVisible());
    window->sheet()->notNowButton()->click();
    EXPECT_EQ(window->sheet(), nullptr);
    EXPECT_FALSE(caddow->pendingPermission().has_value());
    EXPECT_TRUE(probe->requested.empty());
    EXPECT_FALSE(caddow->isOn(ToolID::zones));
    // A request is pending while the sheet is up, and a tool is waiting once Continue has been
    // pressed. Not Now ends the first without starting the second.
    EXPECT_FALSE(caddow->waiting(ToolID::zones).has_value());
    // Granted later, the tool stays off: nothing was waiting for it.
    probe->granted[Permission::accessibility] = true;
    caddow->refreshPermissions();
    EXPECT_FALSE(caddow->isOn(ToolID::zones));
}

TEST_F(SettingsWindowTest, continueAsksAndTheToolComesOnAtTheFirstRefreshThatReadsTheGrant)
{
    auto window = makeWindow();
    window->show();
    caddow->setOn(ToolID::zones, true);
    ASSERT_NE(window->sheet(), nullptr);
    window->sheet()->continueButton()->click();
    EXPECT_EQ(window->sheet(), nullptr);
    EXPECT_EQ(probe->requested, std::vector<Permission>{Permission::accessibility});
    // Continue turns the pending request into a wait: the probe has been asked, and the registry
    // remembers which permission the tool is waiting for.
    EXPECT_FALSE(caddow->pendingPermission().has_value());
    EXPECT_EQ(caddow->waiting(ToolID::zones), Permission::accessibility);
    // The zones page shows the wait.
    window->select(SettingsPage::of(ToolID::zones));
    // The pointer is kept through the refreshes below, so the page has to update its own widgets
    // and not be built anew.
    auto* page = qobject_cast<ToolPage*>(window->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->waitingCard()->isHidden());

    // A refresh that finds no grant must leave the tool off and the wait in place.
    caddow->refreshPermissions();
    EXPECT_FALSE(caddow->isOn(ToolID::zones)) << "not yet granted";
    probe->granted[Permission::accessibility] = true;
    caddow->refreshPermissions();
    EXPECT_TRUE(caddow->isOn(ToolID::zones));
    // The whole list is compared: zones was started once, and awake, though enabled in the
    // defaults, was not started here.
    EXPECT_EQ(started, std::vector<ToolID>{ToolID::zones});
    EXPECT_TRUE(window->hasGreenDot(ToolID::zones));
    EXPECT_TRUE(page->waitingCard()->isHidden());
    EXPECT_TRUE(page->onSwitch()->isChecked());
}

TEST_F(SettingsWindowTest, escapeActsAsNotNow)
{
    auto window = makeWindow();
    window->show();
    caddow->setOn(ToolID::workspaces, true);
    ASSERT_NE(window->sheet(), nullptr);
    // QDialog answers the Escape key by calling reject, so calling it directly follows the same
    // path without needing keyboard focus.
    window->sheet()->reject();
    EXPECT_EQ(window->sheet(), nullptr);
    EXPECT_FALSE(caddow->pendingPermission().has_value());
    EXPECT_TRUE(probe->requested.empty());
}

TEST_F(SettingsWindowTest, aPendingPermissionSetWhileClosedShowsOnOpenAndANewOneReplacesTheSheet)
{
    auto window = makeWindow();
    caddow->setOn(ToolID::zones, true);
    EXPECT_EQ(window->sheet(), nullptr) << "no sheet while the window is closed";
    window->show();
    ASSERT_NE(window->sheet(), nullptr);
    EXPECT_EQ(window->sheet()->pending().tool, ToolID::zones);

    // A second request arrives while the first sheet is still up. Putting the old sheet away must
    // not be taken for a Not Now to the new request.
    caddow->setOn(ToolID::colorPicker, true);
    ASSERT_NE(window->sheet(), nullptr);
    EXPECT_EQ(window->sheet()->pending(),
              (PendingPermission{ToolID::colorPicker, Permission::screenRecording}));
    EXPECT_EQ(caddow->pendingPermission(),
              (PendingPermission{ToolID::colorPicker, Permission::screenRecording}))
        << "replacing the sheet must not clear the new request";

    // The registry clears it: the sheet goes away.
    caddow->setPendingPermission(std::nullopt);
    EXPECT_EQ(window->sheet(), nullptr);

    // Closing the window puts a shown sheet away but keeps the request for the next opening.
    caddow->setOn(ToolID::zones, true);
    ASSERT_NE(window->sheet(), nullptr);
    // Closing the window differs from Not Now: the sheet goes, but the request stays in the
    // registry, so the next showing brings the sheet back.
    window->close();
    EXPECT_EQ(window->sheet(), nullptr);
    EXPECT_TRUE(caddow->pendingPermission().has_value());
    window->show();
    EXPECT_NE(window->sheet(), nullptr);
}
} // namespace

namespace {
TEST(SettingsCards, aWrappedTextTakesTheCardsWidthAndTheHeightItNeedsThere)
{
    Card card;
    card.addWidget(Look::label(QStringLiteral("Short"), Look::Font::headline));
    // Sixteen times "word " makes 80 characters, text that can be wrapped at many widths, so a
    // layout could settle for a narrow column.
    QLabel* text = Look::label(QStringLiteral("word ").repeated(16), Look::Font::caption, true, true);
    card.addWidget(text);
    card.resize(600, 10);
    card.show();
    // The card starts far too low and is then given the height it claims to need at 600, so a
    // wrong claim would leave the text short below.
    card.resize(600, card.heightForWidth(600));
    QCoreApplication::processEvents();
    // Of the card's 600, this leaves up to about 100 for its margins.
    EXPECT_GT(text->width(), 500) << "not kept at its narrow hint";
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
}

TEST_F(SettingsWindowTest, theExplainerNamesTheToolThePermissionAndWhatHappensNext)
{
    probe->howTo[Permission::accessibility] = QStringLiteral("Start a window manager that follows EWMH.");
    // Leaves out the help about stale grants, whose texts would otherwise be among those searched
    // below.
    probe->staleGrants = false;
    auto window = makeWindow();
    window->show();
    caddow->setOn(ToolID::zones, true);
    ASSERT_NE(window->sheet(), nullptr);
    // Includes labels that are hidden, so a forbidden phrase is found even where it is not on
    // show.
    const QStringList all = texts(window->sheet());
    EXPECT_TRUE(all.contains(QStringLiteral("Zones needs Accessibility")));
    // What to do here comes first; no question from the system, no settings list, is promised.
    EXPECT_TRUE(all.contains(QStringLiteral(
        "Start a window manager that follows EWMH. Zones comes on by itself once it's allowed.")));
    for (const QString& text : all) {
        EXPECT_FALSE(text.contains(QStringLiteral("will ask next"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Privacy & Security"))) << text.toStdString();
    }
    EXPECT_EQ(window->sheet()->notNowButton()->text(), QStringLiteral("Not Now"));
    EXPECT_EQ(window->sheet()->continueButton()->text(), QStringLiteral("Continue"));
    // As the default button, Continue is what the Return key presses.
    EXPECT_TRUE(window->sheet()->continueButton()->isDefault());
}
} // namespace

namespace {
TEST_F(SettingsWindowTest, theExplainerHasStaleGrantHelpOnlyWhereGrantsCanGoStale)
{
    // Both answers are tried, so the help has to appear for one and be absent for the other. The
    // window of the first round is destroyed at the end of the loop's body, before the next
    // makeWindow replaces the registry.
    for (const bool stale : {true, false}) {
        // Set before the sheet exists, because its contents are looked at as soon as it opens.
        probe->staleGrants = stale;
        auto window = makeWindow();
        window->show();
        caddow->setOn(ToolID::zones, true);
        ASSERT_NE(window->sheet(), nullptr);
        QDialog* sheet = window->sheet();
        EXPECT_EQ(sheet->findChild<StaleGrantHelp*>() != nullptr, stale) << stale;
        // Dismisses the sheet and switches the tool off, so the round ends with no request left
        // open.
        sheet->reject();
        caddow->setOn(ToolID::zones, false);
    }
}
} // namespace
