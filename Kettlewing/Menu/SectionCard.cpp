#include "Kettlewing/Menu/SectionCard.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Look/ToolTile.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {
class ToolRow : public QAbstractButton {
public:
    ToolRow(ToolID tool, const QString& title, const QString& shortcut, QWidget* parent)
        : QAbstractButton(parent)
    {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 2, 0, 2);
        l->setSpacing(10);
        auto* tile = new ToolTile(Catalog::info(tool).symbol, 24, false, this);
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(tile);
        auto* label = new QLabel(title, this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(label);
        l->addStretch(1);
        if (!shortcut.isEmpty()) {
            auto* keys = new QLabel(shortcut, this);
            keys->setObjectName(QStringLiteral("shortcut"));
            keys->setForegroundRole(QPalette::PlaceholderText);
            keys->setAttribute(Qt::WA_TransparentForMouseEvents);
            l->addWidget(keys);
        }
        setText(title);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!isDown()) return;
        QPainter p(this);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.06f);
        p.fillRect(rect(), c);
    }
};

// The section's tools that are on, in catalogue order, those that ask to come first before
// the others and those that ask to come last after them.
std::vector<ToolID> onTools(const QString& section, const Caddow& caddow, const ToolRegistry& tools)
{
    const auto rank = [&tools](ToolID id) {
        const ToolRegistration& r = tools[id];
        return r.menuFirst ? 0 : r.menuLast ? 2 : 1;
    };
    std::vector<ToolID> out;
    for (const int place : {0, 1, 2})
        for (const ToolInfo& row : Catalog::tools())
            if (row.group == section && caddow.isOn(row.id) && rank(row.id) == place) out.push_back(row.id);
    return out;
}
} // namespace

SectionCard::SectionCard(const QString& section, Caddow& caddow, const ToolRegistry& tools, QWidget* parent)
    : Card(parent), m_section(section), m_caddow(caddow), m_tools(tools)
{
    connect(&caddow, &Caddow::enabledChanged, this, &SectionCard::rebuild);
    connect(&caddow, &Caddow::shortcutsChanged, this, &SectionCard::rebuild);
    // A key shows once it is held, which the registry learns after the change.
    connect(&caddow, &Caddow::shortcutNotesChanged, this, &SectionCard::rebuild);
    rebuild();
}

void SectionCard::rebuild()
{
    auto* layout = contentLayout();
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_rows.clear();

    auto* title = new QLabel(m_section, this);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    addWidget(title);
    for (const auto& notice : m_tools.menuNotices(m_section))
        if (QWidget* widget = notice(m_caddow)) addWidget(widget);

    std::vector<QWidget*> last;
    for (ToolID tool : onTools(m_section, m_caddow, m_tools)) {
        addRow(tool);
        if (const auto& item = m_tools[tool].menuItem)
            if (QWidget* widget = item(m_caddow)) {
                if (m_tools[tool].menuItemLast)
                    last.push_back(widget);
                else
                    addWidget(widget);
            }
    }
    for (QWidget* widget : last)
        addWidget(widget);
}

void SectionCard::addRow(ToolID tool)
{
    const QString& name = m_tools[tool].menuRow;
    if (name.isEmpty()) return;
    const auto shortcut = m_caddow.workingShortcut(tool);
    auto* row = new ToolRow(tool, name, shortcut ? shortcut->display() : QString(), this);
    connect(row, &QAbstractButton::clicked, this, [this, caddow = QPointer<Caddow>(&m_caddow), tool] {
        // The panel goes first so it is not in the still the tool takes; only the panel:
        // the active window behind a popup is Settings or the welcome, which stay.
        if (QWidget* panel = window(); panel && panel != this) panel->hide();
        QTimer::singleShot(runDelayMs, qApp, [caddow, tool] {
            if (caddow) caddow->runTool(tool);
        });
    });
    addWidget(row);
    m_rows << row;
}
