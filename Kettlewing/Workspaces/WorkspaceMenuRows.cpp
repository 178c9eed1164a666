#include "Kettlewing/Workspaces/WorkspaceMenuRows.h"

#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Workspaces/Workspaces.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
class OpenRow : public QAbstractButton {
public:
    OpenRow(const QString& name, bool opening, QWidget* parent) : QAbstractButton(parent)
    {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 2, 0, 2);
        l->setSpacing(10);
        auto* tile = new ToolTile(Catalog::info(ToolID::workspaces).symbol, 24, false, this);
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(tile);
        const QString title = QStringLiteral("Open ") + name;
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setText(title);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(label);
        l->addStretch(1);
        if (opening) {
            auto* spinner = new QProgressBar(this);
            spinner->setObjectName(QStringLiteral("spinner"));
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(40, 8);
            spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
            l->addWidget(spinner);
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
} // namespace

WorkspaceMenuRows::WorkspaceMenuRows(Workspaces& spaces, QWidget* parent) : QWidget(parent), m_spaces(spaces)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    connect(&spaces, &Workspaces::allChanged, this, &WorkspaceMenuRows::rebuild);
    connect(&spaces, &Workspaces::openingChanged, this, &WorkspaceMenuRows::rebuild);
    rebuild();
}

void WorkspaceMenuRows::rebuild()
{
    while (auto* item = m_layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_rows.clear();
    const auto& all = m_spaces.all();
    m_hint = all.empty();
    if (m_hint) {
        auto* hint = new QLabel(QStringLiteral("Save a workspace in Settings."), this);
        QFont f = hint->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        hint->setFont(f);
        hint->setForegroundRole(QPalette::PlaceholderText);
        m_layout->addWidget(hint);
        return;
    }
    const auto opening = m_spaces.opening();
    for (size_t i = 0; i < all.size() && int(i) < shown; ++i) {
        const Workspace& w = all[i];
        auto* row = new OpenRow(w.name, opening == w.id, this);
        const QUuid id = w.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            for (const auto& each : m_spaces.all())
                if (each.id == id) return m_spaces.open(each);
        });
        m_layout->addWidget(row);
        m_rows << row;
    }
}
