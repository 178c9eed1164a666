#include "Kettlewing/Settings/SettingsWindow.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Look/ScrollColumn.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Settings/AboutPage.h"
#include "Kettlewing/Settings/PermissionsPage.h"
#include "Kettlewing/Settings/ToolPage.h"
#include "Kettlewing/Windows/WindowFit.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>

using Look::Font;

namespace {
constexpr int pageRole = Qt::UserRole + 1;

// The trailing mark of a tool that is on: a small green light with a soft glow.
class GreenDot : public QWidget {
public:
    explicit GreenDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(12, 12);
        setToolTip(QStringLiteral("On"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = rect().center() + QPointF(0.5, 0.5);
        QColor glow = Look::systemGreen();
        glow.setAlphaF(0.8f);
        QRadialGradient g(c, 6);
        g.setColorAt(0.45, glow);
        glow.setAlphaF(0);
        g.setColorAt(1, glow);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, 6, 6);
        p.setBrush(Look::systemGreen());
        p.drawEllipse(c, 3, 3);
    }
};

// A tool's name in the sidebar: where the sidebar is narrower than the name, the name ends in "…"
// and says itself whole in its tooltip, instead of being cut. It asks for the room of the whole
// name, so it is whole again as soon as the sidebar has that room.
class RowName : public QLabel {
public:
    RowName(const QString& name, QWidget* parent) : QLabel(name, parent), m_whole(name) {}
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(m_whole) + contentsMargins().left() +
                    contentsMargins().right(),
                QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")),
                QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const QString shown = fontMetrics().elidedText(m_whole, Qt::ElideRight, contentsRect().width());
        if (shown != text()) {
            setText(shown);
            setToolTip(shown == m_whole ? QString() : m_whole);
        }
    }

private:
    QString m_whole;
};

// The sidebar's keys move between pages only: a section heading is stepped over.
class Sidebar : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex from = currentIndex();
        QModelIndex to = QTreeWidget::moveCursor(action, modifiers);
        if (!to.isValid() || isPage(to)) return to;
        const bool down =
            action == MoveDown || action == MovePageDown || action == MoveHome || action == MoveNext;
        // Onwards past the heading; where no page lies that way (above the first), the other way.
        for (bool onwards : {down, !down}) {
            for (QModelIndex i = step(to, onwards); i.isValid(); i = step(i, onwards))
                if (isPage(i)) return i;
        }
        return from;
    }

private:
    static bool isPage(const QModelIndex& index) { return index.flags() & Qt::ItemIsSelectable; }
    QModelIndex step(const QModelIndex& index, bool down) const
    {
        return down ? indexBelow(index) : indexAbove(index);
    }
};

QString pageTitle(const SettingsPage& page)
{
    switch (page.kind) {
    case SettingsPage::Kind::general:
        return QStringLiteral("General");
    case SettingsPage::Kind::permissions:
        return QStringLiteral("Permissions");
    case SettingsPage::Kind::about:
        return QStringLiteral("About");
    case SettingsPage::Kind::tool:
        return Catalog::info(page.tool).name;
    }
    return {};
}
} // namespace

QString SettingsPage::key() const
{
    switch (kind) {
    case Kind::general:
        return QStringLiteral("general");
    case Kind::permissions:
        return QStringLiteral("permissions");
    case Kind::about:
        return QStringLiteral("about");
    case Kind::tool:
        return QStringLiteral("tool.") + rawValue(tool);
    }
    return {};
}

std::optional<SettingsPage> SettingsPage::fromKey(const QString& key)
{
    if (key == QLatin1String("general")) return general();
    if (key == QLatin1String("permissions")) return permissions();
    if (key == QLatin1String("about")) return about();
    if (key.startsWith(QLatin1String("tool.")))
        if (const auto tool = toolIDFromRaw(key.mid(5))) return of(*tool);
    return std::nullopt;
}

