#include "Kettlewing/Shell/MenuPanelWindow.h"

#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Settings/OrrinMark.h"
#include "Kettlewing/Shell/Updates.h"
#include "Kettlewing/Windows/UsableArea.h"
#include "Kettlewing/Windows/WindowFit.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
QColor secondary(const QWidget* w)
{
    return w->palette().color(QPalette::PlaceholderText);
}

// The application's own icon, painted at the screen's pixel size when it is shown.
class HeaderAppIcon : public QWidget {
public:
    HeaderAppIcon(int side, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("appIcon"));
        setFixedSize(side, side);
        setAccessibleName(QStringLiteral("Kettlewing"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int pixels = int(std::ceil(width() * devicePixelRatioF()));
        p.drawImage(QRectF(rect()), OrrinMark::applicationIconImage(pixels));
    }
};
} // namespace

// A header icon: the symbol alone, in brass on a faint brass square while the pointer is on
// it. Entering writes its help into the panel's subtitle; leaving clears it only while it is
// still its own, so a quick move to the next icon ends with the next icon's help.
class MenuPanelWindow::HeaderIcon : public QToolButton {
public:
    HeaderIcon(const QString& symbol, const QString& help, MenuPanelWindow* panel, QWidget* parent)
        : QToolButton(parent), m_symbol(symbol), m_help(help), m_panel(panel)
    {
        setAutoRaise(true);
        setIcon(Symbols::icon(symbol));
        setIconSize({14, 14});
        setFixedSize(27, 27);
        setToolTip(help);
        setAccessibleName(help);
        setProperty("symbol", symbol);
        setFocusPolicy(Qt::NoFocus);
    }
    bool hover() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        QToolButton::enterEvent(event);
        m_hover = true;
        m_panel->setHovered(m_help);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QToolButton::leaveEvent(event);
        m_hover = false;
        if (m_panel->hovered() == m_help) m_panel->setHovered(std::nullopt);
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        if (m_hover) {
            QColor fill = Theme::brass();
            fill.setAlphaF(0.18f);
            QPainterPath shape;
            shape.addRoundedRect(box, 7, 7);
            p.fillPath(shape, fill);
        }
        const qreal side = iconSize().width() * (m_hover ? 1.06 : 1.0);
        const qreal dpr = devicePixelRatioF();
        const QPixmap glyph =
            Symbols::pixmap(m_symbol, int(std::ceil(side)), m_hover ? Theme::brass() : secondary(this), dpr);
        QRectF target(0, 0, side, side);
        target.moveCenter(box.center());
        p.drawPixmap(target, glyph, QRectF(glyph.rect()));
    }

private:
    QString m_symbol;
    QString m_help;
    MenuPanelWindow* m_panel;
    bool m_hover = false;
};

