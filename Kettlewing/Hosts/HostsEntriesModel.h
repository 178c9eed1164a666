#pragma once

#include <QAbstractTableModel>
#include <vector>

class HostsEditor;

// The entry lines of the editor's file as table rows (switch, address, names, note, remove);
// comment and blank lines get no row and stay in the file. Every edit goes straight into the
// editor. A row stands for its line's index in the file.
class HostsEntriesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { On, Address, Names, Note, Remove, ColumnCount };

    explicit HostsEntriesModel(HostsEditor& editor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Deletes the row's line from the file.
    void removeEntry(int row);
    // Appends the new entry "127.0.0.1 example.test", switched on.
    void addEntry();
    // The line index of a row.
    size_t lineOf(int row) const { return m_lines[size_t(row)]; }

private:
    void refresh();
    // Moves the rows with the lines and tells the views only of the rows that changed.
    void linesChanged(size_t first, size_t removed, size_t added);

    HostsEditor& m_editor;
    std::vector<size_t> m_lines;
};