SettingsWindow::SettingsWindow(Services services, SettingsPage page, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    // Whatever the window has: its least size is the window's, and a tiling window manager gives
    // it less regardless. Held at its own least, the content would run past the window's edge.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    m_sidebar = new Sidebar(split);
    m_sidebar->setHeaderHidden(true);
    m_sidebar->setRootIsDecorated(false);
    m_sidebar->setIndentation(0);
    m_sidebar->setItemsExpandable(false);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setMinimumWidth(230);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    buildSidebar();

    auto* scroll = new QScrollArea(split);
    ScrollColumn::keepWheelForScrolling();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page scrolls downwards only: it is as wide as the column, and fits itself to it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll = scroll;
    auto* canvas = new QWidget(scroll);
    canvas->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(canvas);
    row->setContentsMargins(24, 24, 24, 24);
    m_stack = new QStackedWidget(canvas);
    m_stack->setMaximumWidth(640);
    m_stack->installEventFilter(this);
    row->addWidget(m_stack, 1, Qt::AlignTop);
    row->addStretch(0);
    scroll->setWidget(canvas);

    split->addWidget(m_sidebar);
    split->addWidget(scroll);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({250, 610});

    m_refresh = new QTimer(this);
    m_refresh->setInterval(refreshMs);
    m_refresh->setTimerType(Qt::PreciseTimer);
    connect(m_refresh, &QTimer::timeout, &m_services.caddow, &Caddow::refreshPermissions);

    connect(m_sidebar, &QTreeWidget::itemSelectionChanged, this, &SettingsWindow::sidebarSelectionChanged);
    connect(&m_services.caddow, &Caddow::enabledChanged, this, &SettingsWindow::updateDots);
    connect(&m_services.caddow, &Caddow::pendingPermissionChanged, this, &SettingsWindow::syncSheet);
    updateDots();
    select(page);
}

SettingsWindow::~SettingsWindow()
{
    delete m_sheet;
}

void SettingsWindow::buildSidebar()
{
    auto section = [this](const QString& title) {
        auto* item = new QTreeWidgetItem(m_sidebar, {title});
        item->setFlags(Qt::ItemIsEnabled);
        item->setFont(0, Look::font(Font::caption, true));
        item->setForeground(0, Look::secondary());
        item->setExpanded(true);
        return item;
    };
    constexpr int rowHeight = 28;
    QTreeWidgetItem* app = section(QStringLiteral("Kettlewing"));
    const struct {
        const char* text;
        const char* symbol;
        SettingsPage page;
    } fixed[] = {{"General", "gearshape", SettingsPage::general()},
                 {"Permissions", "hand.raised", SettingsPage::permissions()},
                 {"About", "info.circle", SettingsPage::about()}};
    for (const auto& f : fixed) {
        auto* item = new QTreeWidgetItem(app, {QString::fromUtf8(f.text)});
        item->setIcon(0, Symbols::icon(QString::fromLatin1(f.symbol)));
        item->setData(0, pageRole, f.page.key());
        // As tall as a tool's row, so its symbol doesn't meet the next one's.
        item->setSizeHint(0, QSize(0, rowHeight));
    }
    for (const QString& group : Catalog::groups()) {
        QTreeWidgetItem* head = section(group);
        for (const ToolInfo& info : Catalog::tools()) {
            if (info.group != group) continue;
            auto* item = new QTreeWidgetItem(head);
            item->setData(0, pageRole, SettingsPage::of(info.id).key());
            // The row's text stays in the model for tests and accessibility; the widget draws it.
            item->setData(0, Qt::AccessibleTextRole, info.name);
            item->setSizeHint(0, QSize(0, rowHeight));
            auto* w = new QWidget(m_sidebar);
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* h = new QHBoxLayout(w);
            h->setContentsMargins(6, 0, 8, 0);
            h->setSpacing(8);
            h->addWidget(new ToolTile(info.symbol, 20, !info.available, w), 0, Qt::AlignVCenter);
            auto* name = new RowName(info.name, w);
            name->setFont(Look::font(Font::body));
            if (!info.available) Theme::setTextColor(name, Look::secondary(name));
            name->setObjectName(QStringLiteral("name"));
            h->addWidget(name, 1, Qt::AlignVCenter);
            if (info.available) {
                auto* dot = new GreenDot(w);
                dot->setObjectName(QStringLiteral("dot"));
                h->addWidget(dot, 0, Qt::AlignVCenter);
                m_dots[info.id] = dot;
            } else {
                auto* step =
                    Look::label(QStringLiteral("Step %1").arg(info.step), Font::caption2, false, false, w);
                step->setObjectName(QStringLiteral("step"));
                QPalette p = step->palette();
                p.setColor(QPalette::WindowText, Look::tertiary(step));
                step->setPalette(p);
                h->addWidget(step, 0, Qt::AlignVCenter);
            }
            m_sidebar->setItemWidget(item, 0, w);
            m_toolItems[info.id] = item;
        }
    }
    m_sidebar->expandAll();
}

