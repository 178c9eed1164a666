#include "Kettlewing/Menu/MenuCards.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "Kettlewing/Menu/StarterCard.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Kettlewing/Windows/UsableArea.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int spacing = 12;
} // namespace

MenuCards::MenuCards(Caddow& caddow, const ToolRegistry& tools, QWidget* parent)
    : QWidget(parent), m_caddow(caddow), m_tools(tools)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    m_scroll->setWidget(m_column);
    m_column->installEventFilter(this);
    outer->addWidget(m_scroll);
    setFixedWidth(cardWidth);
    connect(&caddow, &Caddow::enabledChanged, this, &MenuCards::rebuild);
    connect(&caddow, &Caddow::groupOrderChanged, this, &MenuCards::rebuild);
    rebuild();
}

bool MenuCards::sectionShows(const QString& section, const std::set<ToolID>& enabled)
{
    for (const ToolInfo& row : Catalog::tools())
        if (row.group == section && enabled.count(row.id)) return true;
    return false;
}

QStringList MenuCards::visibleSections(const QStringList& groupOrder, const std::set<ToolID>& enabled,
                                       const ToolRegistry& tools)
{
    QStringList out;
    for (const auto& name : groupOrder) {
        const bool notices = !tools.menuNotices(name).empty();
        for (const ToolInfo& row : Catalog::tools()) {
            if (row.group == name && enabled.count(row.id) && (notices || tools.showsInPanel(row.id))) {
                out << name;
                break;
            }
        }
    }
    return out;
}

double MenuCards::room(std::optional<double> visibleHeight)
{
    if (!visibleHeight) return 700;
    return std::max(*visibleHeight - 100, 240.0);
}

const std::vector<ToolID>& MenuCards::starters()
{
    static const std::vector<ToolID> s{ToolID::run, ToolID::awake, ToolID::mouseTools};
    return s;
}

double MenuCards::currentRoom() const
{
    const QWidget* top = window();
    const bool framed = top != this && top->windowType() == Qt::Window;
    QScreen* screen = framed && top->isVisible() ? top->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return room(std::nullopt);
    const int visible = usableArea(screen).height();
    const double popUpRoom = room(visible);
    // The panel holds the header (and, as a framed window where there is no tray, the note and
    // the frame) as well: what they take comes off the screen's height, so the whole panel fits
    // and the cards scroll, also on a screen too low for the room above.
    const QLayout* layout = top != this ? top->layout() : nullptr;
    const int whole = !layout                       ? height()
                      : layout->hasHeightForWidth() ? layout->totalHeightForWidth(top->width())
                                                    : top->sizeHint().height();
    const int around = std::max(0, whole - height());
    int border = 0;
    if (framed) {
        const int frame = top->isVisible() ? top->frameGeometry().height() - top->height() : 0;
        // Before the window manager framed it, a title bar's worth.
        border = frame > 0 ? frame : 40;
    }
    return std::max(120.0, std::min(popUpRoom, double(visible - around - border)));
}

void MenuCards::rebuild()
{
    while (auto* item = m_layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (!m_caddow.shortcutsCanWork()) {
        // Once for the panel, not under every key it shows.
        QString why = m_caddow.whyShortcutsCannotWork();
        if (why.isEmpty()) why = PermissionGate::sessionRefusal(QStringLiteral("listen for shortcuts"));
        if (why.isEmpty()) why = QStringLiteral("This session doesn't let Kettlewing listen for shortcuts.");
        auto* note = new QLabel(QStringLiteral("The shortcuts shown here can't work. ") + why, m_column);
        note->setObjectName(QStringLiteral("shortcutsCannotWork"));
        note->setWordWrap(true);
        QFont small = note->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        note->setFont(small);
        m_layout->addWidget(note);
    }
    m_shown = visibleSections(m_caddow.groupOrder(), m_caddow.enabled(), m_tools);
    for (const auto& name : std::as_const(m_shown)) {
        // The section's tools' own cards, then the card they share for their rows and items.
        bool shared = !m_tools.menuNotices(name).empty();
        for (const ToolInfo& row : Catalog::tools()) {
            if (row.group != name || !m_caddow.isOn(row.id)) continue;
            const ToolRegistration& tool = m_tools[row.id];
            shared = shared || !tool.menuRow.isEmpty() || tool.menuItem;
            if (!tool.card) continue;
            if (auto* card = tool.card(m_caddow)) {
                card->setObjectName(name);
                m_layout->addWidget(card);
            }
        }
        if (shared) {
            auto* card = new SectionCard(name, m_caddow, m_tools);
            card->setObjectName(name);
            m_layout->addWidget(card);
        }
    }
    m_starter = m_caddow.enabled().empty();
    if (m_starter)
        m_layout->addWidget(new StarterCard(m_caddow, starters(), [this] {
            if (m_openSettings) m_openSettings();
        }));
    m_layout->addStretch(1);
    updateHeight();
}

void MenuCards::showEvent(QShowEvent* event)
{
    // Cards and pills show the grants as they are now; the cards themselves follow the
    // registry as it changes, so they keep their own state from one opening to the next. The
    // room is measured again: the pointer may be on another display now.
    m_caddow.refreshPermissions();
    updateHeight();
    QWidget::showEvent(event);
}

bool MenuCards::eventFilter(QObject* watched, QEvent* event)
{
    // A card that grows or shrinks (the Awake card's time row) resizes the panel with it.
    if (watched == m_column && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &MenuCards::updateHeight, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void MenuCards::updateHeight()
{
    // Wrapped texts make the column's height depend on its width, which is fixed here.
    const int w = cardWidth;
    const int cards =
        m_column->hasHeightForWidth() ? m_column->heightForWidth(w) : m_column->sizeHint().height();
    const int roomHeight = int(currentRoom());
    const bool scrolls = cards > roomHeight;
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setFixedSize(cardWidth + (scrolls ? m_scroll->verticalScrollBar()->sizeHint().width() : 0),
                 std::min(roomHeight, cards));
    updateGeometry();
}

QSize MenuCards::sizeHint() const
{
    return QSize(width(), height());
}
