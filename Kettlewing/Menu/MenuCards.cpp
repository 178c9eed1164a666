#include "Kettlewing/Menu/MenuCards.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Journal/JournalMenuRows.h"
#include "Kettlewing/Menu/AwakeCard.h"
#include "Kettlewing/Menu/ScreenCard.h"
#include "Kettlewing/Menu/StarterCard.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
QMap<QString, MenuCards::Factory>& factories()
{
    static QMap<QString, MenuCards::Factory> f;
    return f;
}

constexpr int panelWidth = 330;
constexpr int margin = 14;
constexpr int spacing = 12;
} // namespace

MenuCards::MenuCards(Caddow& caddow, QWidget* parent) : QWidget(parent), m_caddow(caddow)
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
    setFixedWidth(panelWidth - 2 * margin);
    connect(&caddow, &Caddow::enabledChanged, this, &MenuCards::rebuild);
    connect(&caddow, &Caddow::groupOrderChanged, this, &MenuCards::rebuild);
    rebuild();
}

bool MenuCards::sectionShows(const QString& section, const std::set<ToolID>& enabled)
{
    auto any = [&](std::initializer_list<ToolID> tools) {
        for (auto t : tools)
            if (enabled.count(t)) return true;
        return false;
    };
    if (section == QLatin1String("Everyday")) return any({ToolID::awake});
    if (section == QLatin1String("Screen"))
        return any({ToolID::colorPicker, ToolID::textExtractor, ToolID::screenRuler});
    if (section == QLatin1String("System"))
        return any({ToolID::keyboard, ToolID::hostsEditor, ToolID::advancedPaste});
    if (section == QLatin1String("Presenting"))
        return any({ToolID::zoomDraw, ToolID::mouseTools, ToolID::windowMirror, ToolID::stage});
    if (section == QLatin1String("Windows"))
        return any({ToolID::zones, ToolID::workspaces, ToolID::shortcutGuide, ToolID::shortcutCoach,
                    ToolID::reopenWindow});
    if (section == QLatin1String("Finder")) {
        for (const auto& row : Catalog::tools())
            if (row.group == QLatin1String("Finder") && enabled.count(row.id)) return true;
        return false;
    }
    if (section == QLatin1String("Launcher")) return any({ToolID::run});
    return false;
}

QStringList MenuCards::visibleSections(const QStringList& groupOrder, const std::set<ToolID>& enabled)
{
    QStringList out;
    for (const auto& name : groupOrder)
        if (sectionShows(name, enabled) && hasCardFactory(name)) out << name;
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

void MenuCards::setCardFactory(const QString& section, Factory factory)
{
    factories().insert(section, std::move(factory));
}

bool MenuCards::hasCardFactory(const QString& section)
{
    return factories().contains(section);
}

double MenuCards::currentRoom() const
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return room(std::nullopt);
    return room(screen->availableGeometry().height());
}

void MenuCards::rebuild()
{
    while (auto* item = m_layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_shown = visibleSections(m_caddow.groupOrder(), m_caddow.enabled());
    for (const auto& name : std::as_const(m_shown)) {
        if (auto* card = factories().value(name)(m_caddow)) {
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
    const int w = panelWidth - 2 * margin;
    const int cards =
        m_column->hasHeightForWidth() ? m_column->heightForWidth(w) : m_column->sizeHint().height();
    const int roomHeight = int(currentRoom());
    m_scroll->setVerticalScrollBarPolicy(cards > roomHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setFixedHeight(std::min(roomHeight, cards));
    updateGeometry();
}

QSize MenuCards::sizeHint() const
{
    return QSize(panelWidth - 2 * margin, height());
}

void registerMenuCards()
{
    MenuCards::setCardFactory(QStringLiteral("Everyday"), [](Caddow& c) -> QWidget* {
        return c.awake() ? new AwakeCard(*c.awake()) : nullptr;
    });
    MenuCards::setCardFactory(QStringLiteral("Screen"),
                              [](Caddow& c) -> QWidget* { return new ScreenCard(c); });
    // Until the Finder tools bring their card, the Finder section holds the journal's rows.
    if (!MenuCards::hasCardFactory(QStringLiteral("Finder")))
        MenuCards::setCardFactory(QStringLiteral("Finder"), &makeJournalFinderCard);
}