QStringList SettingsWindow::sections() const
{
    QStringList out;
    for (int i = 0; i < m_sidebar->topLevelItemCount(); ++i)
        out << m_sidebar->topLevelItem(i)->text(0);
    return out;
}

QStringList SettingsWindow::rows(const QString& section) const
{
    QStringList out;
    for (int i = 0; i < m_sidebar->topLevelItemCount(); ++i) {
        QTreeWidgetItem* head = m_sidebar->topLevelItem(i);
        if (head->text(0) != section) continue;
        for (int j = 0; j < head->childCount(); ++j) {
            QTreeWidgetItem* item = head->child(j);
            const QString accessible = item->data(0, Qt::AccessibleTextRole).toString();
            out << (accessible.isEmpty() ? item->text(0) : accessible);
        }
    }
    return out;
}

bool SettingsWindow::hasGreenDot(ToolID tool) const
{
    const auto it = m_dots.find(tool);
    return it != m_dots.end() && !it->second->isHidden();
}

QString SettingsWindow::stepText(ToolID tool) const
{
    const auto it = m_toolItems.find(tool);
    if (it == m_toolItems.end()) return {};
    QWidget* w = m_sidebar->itemWidget(it->second, 0);
    auto* step = w ? w->findChild<QLabel*>(QStringLiteral("step")) : nullptr;
    return step ? step->text() : QString();
}

void SettingsWindow::updateDots()
{
    for (const auto& [tool, dot] : m_dots)
        dot->setHidden(!m_services.caddow.isOn(tool));
}

QTreeWidgetItem* SettingsWindow::itemFor(const SettingsPage& page) const
{
    const QString key = page.key();
    for (QTreeWidgetItemIterator it(m_sidebar); *it; ++it)
        if ((*it)->data(0, pageRole).toString() == key) return *it;
    return nullptr;
}

void SettingsWindow::select(std::optional<SettingsPage> page)
{
    m_selection = page;
    m_syncingSelection = true;
    m_sidebar->clearSelection();
    if (page) {
        if (QTreeWidgetItem* item = itemFor(*page)) {
            item->setSelected(true);
            m_sidebar->setCurrentItem(item);
            // Before the list has its height, scrolling to the row would hide the rows above
            // it for good: the window scrolls to it once shown.
            if (m_sidebar->isVisible()) m_sidebar->scrollToItem(item);
        }
    }
    m_syncingSelection = false;
    showPage(page.value_or(SettingsPage::general()));
}

void SettingsWindow::sidebarSelectionChanged()
{
    if (m_syncingSelection) return;
    const QList<QTreeWidgetItem*> chosen = m_sidebar->selectedItems();
    std::optional<SettingsPage> page;
    if (!chosen.isEmpty()) page = SettingsPage::fromKey(chosen.front()->data(0, pageRole).toString());
    m_selection = page;
    showPage(page.value_or(SettingsPage::general()));
}

QWidget* SettingsWindow::makePage(const SettingsPage& page)
{
    Caddow& caddow = m_services.caddow;
    switch (page.kind) {
    case SettingsPage::Kind::general:
        return new GeneralPage(caddow, m_services.updates, m_services.iconTheme, m_services.actions);
    case SettingsPage::Kind::permissions:
        return new PermissionsPage(caddow);
    case SettingsPage::Kind::about:
        return new AboutPage;
    case SettingsPage::Kind::tool:
        return new ToolPage(page.tool, caddow, m_services.hotKeys, m_services.tools);
    }
    return nullptr;
}

QWidget* SettingsWindow::pageWidget(const SettingsPage& page) const
{
    const auto it = m_pages.find(page.key());
    return it == m_pages.end() ? nullptr : it->second;
}

QWidget* SettingsWindow::currentPage() const
{
    return m_stack->currentWidget();
}

