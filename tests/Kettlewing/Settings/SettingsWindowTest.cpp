#include "Kettlewing/Settings/SettingsWindow.h"

#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Settings/AboutPage.h"
#include "Kettlewing/Settings/GeneralPage.h"
#include "Kettlewing/Settings/PermissionsPage.h"
#include "Kettlewing/Settings/ToolPage.h"
#include "Kettlewing/Windows/GateView.h"
#include "KettlewingKit/Core/Catalog.h"
#include "SettingsFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>

namespace {
class SettingsWindowTest : public SettingsFixture {
protected:
    std::unique_ptr<SettingsWindow> makeWindow(const QStringList& enabled = {QStringLiteral("awake")})
    {
        Caddow& c = makeCaddow(enabled);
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
    for (const QString& group : Catalog::groups()) {
        QStringList names;
        for (const ToolInfo& info : Catalog::tools())
            if (info.group == group) names << info.name;
        EXPECT_EQ(window->rows(group), names) << group.toStdString();
        toolRows += int(names.size());
    }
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
    for (const QString& group : Catalog::groups())
        for (const ToolInfo& info : Catalog::tools())
            if (info.group == group) pages.push_back(SettingsPage::of(info.id));
    auto shown = [&] { return window->selection().value_or(SettingsPage::general()).key().toStdString(); };
    auto onAPage = [&] {
        const QTreeWidgetItem* current = sidebar->currentItem();
        return current && (current->flags() & Qt::ItemIsSelectable) && window->selection().has_value();
    };

    // Down visits every page once, in order, past each group's heading; Up comes back the same way.
    window->select(pages.front());
    for (std::size_t i = 1; i < pages.size(); ++i) {
        QTest::keyClick(sidebar, Qt::Key_Down);
        ASSERT_EQ(shown(), pages[i].key().toStdString()) << "down from " << pages[i - 1].key().toStdString();
    }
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
    caddow->setOn(ToolID::mouseTools, true);
    caddow->setOn(ToolID::awake, false);
    EXPECT_TRUE(window->hasGreenDot(ToolID::mouseTools));
    EXPECT_FALSE(window->hasGreenDot(ToolID::awake));
    EXPECT_TRUE(window->hasGreenDot(ToolID::run));
    // A switch-on refused for a missing permission gives no dot.
    caddow->setOn(ToolID::zones, true);
    EXPECT_FALSE(window->hasGreenDot(ToolID::zones));
}

TEST_F(SettingsWindowTest, aNewPageStartsAtItsTop)
{
    auto window = makeWindow();
    window->resize(860, 300);
    window->show();
    window->select(SettingsPage::general());
    QApplication::processEvents();
    QScrollBar* bar = window->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page must be taller than the window for the test to mean anything";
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
        auto window = makeWindow();
        window->resize(860, 300);
        window->show();
        if (tallPageFirst) {
            window->select(SettingsPage::permissions());
            QApplication::processEvents();
        }
        window->select(SettingsPage::about());
        QApplication::processEvents();
        QApplication::processEvents();
        return window->scrollArea()->verticalScrollBar()->maximum();
    };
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
    const int needs = about->mapTo(area->widget(), QPoint()).y() + about->heightForWidth(about->width()) + 24;
    EXPECT_LE(area->widget()->height(), std::max(area->viewport()->height(), needs))
        << "no room to scroll past the page's end, after a longer page too";
}

// What of the page shown is cut, as the user would see it: a part past the column's edge or past
// the part it is in, a text squeezed narrower than it is or, wrapped, shorter than its lines, the
// switch out of sight.
QStringList cutParts(SettingsWindow& window)
{
    QStringList cut;
    QWidget* page = window.currentPage();
    QWidget* viewport = window.scrollArea()->viewport();
    auto name = [](const QWidget* w) {
        QString text;
        if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
        return QStringLiteral("%1 \"%2\"")
            .arg(QString::fromLatin1(w->metaObject()->className()), text.simplified().left(40));
    };
    auto insideOwnScrolling = [page](const QWidget* w) {
        for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
            if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
        return false;
    };
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || insideOwnScrolling(w)) continue;
        const QRect at(w->mapTo(viewport, QPoint()), w->size());
        if (at.left() < 0 || at.right() >= viewport->width())
            cut << name(w) + QStringLiteral(" reaches past the column (%1 to %2 of %3)")
                                 .arg(at.left())
                                 .arg(at.right())
                                 .arg(viewport->width());
        if (const QWidget* holder = w->parentWidget(); holder != page && !w->isWindow() &&
                                                       !w->rect().isEmpty() &&
                                                       !holder->rect().contains(w->geometry()))
            cut << name(w) +
                       QStringLiteral(" reaches past the %1 it is in").arg(holder->metaObject()->className());
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
            if (l->wordWrap() && l->height() < l->heightForWidth(l->width()))
                cut << name(w) + QStringLiteral(" is %1 tall for its lines' %2")
                                     .arg(l->height())
                                     .arg(l->heightForWidth(l->width()));
            if (!l->wordWrap() && l->width() < l->sizeHint().width())
                cut << name(w) +
                           QStringLiteral(" is %1 wide for %2").arg(l->width()).arg(l->sizeHint().width());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            int needs = b->sizeHint().width();
            if (qobject_cast<QPushButton*>(b))
                needs = fm.size(Qt::TextShowMnemonic, b->text()).width() + 8 +
                        (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
            if (b->width() < needs)
                cut << name(w) + QStringLiteral(" is %1 wide for %2").arg(b->width()).arg(needs);
        }
    }
    if (auto* tool = qobject_cast<ToolPage*>(page)) {
        QCheckBox* box = tool->onSwitch();
        const QRect at(box->mapTo(viewport, QPoint()), box->size());
        if (!box->isVisible() || !viewport->rect().contains(at.topLeft()) || at.right() >= viewport->width())
            cut << QStringLiteral("the on/off switch is out of sight");
    }
    QScrollBar* sideways = window.scrollArea()->horizontalScrollBar();
    if (sideways->maximum() > 0 || sideways->isVisible()) cut << QStringLiteral("the page scrolls sideways");
    const QWidget* canvas = window.scrollArea()->widget();
    const int bottom = page->mapTo(canvas, QPoint()).y() + page->height();
    if (canvas->height() < bottom)
        cut << QStringLiteral("the page's end, at %1, is past the %2 there is to scroll")
                   .arg(bottom)
                   .arg(canvas->height());
    return cut;
}

