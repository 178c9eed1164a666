#include "Kettlewing/Windows/ItemPicker.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QFileSystemModel>
#include <algorithm>

ItemPickerDialog::ItemPickerDialog(const QString& caption, QWidget* parent) : QFileDialog(parent, caption)
{
    // Only Qt's own dialog lets a selected folder be taken.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
}

QStringList ItemPickerDialog::chosen() const
{
    return m_chosen;
}

void ItemPickerDialog::accept()
{
    // The list and the detail view hold the same selection; the sidebar holds places.
    QStringList picked;
    for (auto* view : findChildren<QAbstractItemView*>()) {
        if (view->objectName() != QLatin1String("listView") &&
            view->objectName() != QLatin1String("treeView"))
            continue;
        if (!view->isVisible() || !view->selectionModel()) continue;
        QModelIndexList rows = view->selectionModel()->selectedRows();
        std::sort(rows.begin(), rows.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        for (const QModelIndex& row : rows)
            picked << row.data(QFileSystemModel::FilePathRole).toString();
        break;
    }
    const bool anyFolder = std::any_of(picked.begin(), picked.end(),
                                       [](const QString& path) { return QFileInfo(path).isDir(); });
    if (!anyFolder) {
        // Files only, or a name typed in: the dialog's own way, which may go into a typed folder.
        QFileDialog::accept();
        if (result() == QDialog::Accepted) m_chosen = selectedFiles();
        return;
    }
    m_chosen = picked;
    QDialog::accept();
}

QStringList chooseFilesOrFolders(const QString& caption)
{
    ItemPickerDialog dialog(caption);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.chosen();
}
