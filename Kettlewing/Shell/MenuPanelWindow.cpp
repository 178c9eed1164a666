#include "Kettlewing/Shell/MenuPanelWindow.h"

#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Shell/Updates.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
struct HeaderIcon {
    const char* symbol;
    const char* help;
};
} // namespace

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
    header->addWidget(new ToolTile(QStringLiteral("cup.and.saucer"), 30, false, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Kettlewing"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    names->addWidget(title);
    m_subtitle = new QLabel(tagline(), this);
    QFont caption = m_subtitle->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_subtitle->setFont(caption);
    names->addWidget(m_subtitle);
    header->addLayout(names);
    header->addStretch(1);
    m_icons = new QWidget(this);
    header->addWidget(m_icons);
    m_column->addLayout(header);
    m_column->addStretch(1);
    rebuildIcons();
    connect(&m_updates, &Updates::changed, this, &MenuPanelWindow::rebuildIcons);

    auto* settings = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), this);
    connect(settings, &QShortcut::activated, this, &MenuPanelWindow::settingsRequested);
    auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    connect(quit, &QShortcut::activated, this, &MenuPanelWindow::quitRequested);
    setMinimumWidth(340);
}

QString MenuPanelWindow::tagline()
{
    return QStringLiteral("Small tools, each a switch away");
}

void MenuPanelWindow::rebuildIcons()
{
    delete m_icons->layout();
    for (QObject* child : m_icons->children())
        delete child;
    auto* row = new QHBoxLayout(m_icons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto add = [&](const char* symbol, const QString& help, auto signal) {
        auto* button = new QToolButton(m_icons);
        button->setAutoRaise(true);
        button->setIcon(Symbols::icon(QString::fromLatin1(symbol)));
        button->setIconSize({14, 14});
        button->setFixedSize(27, 27);
        button->setToolTip(help);
        button->setProperty("symbol", QString::fromLatin1(symbol));
        connect(button, &QToolButton::clicked, this, signal);
        row->addWidget(button);
    };
    add("gearshape", QStringLiteral("Settings\u2026 (\u2318,)"), [this] { emit settingsRequested(); });
    add("ladybug", QStringLiteral("Report a Bug\u2026"), [this] { emit bugReportRequested(); });
    add("lightbulb", QStringLiteral("Request a Feature\u2026"), [this] { emit featureRequestRequested(); });
    if (m_updates.isAvailable())
        add("arrow.down.circle", QStringLiteral("Check for Updates\u2026"), [this] { m_updates.checkForUpdates(); });
    add("power", QStringLiteral("Quit Kettlewing (\u2318Q)"), [this] { emit quitRequested(); });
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
    if (content)
        m_column->insertWidget(1, content, 1);
}

void MenuPanelWindow::popUp(const QRect& trayGeometry)
{
    adjustSize();
    const QPoint anchor = trayGeometry.isValid() && !trayGeometry.isEmpty() ? trayGeometry.center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(anchor);
    if (screen) {
        const QRect room = screen->availableGeometry();
        // Open away from the edge the tray sits on.
        frame.moveTop(anchor.y() > room.center().y() ? anchor.y() - frame.height() - 8 : anchor.y() + 8);
        frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
    }
    move(frame.topLeft());
    show();
    raise();
    activateWindow();
}
