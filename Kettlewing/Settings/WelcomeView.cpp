/*
 * Shows the three-page welcome: the tools, the permission tour and the key card, above one footer
 * whose buttons change with the page. The footer's buttons move through setPage(), which switches
 * the stack, refreshes the footer and animates the new page if the view is visible. Tiles report
 * the pointer to the view, which alone keeps the hovered tool, lifts the tiles and writes the line
 * below them. A hide that the program caused marks the view closed, and the next show starts again
 * at the first page with the tiles' entrance.
 */
#include "Kettlewing/Settings/WelcomeView.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Look/Panel.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Settings/KeyCard.h"
#include "Kettlewing/Settings/OrrinMark.h"
#include "Kettlewing/Settings/PermissionTour.h"
#include "Kettlewing/Shell/Scenes.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/DefaultShortcuts.h"
#include "KettlewingKit/Core/Wording.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

using Look::Font;

namespace {
constexpr int tileSide = 44;
constexpr int tilePitch = 52; // a 44-point column and the 8 points to the next
constexpr int entranceStepMs = 35;
constexpr int entranceMs = 450;

// The three page dots; the current one in the accent.
class PageDots : public QWidget {
public:
    // The width is 8 points of leading space, three dots of 6 and two gaps of 5, 36 in all.
    explicit PageDots(QWidget* parent) : QWidget(parent) { setFixedSize(8 + 3 * 6 + 2 * 5, 6); }
    void setPage(int page)
    {
        // Pages count from 0 but are read out from 1, so page 0 is "Page 1 of 3". The dots are
        // only painted, so this name is what a screen reader gets.
        m_page = page;
        setAccessibleName(QStringLiteral("Page %1 of 3").arg(page + 1));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            QColor c = Look::secondary(this);
            c.setAlphaF(0.35f);
            p.setBrush(i == m_page ? Theme::brass() : c);
            // Each step of 11 is a dot and its gap: the dots start at 8, 19 and 30, and the last
            // ends at 36, the widget's right edge.
            p.drawEllipse(QRectF(8 + i * 11, 0, 6, 6));
        }
    }

private:
    int m_page = 0;
};

// The colour of secondary text as one opaque colour, for rich text.
QString secondaryName(const QWidget* w)
{
    // QColor::name() drops any transparency, so the dimming is mixed in beforehand: 60% text and
    // 40% window. Black text on white gives 0 × 0.6 + 255 × 0.4 = 102 per channel, which is
    // #666666.
    const QColor text = w->palette().color(QPalette::WindowText);
    const QColor back = w->palette().color(QPalette::Window);
    const auto mix = [](int a, int b) { return int(a * 0.6 + b * 0.4); };
    return QColor(mix(text.red(), back.red()), mix(text.green(), back.green()), mix(text.blue(), back.blue()))
        .name();
}

// A symbol set inline in rich text.
QString inlineSymbol(const QString& symbol, int side, const QColor& color)
{
    // Drawn at twice the size it is shown at, so it stays sharp on dense screens: a side of 14
    // asks for 28.
    const QPixmap pm = Symbols::pixmap(symbol, side * 2, color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pm.save(&buffer, "PNG");
    // The image travels inside the markup, so no file or resource is needed. Both %2 marks take
    // the one side value, and base64 text contains no percent sign that the second arg() could
    // mistake for a mark.
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%2\" "
                          "style=\"vertical-align: middle\">")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(side);
}

// Where the app is in this session: its icon in the tray, or the panel in a window of its own.
bool livesInTray()
{
    // Without a Scenes object the answer is the tray, the usual case.
    const Scenes* scenes = Scenes::current();
    return !scenes || !scenes->hasNoTray();
}

QString livesTitle()
{
    return livesInTray() ? QStringLiteral("It lives in the tray")
                         : QStringLiteral("It lives in its own window");
}

