#pragma once

#include "KettlewingKit/Rename/RenameItem.h"

#include <QAbstractTableModel>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <vector>

// The preview table: "Now" (icon and current name) and "Becomes" (by the row's status).
// Rows are many and asked for only as they scroll into view, so icons are made per kind.
class RenameRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(const std::vector<RenameRow>& rows, bool previewFailed);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The text of the "Becomes" column for one row, as shown.
    static QString becomes(const RenameRow& row);

private:
    QIcon icon(const RenameItem& item) const;

    std::vector<RenameRow> m_rows;
    bool m_previewFailed = false;
    QFileIconProvider m_icons;
    mutable QHash<QString, QIcon> m_iconCache;
};