MenuPanelWindow::MenuPanelWindow(Updates& updates, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_updates(updates)
{
    setWindowTitle(QStringLiteral("Kettlewing"));
    Theme::tint(this);
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(12);
    m_column->setContentsMargins(14, 14, 14, 14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new HeaderAppIcon(30, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Kettlewing"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    names->addWidget(title);
    // One line that ends in an ellipsis when the header leaves it too little room.
    m_subtitle = Look::oneLine(tagline(), {}, this);
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont caption = m_subtitle->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_subtitle->setFont(caption);
    names->addWidget(m_subtitle);
    header->addLayout(names, 1);
    m_icons = new QWidget(this);
    header->addWidget(m_icons);
    m_column->addLayout(header);
    // As tall as header and cards, growing and shrinking with them while it is open.
    m_column->setSizeConstraint(QLayout::SetFixedSize);
    makeIcons();
    setHovered(std::nullopt);

    auto* settings = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), this);
    connect(settings, &QShortcut::activated, this, &MenuPanelWindow::settingsRequested);
    auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    connect(quit, &QShortcut::activated, this, &MenuPanelWindow::quitRequested);
    // The cards and the margins make it 330 wide; wider by the cards' scroll bar when they
    // scroll, so the bar covers none of them.
}

QString MenuPanelWindow::tagline()
{
    return QStringLiteral("Small tools, a switch away");
}

void MenuPanelWindow::makeIcons()
{
    // Whether there is an updater is settled when the app starts, so the row is made once.
    auto* row = new QHBoxLayout(m_icons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto add = [&](const char* symbol, const QString& help, auto signal) {
        auto* button = new HeaderIcon(QString::fromLatin1(symbol), help, this, m_icons);
        connect(button, &QToolButton::clicked, this, signal);
        row->addWidget(button);
    };
    add("gearshape", QStringLiteral("Settings\u2026 (\u2303,)"), [this] { emit settingsRequested(); });
    add("ladybug", QStringLiteral("Report a Bug\u2026"), [this] { emit bugReportRequested(); });
    add("lightbulb", QStringLiteral("Request a Feature\u2026"), [this] { emit featureRequestRequested(); });
    if (m_updates.isAvailable())
        add("arrow.down.circle", QStringLiteral("Check for Updates\u2026"),
            [this] { m_updates.checkForUpdates(); });
    add("power", QStringLiteral("Quit Kettlewing (\u2303Q)"), [this] { emit quitRequested(); });
}

void MenuPanelWindow::setHovered(std::optional<QString> help)
{
    m_hovered = std::move(help);
    m_subtitle->setText(m_hovered.value_or(tagline()));
    QPalette pal = m_subtitle->palette();
    pal.setColor(QPalette::WindowText, m_hovered ? Theme::brass() : secondary(this));
    m_subtitle->setPalette(pal);
}

QList<QToolButton*> MenuPanelWindow::headerIcons() const
{
    return m_icons->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
}

void MenuPanelWindow::setContent(QWidget* content)
{
    if (m_content) {
        m_column->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content) m_column->insertWidget(1, content);
}

void MenuPanelWindow::popUp(const QRect& trayGeometry)
{
    adjustSize();
    const QRect at =
        trayGeometry.isValid() && !trayGeometry.isEmpty() ? trayGeometry : QRect(QCursor::pos(), QSize(1, 1));
    const QPoint anchor = at.center();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(anchor);
    if (screen) {
        const QRect room = usableArea(screen);
        // Open away from the edge the tray sits on, clear of the icon.
        if (anchor.y() > room.center().y())
            frame.moveBottom(at.top() - 4);
        else
            frame.moveTop(at.bottom() + 4);
        frame.moveLeft(
            std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
        frame.moveTop(
            std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
    }
    m_opensUpward = screen && frame.bottom() < anchor.y();
    move(frame.topLeft());
    show();
    raise();
    activateWindow();
}

void MenuPanelWindow::showAsWindow(const QString& note)
{
    if (!m_note) {
        // A popup closes at the first click elsewhere and has no frame to find it by.
        setWindowFlags(Qt::Window);
        m_note = new QLabel(note, this);
        m_note->setWordWrap(true);
        m_note->setForegroundRole(QPalette::PlaceholderText);
        m_column->addWidget(m_note);
    }
    m_opensUpward = false;
    if (isMinimized()) showNormal();
    show();
    // The cards measure their room with the note and the frame around them; the whole window,
    // the note that is the only way back among it, stays on the screen.
    if (QScreen* screen = this->screen()) {
        const QRect room = usableArea(screen);
        const QRect outer = frameGeometry();
        QPoint at = pos();
        if (outer.bottom() > room.bottom()) at.ry() -= outer.bottom() - room.bottom();
        if (outer.right() > room.right()) at.rx() -= outer.right() - room.right();
        at.setY(std::max(at.y(), room.top()));
        at.setX(std::max(at.x(), room.left()));
        if (at != pos()) move(at);
    }
    raise();
    activateWindow();
}

void MenuPanelWindow::endWindow()
{
    if (!m_note) return;
    hide();
    m_column->removeWidget(m_note);
    delete m_note;
    m_note = nullptr;
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
}

void MenuPanelWindow::endPopUp()
{
    if (!m_note) hide();
}

void MenuPanelWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Opened above a bottom tray, the panel keeps its bottom edge when its cards change, and
    // stays on the screen when they first take their height.
    if (m_opensUpward && isVisible() && event->oldSize().isValid()) {
        const QRect frame(QPoint(x(), y() + event->oldSize().height() - height()), size());
        move(screen() ? WindowFit::inside(frame, usableArea(screen())) : frame.topLeft());
    }
}