QString livesText(const QString& icon)
{
    // The result is rich text in both cases. The plain words are escaped, while the icon is markup
    // already and must go in as it is, or its tag would show as text. Without a tray the icon
    // isn't used.
    const QString icons =
        QStringLiteral("Settings, Report a Bug, Request a Feature and Quit are the icons along its top.");
    if (!livesInTray())
        return (QStringLiteral(
                    "This desktop shows no tray icons, so Kettlewing opens in a window of its own. "
                    "Start Kettlewing again to bring it back. ") +
                icons)
            .toHtmlEscaped();
    return QStringLiteral("Click ") + icon +
           QStringLiteral(" in the tray of your desktop\u2019s panel. ").toHtmlEscaped() +
           icons.toHtmlEscaped();
}

// Makes one row of symbol, heading and text. With rich set, the text is taken as markup, so the
// caller must have escaped it. The two object names are how the tools page finds these labels
// again when the tray comes or goes.
QWidget* point(const QString& symbol, const QString& title, const QString& text, bool rich, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(Symbols::pixmap(symbol, 20, Theme::brass()));
    h->addWidget(icon, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    QLabel* heading = Look::label(title, Font::headline, false, false, row);
    heading->setObjectName(QStringLiteral("pointTitle"));
    words->addWidget(heading);
    QLabel* body = Look::label(text, Font::body, true, true, row);
    if (rich) body->setTextFormat(Qt::RichText);
    body->setObjectName(QStringLiteral("pointText"));
    words->addWidget(body);
    h->addLayout(words, 1);
    return row;
}
} // namespace

WelcomeTile::WelcomeTile(ToolID tool, WelcomeView& view, QWidget* parent)
    : QWidget(parent), m_tool(tool), m_view(view), m_symbol(Catalog::info(tool).symbol)
{
    // The widget is larger than the square it paints, so a raised tile isn't cut off: at a scale
    // of 1.12 the square is 44 × 1.12 = 49.28 points wide, still within 52.
    setFixedSize(tilePitch, tilePitch);
    setAttribute(Qt::WA_TranslucentBackground);
    setToolTip(Catalog::info(tool).name);
    setAccessibleName(Catalog::info(tool).name);
}

void WelcomeTile::setAppear(qreal appear)
{
    m_appear = appear;
    update();
}

void WelcomeTile::setLift(qreal lift)
{
    m_lift = lift;
    update();
}

void WelcomeTile::paintEvent(QPaintEvent*)
{
    // The entrance curve overshoots, so m_appear can pass 1 for a moment. Opacity has to stay
    // between 0 and 1, and at 0 there is nothing to paint.
    const qreal opacity = std::clamp(m_appear, 0.0, 1.0);
    if (opacity <= 0) return;
    QPainter p(this);
    p.setOpacity(opacity);
    const qreal side = tileSide * scale();
    const QRectF square(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    // A tile made only to ask the icon theme for its colour.
    const ToolTile probe(m_symbol, tileSide);
    ToolTile::paint(p, square, probe.color(), m_symbol, false);
}

// The tile only reports the pointer. The view answers, because raising one tile also means
// lowering the others.
void WelcomeTile::enterEvent(QEnterEvent* event)
{
    m_view.enterTile(m_tool);
    QWidget::enterEvent(event);
}

void WelcomeTile::leaveEvent(QEvent* event)
{
    m_view.leaveTile(m_tool);
    QWidget::leaveEvent(event);
}

// The footer's button and its "are on" label spell these three names out, so a change to this list
// needs those texts changed too. turnOnStarters() works through the list in this order.
const std::array<ToolID, 3>& WelcomeView::starters()
{
    static const std::array<ToolID, 3> list{ToolID::run, ToolID::awake, ToolID::mouseTools};
    return list;
}

// A page outside the range is brought to the nearest valid one, so -1 opens the first page. The
// pages and the footer must exist before the two refresh calls at the end, which write into their
// widgets.
WelcomeView::WelcomeView(Caddow& caddow, std::function<void(const QString&)> openWindow, int page,
                         QWidget* parent)
    : QWidget(parent), m_caddow(caddow), m_openWindow(std::move(openWindow)),
      m_page(std::clamp(page, 0, pageCount - 1))
{
    Theme::tint(this);
    setFixedWidth(640);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(26, 26, 26, 26);
    v->setSpacing(18);
    m_pages = new QStackedWidget(this);
    // The order of these three calls gives the page numbers used everywhere else: 0 for the tools,
    // 1 for the tour, 2 for the keys.
    m_pages->addWidget(makeToolsPage());
    m_pages->addWidget(new PermissionTourView(caddow, m_pages));
    m_pages->addWidget(makeKeysPage());
    m_pages->setCurrentIndex(m_page);
    v->addWidget(m_pages);
    v->addWidget(makeFooter());

    // The main Return key and the keypad's Enter are separate keys in Qt. A default button answers
    // them by itself only inside a QDialog, so these shortcuts press it whatever window holds the
    // view.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (QPushButton* b = defaultButton()) b->click();
        });
    }
    // Switching a tool can swap the starters button for its "are on" label, and a change of
    // shortcut notes can alter that button's tooltip.
    connect(&m_caddow, &Caddow::enabledChanged, this, &WelcomeView::refreshFooter);
    connect(&m_caddow, &Caddow::shortcutNotesChanged, this, &WelcomeView::refreshFooter);
    refreshFooter();
    refreshHoverLine();
}

