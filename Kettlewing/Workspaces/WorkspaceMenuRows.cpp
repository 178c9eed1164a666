/*
 * Shows saved workspaces as buttons and opens the one clicked. A change to the list, or to which
 * workspace is opening, throws the old rows away and builds new ones from the Workspaces object,
 * so a row holds no state that must be kept in step.
 */
#include "Kettlewing/Workspaces/WorkspaceMenuRows.h"

#include "Kettlewing/Look/RowButton.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Workspaces/Workspaces.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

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
        // A click on a row ends up here through open() and openingChanged, while that button is
        // still emitting clicked, so it must not be deleted at once.
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Pointers that rows() gave out earlier must not be used after this.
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
        auto* row = new RowButton(new ToolTile(Catalog::info(ToolID::workspaces).symbol, 24),
                                  QStringLiteral("Open ") + w.name, QString(), this);
        if (opening == w.id) {
            auto* spinner = new QProgressBar;
            spinner->setObjectName(QStringLiteral("spinner"));
            // An empty range makes the bar run as a busy indicator.
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(40, 8);
            row->addAtEnd(spinner);
        }
        // The row keeps the id, not a reference into the list, and looks the workspace up when
        // clicked.
        const QUuid id = w.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            for (const auto& each : m_spaces.all())
                if (each.id == id) return m_spaces.open(each);
        });
        m_layout->addWidget(row);
        m_rows << row;
    }
}