void SettingsWindow::showPage(const SettingsPage& page)
{
    QWidget* w = pageWidget(page);
    if (!w) {
        w = makePage(page);
        w->setAccessibleName(pageTitle(page));
        m_pages[page.key()] = w;
    }
    if (m_stack->currentWidget() == w) return;
    // Only the page shown is in the column, and decides its height: a stack asks every page it
    // holds for its height at each layout, ignored or not, so with every page once visited each
    // layout laid out all their texts again. The others wait hidden, laid aside.
    QWidget* old = m_stack->currentWidget();
    m_stack->addWidget(w);
    m_stack->setCurrentWidget(w);
    if (old) {
        old->removeEventFilter(this);
        m_stack->removeWidget(old);
    }
    w->installEventFilter(this);
    fitPage();
    // A new page starts at its top, not where the last one was left.
    m_scroll->verticalScrollBar()->setValue(0);
    if (!Motion::reduceMotion() && isVisible()) {
        auto* fade = new QGraphicsOpacityEffect(w);
        fade->setOpacity(0);
        w->setGraphicsEffect(fade);
        if (QPropertyAnimation* a = Motion::animate(fade, "opacity", 1.0))
            connect(a, &QPropertyAnimation::finished, w, [w] { w->setGraphicsEffect(nullptr); });
        else
            w->setGraphicsEffect(nullptr);
    }
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A new width of the column, or a page whose content changed, may need another height: the
    // page's own layout request is not always posted, the column's then is.
    const bool stackOrPage = watched == m_stack || watched == m_stack->currentWidget();
    if ((watched == m_stack && event->type() == QEvent::Resize) ||
        (stackOrPage && event->type() == QEvent::LayoutRequest))
        QMetaObject::invokeMethod(this, &SettingsWindow::fitPage, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Given less than its minimum (a tiling window manager does that), the sidebar gives way
    // before the page does, down to a narrow list.
    constexpr int sidebarMinimum = 230, sidebarFloor = 150, columnWanted = 300;
    const int sidebar = std::clamp(width() - columnWanted, sidebarFloor, sidebarMinimum);
    m_sidebar->setMinimumWidth(sidebar);
    m_scroll->setMinimumWidth(std::max(0, std::min(columnWanted, width() - sidebar)));
}

void SettingsWindow::fitPage()
{
    // The scroll area grows its content to the content's minimum height only; the page gets
    // the height it asks for at its width, so wrapped texts are never squeezed.
    QWidget* page = m_stack->currentWidget();
    if (!page) return;
    const int width = m_stack->width();
    int height = page->hasHeightForWidth() ? page->heightForWidth(width) : -1;
    if (height < 0) height = page->sizeHint().height();
    height = std::max(height, page->minimumSizeHint().height());
    // Exactly that height: a taller page shown before must leave no blank to scroll into.
    if (m_stack->minimumHeight() != height || m_stack->maximumHeight() != height)
        m_stack->setFixedHeight(height);
    // Laid out now: a later change of the page asks for a new layout again, and is seen.
    if (QLayout* layout = page->layout()) layout->activate();
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    // Before the window is mapped, so that the window manager reads it; less where the screen
    // has no room for it.
    WindowFit::setMinimum(window(), QSize(780, 520));
    // A window opened again after it was closed starts over, as a new one would.
    if (m_closed) {
        m_closed = false;
        select(SettingsPage::general());
    }
    m_sidebar->scrollToTop();
    if (QTreeWidgetItem* item = m_sidebar->currentItem()) m_sidebar->scrollToItem(item);
    m_services.caddow.refreshPermissions();
    m_refresh->start();
    syncSheet();
    QMetaObject::invokeMethod(this, &SettingsWindow::fitPage, Qt::QueuedConnection);
}

void SettingsWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    m_closed = true;
    m_refresh->stop();
    syncSheet();
}

void SettingsWindow::syncSheet()
{
    const auto& pending = m_services.caddow.pendingPermission();
    const bool wanted = pending && isVisible();
    if (m_sheet && (!wanted || m_sheet->pending() != *pending)) {
        // Taken away without rejecting: a replaced sheet must not clear the new request.
        PermissionSheet* old = m_sheet;
        m_sheet = nullptr;
        old->disconnect(this);
        old->blockSignals(true);
        old->hide();
        old->deleteLater();
    }
    if (!wanted || m_sheet) return;
    m_sheet = new PermissionSheet(m_services.caddow, *pending, window());
    m_sheet->setWindowModality(Qt::WindowModal);
    connect(m_sheet, &QObject::destroyed, this, [this, sheet = m_sheet] {
        if (m_sheet == sheet) m_sheet = nullptr;
    });
    m_sheet->open();
}