QWidget* WelcomeView::makeToolsPage()
{
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    const QIcon appIcon = QApplication::windowIcon();
    // An application without a window icon gets a drawn tile of the same size in its place.
    if (!appIcon.isNull()) {
        auto* icon = new QLabel(page);
        icon->setPixmap(appIcon.pixmap(72, 72));
        icon->setFixedSize(72, 72);
        header->addWidget(icon);
    } else {
        header->addWidget(new ToolTile(QStringLiteral("wrench.and.screwdriver"), 72, false, page));
    }
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    auto* title = Look::label(QStringLiteral("Welcome to Kettlewing"), Font::title, false, false, page);
    title->setFont(Look::font(Font::title, true));
    words->addWidget(title);
    // The sentence counts the available tools only, while the grid below shows every tool in the
    // catalogue, so the number can be smaller than the number of tiles.
    const auto available = std::count_if(Catalog::tools().begin(), Catalog::tools().end(),
                                         [](const ToolInfo& row) { return row.available; });
    words->addWidget(Look::label(
        Wording::local(
            QStringLiteral("%1 power tools for your Mac, in one menu. Free, and nothing leaves this Mac."))
            .arg(available),
        Font::body, true, true, page));
    header->addLayout(words, 1);
    v->addLayout(header);

    auto* card = new Panel(page);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(14, 14, 14, 14);
    cardLayout->setSpacing(10);
    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    int n = 0;
    for (const ToolInfo& row : Catalog::tools()) {
        auto* tile = new WelcomeTile(row.id, *this, card);
        // Ten tiles to a row: the tile with n = 23 goes to row 2, column 3. Ten columns of 52 and
        // the card's two margins of 14 make 548 points, which fits the 588 left inside the
        // window's margins.
        grid->addWidget(tile, n / 10, n % 10, Qt::AlignCenter);
        m_tiles << tile;
        ++n;
    }
    cardLayout->addLayout(grid);
    m_hoverLine = new QLabel(card);
    m_hoverLine->setFont(Look::font(Font::callout));
    m_hoverLine->setTextFormat(Qt::RichText);
    m_hoverLine->setWordWrap(true);
    m_hoverLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A fixed height keeps the page below from jumping when a summary wraps onto a second line.
    m_hoverLine->setFixedHeight(36);
    cardLayout->addWidget(m_hoverLine);
    v->addWidget(card);

    // Made once and kept by the handler below, so a tray change rebuilds the words around the same
    // picture.
    const QString wrench = inlineSymbol(QStringLiteral("wrench.and.screwdriver"), 14, Look::secondary(page));
    QWidget* lives = point(QStringLiteral("menubar.rectangle"), livesTitle(), livesText(wrench), true, page);
    lives->setObjectName(QStringLiteral("whereItLives"));
    v->addWidget(lives);
    // A tray host may come or go while the welcome is open.
    if (Scenes* scenes = Scenes::current())
        connect(scenes, &Scenes::trayChanged, lives, [lives, wrench] {
            if (auto* title = lives->findChild<QLabel*>(QStringLiteral("pointTitle")))
                title->setText(livesTitle());
            if (auto* text = lives->findChild<QLabel*>(QStringLiteral("pointText")))
                text->setText(livesText(wrench));
        });
    v->addWidget(point(
        QStringLiteral("switch.2"), QStringLiteral("Turn on only what you want"),
        QStringLiteral("Each tool has a switch in Settings, and a shortcut if you want one. A tool that's "
                       "off does nothing at all. Awake is on to start."),
        false, page));
    v->addWidget(
        point(QStringLiteral("hand.raised"), QStringLiteral("Permissions only when needed"),
              Wording::local(QStringLiteral(
                  "A tool that needs a permission explains why before macOS asks. The next page says "
                  "what each question means.")),
              false, page));
    v->addStretch(1);
    return page;
}