// Every page, a tool's options pane included, at the window's sizes and at sizes below them that
// a tiling window manager gives it regardless.
class SettingsPageFit : public SettingsFixture, public ::testing::WithParamInterface<QSize> {};

TEST_P(SettingsPageFit, everyPageFitsItsColumnAndScrollsOnlyDownwards)
{
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(11);
    QApplication::setFont(larger);
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    for (ToolID tool : allToolIDs)
        table[tool].pane = ToolRegistry::shared()[tool].pane;
    Caddow& c = makeCaddow();
    SettingsWindow window({c, center, table, updates, *iconTheme, {}});
    window.resize(860, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // As the window manager sets it, under the window's minimum too.
    const QSize size = GetParam();
    window.windowHandle()->resize(size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == size; }, 5000));
    std::vector<SettingsPage> pages{SettingsPage::general(), SettingsPage::permissions(),
                                    SettingsPage::about()};
    for (ToolID tool : allToolIDs)
        pages.push_back(SettingsPage::of(tool));
    for (const SettingsPage& page : pages) {
        window.select(page);
        QStringList cut;
        // Laid out, then fitted: whatever is still cut once it is quiet.
        const bool whole = QTest::qWaitFor([&] { return (cut = cutParts(window)).isEmpty(); }, 1000);
        EXPECT_TRUE(whole) << page.key().toStdString() << ":\n  "
                           << cut.join(QStringLiteral("\n  ")).toStdString();
    }
    // The sidebar's tool names fit beside their tiles, or end in "…" and are whole in their tooltips.
    for (ToolID tool : allToolIDs) {
        const QTreeWidgetItem* item = nullptr;
        for (QTreeWidgetItemIterator it(window.sidebar()); *it; ++it)
            if ((*it)->data(0, Qt::AccessibleTextRole).toString() == Catalog::info(tool).name) item = *it;
        ASSERT_NE(item, nullptr);
        auto* name =
            window.sidebar()->itemWidget(const_cast<QTreeWidgetItem*>(item), 0)->findChild<QLabel*>();
        ASSERT_NE(name, nullptr);
        const QString whole = Catalog::info(tool).name;
        if (name->text() == whole)
            EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(whole)) << whole.toStdString();
        else
            EXPECT_TRUE(name->text().endsWith(QChar(0x2026)) && name->toolTip() == whole)
                << whole.toStdString() << " shows as " << name->text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, SettingsPageFit,
                         ::testing::Values(QSize(860, 600), QSize(780, 520), QSize(640, 400),
                                           QSize(420, 700)),
                         [](const auto& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

// Fitted to a tile, then shown again after the window grew: back on the lines it had.
TEST_F(SettingsWindowTest, aPageFittedNarrowerIsWholeAgainOnItsLinesWhenShownInAWiderWindow)
{
    auto window = makeWindow();
    window->resize(860, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->windowHandle()->resize(420, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 420; }, 5000));
    window->select(SettingsPage::permissions());
    auto brokenButtons = [&] {
        QStringList broken;
        for (const QPushButton* b : window->currentPage()->findChildren<QPushButton*>())
            if (b->text().contains(QLatin1Char('\n'))) broken << b->text();
        return broken;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !brokenButtons().isEmpty(); }, 5000))
        << "the narrow column breaks a button's text";
    window->select(SettingsPage::general());
    window->windowHandle()->resize(860, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 860; }, 5000));
    window->select(SettingsPage::permissions());
    EXPECT_TRUE(QTest::qWaitFor([&] { return brokenButtons().isEmpty(); }, 5000))
        << brokenButtons().join(QStringLiteral(" | ")).toStdString();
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
    QWidget* card = page->loginToggle()->parentWidget();
    const QRect before(card->mapTo(window.get(), QPoint()), card->size());
    const int pageWidth = page->width();
    const int sideways = window->scrollArea()->horizontalScrollBar()->maximum();
    // The refusal's reason appears under the toggle, long enough to wrap.
    login->error = QStringLiteral("the autostart folder is read-only, and so is everything else in the "
                                  "configuration folder of this account on this computer");
    page->loginToggle()->click();
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_FALSE(page->loginError()->isHidden());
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
    window->raise();
    EXPECT_EQ(*window->selection(), SettingsPage::of(ToolID::awake));
    window->close();
    window->show();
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
    EXPECT_TRUE(caddow->isGranted(Permission::accessibility)) << "read once when shown";
    EXPECT_TRUE(window->refreshTimer()->isActive());
    window->hide();
    EXPECT_FALSE(window->refreshTimer()->isActive());
    window->show();
    EXPECT_TRUE(window->refreshTimer()->isActive());
    window.reset();
}

