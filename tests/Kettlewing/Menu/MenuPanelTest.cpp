// The panel as the tray icon opens it: the header's subtitle under the pointer's icon, and
// the panel's height following its cards up to the room the display leaves.
#include "Kettlewing/Awake/AwakeCard.h"
#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Menu/MenuCards.h"
#include "Kettlewing/Menu/StarterCard.h"
#include "Kettlewing/Settings/OrrinMark.h"
#include "Kettlewing/Shell/MenuPanelWindow.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Shell/Updates.h"
#include "Kettlewing/Windows/UsableArea.h"
#include "KettlewingKit/Awake/AwakePlan.h"
#include "MenuFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace {
// Layout changes can post further layout requests, so a single round may leave sizes half updated.
// Tests call this before they read heights or widths.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Sends the event straight to the widget and returns once it is handled. No real pointer is
// involved, so a test decides the order in which enters and leaves arrive.
void enter(QWidget* w)
{
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(w, &event);
}

void leave(QWidget* w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

// Asks for the label's own foreground role, so a change is seen whether it was made in the palette
// or by switching the role.
QColor subtitleColour(const MenuPanelWindow& panel)
{
    return panel.subtitle()->palette().color(panel.subtitle()->foregroundRole());
}

// Builds on the plain test class, so no Platform fakes are installed here. updates is declared
// before panel because panel is constructed from it and has to be destroyed first.
class PanelHover : public ::testing::Test {
protected:
    Updates updates{Updates::Settings{}};
    MenuPanelWindow panel{updates};
    QToolButton* icon(int i) { return panel.headerIcons().at(i); }
};
} // namespace

TEST_F(PanelHover, showsTheHoveredIconsHelpInBrassAndTheTaglineOtherwise)
{
    EXPECT_EQ(panel.subtitle()->text(), MenuPanelWindow::tagline());
    // Taken before any hover. If the resting colour were already brass, the brass check below
    // would prove nothing, hence the inequality that follows.
    const QColor resting = subtitleColour(panel);
    EXPECT_NE(resting, Theme::brass());

    enter(icon(1));
    EXPECT_EQ(panel.subtitle()->text(), "Report a Bug\u2026");
    EXPECT_EQ(subtitleColour(panel), Theme::brass());

    leave(icon(1));
    EXPECT_EQ(panel.subtitle()->text(), MenuPanelWindow::tagline());
    EXPECT_EQ(subtitleColour(panel), resting);
    EXPECT_EQ(panel.hovered(), std::nullopt);
}

// Moving quickly from one icon to the next ends with the second's help, whichever of the
// first icon's leave and the second's enter arrives first.
struct HoverOrder {
    const char* name;
    bool leaveFirst;
};

// PanelHover is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class PanelHoverOrder : public PanelHover, public ::testing::WithParamInterface<HoverOrder> {};

TEST_P(PanelHoverOrder, endsWithTheSecondIconsHelp)
{
    enter(icon(0));
    if (GetParam().leaveFirst) {
        leave(icon(0));
        enter(icon(3));
    } else {
        enter(icon(3));
        // The late leave belongs to icon 0 while icon 3 is the hovered one, so it must not bring
        // the tagline back. A handler that cleared the subtitle on any leave would pass the other
        // case and fail this one.
        leave(icon(0));
    }
    EXPECT_EQ(panel.subtitle()->text(), "Quit Kettlewing (\u2303Q)");
    EXPECT_EQ(subtitleColour(panel), Theme::brass());
}