QWidget* WelcomeView::makeKeysPage()
{
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* title = Look::label(QStringLiteral("One hand, three keys"), Font::title, false, false, page);
    title->setFont(Look::font(Font::title, true));
    v->addWidget(title);
    v->addWidget(Look::label(
        QStringLiteral(
            "Most of Kettlewing's shortcuts are the same three keys at the bottom left of the keyboard, held "
            "together, and a letter. The letter is the word it starts, where it can be. This card is kept in "
            "Settings › General."),
        Font::body, true, true, page));
    auto* card = new Panel(page);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(14, 14, 14, 14);
    m_keyCard = new KeyCardView(true, KeyCardSettings::tickMs, card);
    m_keyCard->followKeys(m_caddow);
    cardLayout->addWidget(m_keyCard);
    v->addWidget(card);
    v->addStretch(1);
    return page;
}

QWidget* WelcomeView::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* h = new QHBoxLayout(footer);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new OrrinMark(14, footer));
    h->addWidget(Look::label(QStringLiteral("Orrindale"), Font::caption, true, false, footer));
    auto* dots = new PageDots(footer);
    m_dots = dots;
    h->addWidget(dots);
    h->addStretch(1);

    // Every button of every page is made here once; refreshFooter() then chooses which are seen.
    m_starters = new QPushButton(QStringLiteral("Turn On Run, Awake and Mouse Tools"), footer);
    // Only a first value: refreshFooter() sets the tooltip again once it has asked whether the key
    // can be named.
    m_starters->setToolTip(startersTip(true));
    connect(m_starters, &QPushButton::clicked, this, &WelcomeView::turnOnStarters);
    h->addWidget(m_starters);
    m_startersDone = Look::symbolLabel(QStringLiteral("checkmark.circle.fill"),
                                       QStringLiteral("Run, Awake and Mouse Tools are on"), Font::callout,
                                       Look::systemGreen(), footer);
    h->addWidget(m_startersDone);

    m_back = new QPushButton(QStringLiteral("Back"), footer);
    connect(m_back, &QPushButton::clicked, this, [this] { setPage(m_page - 1); });
    h->addWidget(m_back);
    m_skip = new QPushButton(QStringLiteral("Skip"), footer);
    m_skip->setToolTip(QStringLiteral("Close the welcome. It's in Settings › General whenever you want it."));
    connect(m_skip, &QPushButton::clicked, this, &WelcomeView::finish);
    h->addWidget(m_skip);
    m_next = new QPushButton(QStringLiteral("Next"), footer);
    connect(m_next, &QPushButton::clicked, this, [this] { setPage(m_page + 1); });
    h->addWidget(m_next);
    m_openSettings = new QPushButton(QStringLiteral("Open Settings"), footer);
    // The welcome is marked done and asked to close before Settings opens. m_openWindow may be
    // empty, and calling an empty std::function would throw.
    connect(m_openSettings, &QPushButton::clicked, this, [this] {
        finish();
        if (m_openWindow) m_openWindow(QStringLiteral("settings"));
    });
    h->addWidget(m_openSettings);
    m_start = new QPushButton(QStringLiteral("Start"), footer);
    connect(m_start, &QPushButton::clicked, this, &WelcomeView::finish);
    h->addWidget(m_start);
    return footer;
}

QPushButton* WelcomeView::defaultButton() const
{
    // Uses the same test as refreshFooter(), so the button returned is one that the current page
    // shows. With three pages that is Next on 0 and 1, and Start on 2.
    return m_page < pageCount - 1 ? m_next : m_start;
}