TEST_F(SettingsWindowTest, notNowClosesTheExplainerAndAsksNothing)
{
    auto window = makeWindow();
    window->show();
    caddow->setOn(ToolID::zones, true);
    ASSERT_NE(window->sheet(), nullptr);
    EXPECT_EQ(window->sheet()->pending(), (PendingPermission{ToolID::zones, Permission::accessibility}));
    EXPECT_TRUE(window->sheet()->isVisible());
    window->sheet()->notNowButton()->click();
    EXPECT_EQ(window->sheet(), nullptr);
    EXPECT_FALSE(caddow->pendingPermission().has_value());
    EXPECT_TRUE(probe->requested.empty());
    EXPECT_FALSE(caddow->isOn(ToolID::zones));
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
    EXPECT_FALSE(caddow->pendingPermission().has_value());
    EXPECT_EQ(caddow->waiting(ToolID::zones), Permission::accessibility);
    // The zones page shows the wait.
    window->select(SettingsPage::of(ToolID::zones));
    auto* page = qobject_cast<ToolPage*>(window->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->waitingCard()->isHidden());

    caddow->refreshPermissions();
    EXPECT_FALSE(caddow->isOn(ToolID::zones)) << "not yet granted";
    probe->granted[Permission::accessibility] = true;
    caddow->refreshPermissions();
    EXPECT_TRUE(caddow->isOn(ToolID::zones));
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
    QLabel* text = Look::label(QStringLiteral("word ").repeated(16), Look::Font::caption, true, true);
    card.addWidget(text);
    card.resize(600, 10);
    card.show();
    card.resize(600, card.heightForWidth(600));
    QCoreApplication::processEvents();
    EXPECT_GT(text->width(), 500) << "not kept at its narrow hint";
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
}

TEST_F(SettingsWindowTest, theExplainerNamesTheToolThePermissionAndWhatHappensNext)
{
    probe->howTo[Permission::accessibility] = QStringLiteral("Start a window manager that follows EWMH.");
    probe->staleGrants = false;
    auto window = makeWindow();
    window->show();
    caddow->setOn(ToolID::zones, true);
    ASSERT_NE(window->sheet(), nullptr);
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
    EXPECT_TRUE(window->sheet()->continueButton()->isDefault());
}
} // namespace

namespace {
TEST_F(SettingsWindowTest, theExplainerHasStaleGrantHelpOnlyWhereGrantsCanGoStale)
{
    for (const bool stale : {true, false}) {
        probe->staleGrants = stale;
        auto window = makeWindow();
        window->show();
        caddow->setOn(ToolID::zones, true);
        ASSERT_NE(window->sheet(), nullptr);
        QDialog* sheet = window->sheet();
        EXPECT_EQ(sheet->findChild<StaleGrantHelp*>() != nullptr, stale) << stale;
        sheet->reject();
        caddow->setOn(ToolID::zones, false);
    }
}
} // namespace
