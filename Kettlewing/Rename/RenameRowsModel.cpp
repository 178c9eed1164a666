/*
 * Feeds the preview table from a copy of the rows. setRows() replaces that copy and tells the view
 * what changed, and data() then answers one cell and role at a time: column 0 from the item as it
 * is now, column 1 from the row's status. A failed preview overrules the statuses, so no row then
 * shows a new name or a warning.
 */
#include "Kettlewing/Rename/RenameRowsModel.h"

#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "KettlewingKit/Rename/NameText.h"

#include <QFileInfo>

void RenameRowsModel::setRows(const std::vector<RenameRow>& rows, bool previewFailed)
{
    // Rows keep their place while typing; only a new list of items changes the count.
    if (rows.size() == m_rows.size()) {
        m_rows = rows;
        m_previewFailed = previewFailed;
        // Both columns are reported, first row to last. An empty list has no last row to name, so
        // it sends nothing.
        if (!m_rows.empty()) emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 1));
        return;
    }
    beginResetModel();
    m_rows = rows;
    m_previewFailed = previewFailed;
    endResetModel();
}

int RenameRowsModel::rowCount(const QModelIndex& parent) const
{
    // Cells of a flat table have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RenameRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

// Knows nothing of a failed preview; data() checks for that before it calls here.
QString RenameRowsModel::becomes(const RenameRow& row)
{
    switch (row.status) {
    case RenameRow::Status::skipped:
        return QStringLiteral("Left out");
    case RenameRow::Status::problem:
        return NameText::display(row.newName) + QStringLiteral("  \u00B7 ") + row.message;
    case RenameRow::Status::rename:
    case RenameRow::Status::unchanged:
        break;
    }
    return NameText::display(row.newName);
}

QIcon RenameRowsModel::icon(const RenameItem& item) const
{
    const QString name = NameText::display(item.name());
    // "a.JPG" and "b.jpg" share the key "jpg", and names without a suffix share the empty key. No
    // suffix can hold a slash, so "/" is free to stand for folders.
    const QString kind = item.isFolder ? QStringLiteral("/") : QFileInfo(name).suffix().toLower();
    auto it = m_iconCache.find(kind);
    if (it == m_iconCache.end())
        it = m_iconCache.insert(kind, item.isFolder
                                          ? m_icons.icon(QFileIconProvider::Folder)
                                          : m_icons.icon(QFileInfo(QString::fromStdString(item.path))));
    return *it;
}

QVariant RenameRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
    const RenameRow& row = m_rows[size_t(index.row())];
    if (index.column() == 0) {
        if (role == Qt::DisplayRole) return NameText::display(row.original());
        if (role == Qt::DecorationRole) return icon(row.item);
        if (role == Qt::ToolTipRole) return NameText::display(row.id());
        return {};
    }
    // After a failed preview each row counts as unchanged: its original name in the secondary
    // colour, without the warning icon.
    const auto status = m_previewFailed ? RenameRow::Status::unchanged : row.status;
    switch (role) {
    case Qt::DisplayRole:
        return m_previewFailed ? NameText::display(row.original()) : becomes(row);
    case Qt::ForegroundRole:
        switch (status) {
        case RenameRow::Status::rename:
            return Theme::brass();
        case RenameRow::Status::unchanged:
            return Look::secondary();
        case RenameRow::Status::skipped:
            return Look::tertiary();
        case RenameRow::Status::problem:
            return Look::systemOrange();
        }
        return {};
    case Qt::DecorationRole:
        if (status == RenameRow::Status::problem)
            return Symbols::icon(QStringLiteral("exclamationmark.triangle.fill"), Look::systemOrange());
        return {};
    default:
        return {};
    }
}

QVariant RenameRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Now") : QStringLiteral("Becomes");
}