QWidget* WelcomeView::currentPageWidget() const
{
    return m_pages->currentWidget();
}

QString WelcomeView::startersTip(bool namesAltSpace)
{
    return namesAltSpace ? QStringLiteral("These three need no permission. Run opens with Alt-Space.")
                         : QStringLiteral("These three need no permission.");
}

void WelcomeView::refreshFooter()
{
    // m_dots is given its value only in makeFooter(), and always a PageDots, so the cast holds.
    static_cast<PageDots*>(m_dots)->setPage(m_page);
    // The button and the "are on" label exclude each other: with two of the three tools on, the
    // first page still offers the button.
    const bool allOn =
        std::all_of(starters().begin(), starters().end(), [this](ToolID t) { return m_caddow.isOn(t); });
    m_starters->setVisible(m_page == 0 && !allOn);
    // The tooltip mentions the key only if Caddow says that Run's suggested shortcut can be named.
    m_starters->setToolTip(
        startersTip(m_caddow.keyCanBeNamed(ToolID::run, DefaultShortcuts::suggested().at(ToolID::run))));
    m_startersDone->setVisible(m_page == 0 && allOn);
    m_back->setVisible(m_page > 0);
    m_skip->setVisible(m_page < pageCount - 1);
    m_next->setVisible(m_page < pageCount - 1);
    m_openSettings->setVisible(m_page == pageCount - 1);
    m_start->setVisible(m_page == pageCount - 1);
    m_next->setDefault(m_page < pageCount - 1);
    m_start->setDefault(m_page == pageCount - 1);
}

void WelcomeView::refreshHoverLine()
{
    // Worked out on each call, so the line takes the palette in force at that moment.
    const QString dim = secondaryName(this);
    if (!m_hovered) {
        m_hoverLine->setText(
            QStringLiteral("<span style=\"color:%1\">%2</span>")
                .arg(dim, QStringLiteral("Point at a tile to see what it does.").toHtmlEscaped()));
        return;
    }
    const ToolInfo& info = Catalog::info(*m_hovered);
    // Names, groups and summaries are plain text going into markup, so each is escaped. Passing
    // all four to one arg() call fills the marks in one go, so a percent sign in a summary isn't
    // taken for a mark.
    m_hoverLine->setText(
        QStringLiteral("<b>%1</b>%2<span style=\"color:%3\">%4</span>")
            .arg(info.name.toHtmlEscaped(),
                 (QStringLiteral(" · ") + info.group + QStringLiteral(" · ")).toHtmlEscaped(), dim,
                 info.summary.toHtmlEscaped()));
}