INSTANTIATE_TEST_SUITE_P(Moves, PanelHoverOrder,
                         ::testing::Values(HoverOrder{"leaveThenEnter", true},
                                           HoverOrder{"enterThenLeave", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelHover, everyIconCarriesItsHelpAsTooltipAndAccessibleName)
{
    const QStringList helps{"Settings\u2026 (\u2303,)", "Report a Bug\u2026", "Request a Feature\u2026",
                            "Quit Kettlewing (\u2303Q)"};
    // Compared first so that the loop cannot ask for an icon past the end of the list.
    ASSERT_EQ(panel.headerIcons().size(), helps.size());
    for (int i = 0; i < helps.size(); ++i) {
        EXPECT_EQ(icon(i)->toolTip(), helps[i]);
        EXPECT_EQ(icon(i)->accessibleName(), helps[i]);
    }
}

// The header opens with the application's own icon, as the window manager and the About page
// show it, not a tool's tile.
TEST_F(PanelHover, theHeaderOpensWithTheAppsOwnIcon)
{
    EXPECT_TRUE(panel.findChildren<ToolTile*>().isEmpty()) << "a tool's tile in the header";
    auto* icon = panel.findChild<QWidget*>(QStringLiteral("appIcon"));
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->size(), QSize(30, 30));
    QImage drawn(icon->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so pixels the icon does not paint stay
    // transparent and their alpha can be compared with the expected image.
    icon->render(&drawn, {}, {}, QWidget::DrawChildren);
    const QImage expected =
        OrrinMark::applicationIconImage(30).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const QColor a = drawn.pixelColor(x, y), b = expected.pixelColor(x, y);
            // The sum is compared before the result is added, so a pixel counts as one or nothing:
            // a red difference of 20 with an alpha difference of 5 gives 25 and counts, while 24
            // in total does not. Up to 9 of the 900 pixels may differ.
            differing += std::abs(a.red() - b.red()) + std::abs(a.alpha() - b.alpha()) > 24;
        }
    EXPECT_LE(differing, 9) << "the header's icon is not the application's";
}

class PanelHeight : public MenuFixture {
protected:
    static int room()
    {
        // Calls the same rule the cards are held to, so the expected height follows whatever
        // screen the tests run on.
        return int(MenuCards::room(QGuiApplication::primaryScreen()->availableGeometry().height()));
    }
};

TEST_F(PanelHeight, cardsShorterThanTheRoomSetTheHeightAndShowNoScrollBar)
{
    auto& c = makeCaddow({"awake"});
    MenuCards cards(c, table);
    settle();
    EXPECT_LT(cards.height(), room());
    // Wrapped texts (Awake's status) are as tall as the panel's width makes them.
    QWidget* column = cards.scrollArea()->widget();
    // Without height-for-width the next line would compare against -1, which is what Qt returns
    // when a widget's layout has no such dependency.
    ASSERT_TRUE(column->hasHeightForWidth());
    EXPECT_EQ(cards.height(), column->heightForWidth(cards.sizeHint().width()));
    EXPECT_EQ(cards.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(PanelHeight, cardsTallerThanTheRoomScrollInExactlyTheRoom)
{
    table[ToolID::run].card = [](Caddow&) {
        auto* tall = new QWidget;
        tall->setFixedHeight(3000);
        return tall;
    };
    auto& c = makeCaddow({"awake", "run"});
    MenuCards cards(c, table);
    settle();
    EXPECT_EQ(cards.height(), room());
    // The policy switches with the content: always off while the cards fit, as the test before
    // this one expects, and as needed once they outgrow the room.
    EXPECT_EQ(cards.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

TEST_F(PanelHeight, onAScreenLowerThanTheRoomTheWholePanelStaysOnItAndItsCardsScroll)
{
    // 1024 × 600 at scale 2 is 300 points high; 260 of them under its bars.
    QScreen* screen = QGuiApplication::primaryScreen();
    apps->reservedTop = 24;
    // Whatever the screen's height, 260 is left: on one 800 high the bottom reserve is 516, and
    // 800 - 24 - 516 = 260. The values go into the fake RunningApps, and the assertion on
    // usableArea below confirms they took effect.
    apps->reservedBottom = screen->geometry().height() - 24 - 260;
    table[ToolID::run].card = [](Caddow&) {
        auto* tall = new QWidget;
        tall->setFixedHeight(3000);
        return tall;
    };
    auto& c = makeCaddow({"awake", "run"});
    Updates updates{Updates::Settings{}};
    MenuPanelWindow panel(updates);
    auto* cards = new MenuCards(c, table);
    panel.setContent(cards);
    const QRect area = usableArea(screen);
    ASSERT_EQ(area.height(), 260);
    // The tray at the bottom right, below the usable area.
    panel.popUp(QRect(area.right() - 30, area.bottom() + 4, 24, 24));
    settle();
    EXPECT_TRUE(area.contains(panel.geometry()))
        << panel.geometry().y() << " + " << panel.height() << " in " << area.y() << " + " << area.height();
    // The room is worked out for the cards alone. In the panel the header takes part of the same
    // 260, so the cards must end up smaller than that figure.
    EXPECT_LT(cards->height(), int(MenuCards::room(260.0)))
        << "less than the room, which the header would push off";
    EXPECT_EQ(cards->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    panel.hide();
}

TEST_F(PanelHeight, thePanelGrowsAndShrinksWithItsCardsAndKeepsItsWidth)
{
    auto& c = makeCaddow({"awake"});
    Updates updates{Updates::Settings{}};
    MenuPanelWindow panel(updates);
    auto* cards = new MenuCards(c, table);
    // The cards become descendants of the panel, which is how findChild on the panel reaches them
    // in later tests, and Qt deletes them with it. The panel is local, so it goes before the
    // fixture destroys the Caddow the cards refer to.
    panel.setContent(cards);
    panel.show();
    settle();
    const int resting = panel.height();
    EXPECT_EQ(panel.width(), 330);

    auto* card = cards->findChild<AwakeCard*>();
    ASSERT_NE(card, nullptr);
    // Opens the card's time row, which adds height. Closing it again must give back exactly the
    // resting height, so no leftover space may build up.
    card->setPickingTime(true);
    settle();
    const int picking = panel.height();
    EXPECT_GT(picking, resting);

    card->setPickingTime(false);
    settle();
    EXPECT_EQ(panel.height(), resting);
    EXPECT_EQ(panel.width(), 330);
}

TEST_F(PanelHeight, theAwakeStatusKeepsTwoWholeLinesAndEndsInAnEllipsisBeyond)
{
    auto& c = makeCaddow({"awake"});
    // 204 characters without a space, so the status cannot wrap neatly between words and is far
    // too long for two lines.
    const QString longName = QString(200, QLatin1Char('x')) + ".iso";
    // Started before the cards exist. The fixture's card callback uses this same controller, so
    // the card finds the running plan when it is built.
    awake().start(AwakePlan::whileChanging("/home/someone/Downloads/" + longName, 120));
    Updates updates{Updates::Settings{}};
    MenuPanelWindow panel(updates);
    panel.setContent(new MenuCards(c, table));
    panel.show();
    settle();
    auto* card = panel.findChild<AwakeCard*>();
    ASSERT_NE(card, nullptr);
    QLabel* status = card->statusLabel();
    // statusText keeps the full sentence while the label's own text is the shortened one, so the
    // two have to be checked separately.
    EXPECT_EQ(card->statusText(), "While " + longName + " is changing");
    EXPECT_TRUE(status->text().endsWith(QChar(0x2026))) << status->text().toStdString();
    // Nothing is cut off: the label is as tall as the lines it shows need, and that is two.
    const int lines = status->heightForWidth(status->width()) / status->fontMetrics().lineSpacing();
    EXPECT_EQ(lines, 2);
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
}

TEST_F(PanelHeight, aShortStatusStandsOnOneLineWithTheSwitchAtTheCardsEdge)
{
    auto& c = makeCaddow({"awake"});
    Updates updates{Updates::Settings{}};
    MenuPanelWindow panel(updates);
    panel.setContent(new MenuCards(c, table));
    panel.show();
    settle();
    auto* card = panel.findChild<AwakeCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->statusLabel()->text(), "Off \u00B7 the computer sleeps as usual");
    EXPECT_LT(card->statusLabel()->height(), 2 * card->statusLabel()->fontMetrics().lineSpacing());
    // Mapping the point at x = width gives the switch's right edge in the card's coordinates; it
    // may lie at most a little over two insets from the card's own edge.
    const int switchRight = card->onSwitch()->mapTo(card, QPoint(card->onSwitch()->width(), 0)).x();
    EXPECT_GT(switchRight, card->width() - 2 * Card::inset - 6);
}

// A second click soon after the panel closed reaches the app as a double click; it opens the
// panel like any click, and never closes an open one.
TEST(PanelFromTray, aDoubleClickOpensAClosedPanelAndLeavesAnOpenOneOpen)
{
    Updates updates{Updates::Settings{}};
    Scenes scenes(updates);
    QSystemTrayIcon* tray = scenes.trayIcon();
    // Emitting the signal stands in for the desktop's tray. The first activation also has to
    // create the panel, which is why the pointer is asserted before it is used.
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    ASSERT_NE(scenes.panel(), nullptr);
    EXPECT_TRUE(scenes.panel()->isVisible());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(scenes.panel()->isVisible());
    // A single click toggles: it closes the panel the double clicks left open, and the next one
    // opens it again.
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(scenes.panel()->isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(scenes.panel()->isVisible());
}

// The tray icon is painted for the slot's size when the tray asks: the same tile as painted
// directly, at any size, and nothing painted before that.
TEST(PanelFromTray, theTrayIconIsTheBrassTilePaintedForTheSizeAsked)
{
    Updates updates{Updates::Settings{}};
    Scenes scenes(updates);
    const QIcon icon = scenes.trayIcon()->icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(22, 22)));
    for (int side : {22, 26, 48}) {
        QPixmap direct(side, side);
        direct.fill(Qt::transparent);
        {
            QPainter p(&direct);
            ToolTile::paint(p, QRectF(0, 0, side, side), Theme::brass(), QStringLiteral("cup.and.saucer"),
                            false);
        }
        // An exact match at 26 as well as 22 rules out an icon that stretches one stored picture,
        // since scaled edges would differ from a direct painting.
        EXPECT_EQ(icon.pixmap(side, side).toImage(), direct.toImage()) << side;
    }
}

TEST_F(PanelHeight, cardsKeepTheirStateFromOneOpeningToTheNext)
{
    auto& c = makeCaddow({"awake"});
    Updates updates{Updates::Settings{}};
    MenuPanelWindow panel(updates);
    panel.setContent(new MenuCards(c, table));
    panel.show();
    settle();
    auto* card = panel.findChild<AwakeCard*>();
    ASSERT_NE(card, nullptr);
    card->setPickingTime(true);
    const QDateTime until = card->untilTime();
    panel.hide();
    // The clock moves while the panel is hidden, so a time worked out afresh on opening would
    // differ from the one remembered above.
    clock->advance(600);
    panel.show();
    settle();
    // The same pointer, not merely an equal card: hiding and showing must not rebuild the cards,
    // or the open time row would be lost.
    EXPECT_EQ(panel.findChild<AwakeCard*>(), card);
    EXPECT_FALSE(card->timeRow()->isHidden());
    EXPECT_EQ(card->untilTime(), until) << "set when the card was made, not when the panel opened";
}

TEST_F(PanelHeight, theStarterCardsTextIsWholeAndItsTilesShareTheRow)
{
    auto& c = makeCaddow({});
    Updates updates{Updates::Settings{}};
    MenuPanelWindow panel(updates);
    panel.setContent(new MenuCards(c, table));
    panel.show();
    settle();
    auto* card = panel.findChild<StarterCard*>();
    ASSERT_NE(card, nullptr);
    for (QLabel* label : card->findChildren<QLabel*>()) {
        // Only wrapping labels are checked, because their needed height depends on the width they
        // are given; a label lower than that would cut off its last line.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
    const auto tiles = card->tiles();
    ASSERT_EQ(tiles.size(), 3);
    // A row that does not divide evenly by three leaves a pixel over: 100 splits into 33, 33 and
    // 34, so a difference of 1 is accepted.
    EXPECT_LE(std::abs(tiles[0]->width() - tiles[2]->width()), 1);
    const int spanned = tiles[2]->geometry().right() - tiles[0]->geometry().left();
    EXPECT_GT(spanned, card->width() - 2 * Card::inset - 12) << "the tiles reach across the card";
    for (auto* tile : tiles)
        EXPECT_GE(tile->height(), tile->sizeHint().height());
}