// Takes any number and clamps it, so a step past either end lands on the page already shown and
// returns without an animation.
void WelcomeView::setPage(int page)
{
    page = std::clamp(page, 0, pageCount - 1);
    if (page == m_page) return;
    m_page = page;
    m_pages->setCurrentIndex(page);
    refreshFooter();
    QWidget* shown = m_pages->currentWidget();
    // By now the stack and the footer are right; a hidden view only goes without the movement.
    if (!isVisible()) return;
    // The new page comes in from the trailing edge while fading in; with reduced motion it
    // only cross-fades, briefly.
    auto* fade = new QGraphicsOpacityEffect(shown);
    // Starts transparent before the effect is attached, so the page doesn't flash at full
    // strength. The animation has no start value and so begins from this 0.
    fade->setOpacity(0);
    shown->setGraphicsEffect(fade);
    auto* opacity = new QPropertyAnimation(fade, "opacity", shown);
    opacity->setEndValue(1.0);
    if (Motion::reduceMotion()) {
        opacity->setDuration(150);
        opacity->setEasingCurve(QEasingCurve::InOutQuad);
    } else {
        opacity->setDuration(Motion::durationMs);
        opacity->setEasingCurve(Motion::caddow());
        // The resting place is read before the page is moved. From (0, 0) it jumps to (40, 0) and
        // slides back to (0, 0); reading it after the move would leave the page 40 points off.
        const QPoint at = shown->pos();
        shown->move(at + QPoint(40, 0));
        auto* slide = new QPropertyAnimation(shown, "pos", shown);
        slide->setDuration(Motion::durationMs);
        slide->setEasingCurve(Motion::caddow());
        slide->setEndValue(at);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Removing the effect also deletes it, and the page paints directly again instead of through
    // an extra buffer. With the page as context, the handler can't run once the page is gone.
    connect(opacity, &QPropertyAnimation::finished, shown, [shown] { shown->setGraphicsEffect(nullptr); });
    opacity->start(QAbstractAnimation::DeleteWhenStopped);
}

// Animates every tile, not just the one entered. If the old tile's exit arrives late, leaveTile()
// ignores it, so the old tile has to be lowered here or it would stay raised.
void WelcomeView::enterTile(ToolID tool)
{
    m_hovered = tool;
    for (WelcomeTile* tile : std::as_const(m_tiles))
        Motion::animate(tile, "lift", tile->tool() == tool ? 1.12 : 1.0);
    refreshHoverLine();
}

void WelcomeView::leaveTile(ToolID tool)
{
    // Moving between tiles, the old tile's exit may come after the new tile's entry.
    if (m_hovered != tool) return;
    m_hovered.reset();
    for (WelcomeTile* tile : std::as_const(m_tiles))
        if (tile->tool() == tool) Motion::animate(tile, "lift", 1.0);
    refreshHoverLine();
}

void WelcomeView::turnOnStarters()
{
    // Each one is switched on (even one already on), saved and given its keys before the next.
    for (ToolID tool : starters())
        m_caddow.setOn(tool, true);
    // Called directly as well, so the footer is right even if switching on a tool that was already
    // on sends no signal.
    refreshFooter();
}

// Skip, Start and Open Settings all end here. The flag is stored before the close, and window() is
// the top-level window around this view, or the view itself if it has none.
void WelcomeView::finish()
{
    Platform::get<Defaults>().setBool(QString::fromLatin1(doneKey), true);
    window()->close();
}

// Plays the tiles' entrance once per opening. m_shown stops a second run until showEvent() clears
// it after a close.
void WelcomeView::enter()
{
    if (m_shown) return;
    m_shown = true;
    const bool reduce = Motion::reduceMotion();
    int n = 0;
    for (WelcomeTile* tile : std::as_const(m_tiles)) {
        if (reduce) {
            // With reduced motion each tile is set to its final state at once, and no delay is
            // counted.
            tile->setAppear(1);
            continue;
        }
        tile->setAppear(0);
        auto* group = new QSequentialAnimationGroup(tile);
        // The tiles start one after another: the first waits 0 ms, the second 35 and the eleventh
        // 350, so that one is done at 800 ms. Each tile is set to 0 beforehand and stays blank
        // during its pause.
        group->addPause(n++ * entranceStepMs);
        auto* grow = new QPropertyAnimation(tile, "appear");
        grow->setDuration(entranceMs);
        grow->setStartValue(0.0);
        grow->setEndValue(1.0);
        // A spring with a little overshoot.
        QEasingCurve spring(QEasingCurve::OutBack);
        spring.setOvershoot(1.2);
        grow->setEasingCurve(spring);
        group->addAnimation(grow);
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void WelcomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising, and
    // isn't a new opening.
    if (event->spontaneous()) return;
    // Each opening is a new tour: page 0, the tiles' entrance again, nothing hovered.
    if (m_closed) {
        m_closed = false;
        m_shown = false;
        m_hovered.reset();
        m_page = 0;
        // Set directly and not through setPage(), which would return early because m_page is
        // already 0, leaving the stack where it was.
        m_pages->setCurrentIndex(0);
        for (WelcomeTile* tile : std::as_const(m_tiles)) {
            tile->setAppear(0);
            // A tile that was under the pointer when the window closed may still be raised.
            tile->setLift(1);
        }
        refreshFooter();
        refreshHoverLine();
    }
    enter();
}

void WelcomeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising arrives as a spontaneous hide and is left out, so the user comes back to the same
    // page. A hide made by the program, as closing the window does, makes the next show start
    // over.
    if (!event->spontaneous()) m_closed = true;
}
