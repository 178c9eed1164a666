/*
 * Presents the hosts file's entry lines as table rows; other kinds of line get no row. m_lines
 * holds, in ascending order, each row's index into the editor's lines, and the entry itself is
 * read from the editor on demand. setData(), removeEntry() and addEntry() don't touch the rows:
 * they ask the editor to replace lines, and its signal brings linesChanged() to update m_lines and
 * tell the views. A change of the whole file goes to refresh() instead, so tables in several
 * windows stay in step.
 */
#include "Kettlewing/Hosts/HostsEntriesModel.h"

#include "Kettlewing/Hosts/HostsEditor.h"
#include "Kettlewing/Look/Symbols.h"

#include <QColor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

namespace {

// Blanks inside stay, and a text of blanks alone gives an empty string as the two ends meet.
QString trimSpacesAndTabs(const QString& s)
{
    qsizetype a = 0;
    qsizetype b = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (a < b && blank(s[a]))
        ++a;
    while (b > a && blank(s[b - 1]))
        --b;
    return s.mid(a, b - a);
}

} // namespace

HostsEntriesModel::HostsEntriesModel(HostsEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), m_editor(editor)
{
    refresh();
    connect(&m_editor, &HostsEditor::fileChanged, this, &HostsEntriesModel::refresh);
    connect(&m_editor, &HostsEditor::linesChanged, this, &HostsEntriesModel::linesChanged);
}

void HostsEntriesModel::linesChanged(size_t first, size_t removed, size_t added)
{
    const auto& all = m_editor.file().lines;
    const auto from = std::lower_bound(m_lines.begin(), m_lines.end(), first);
    const auto to = std::lower_bound(from, m_lines.end(), first + removed);
    const int row = int(from - m_lines.begin());
    const int before = int(to - from);
    std::vector<size_t> fresh;
    for (size_t i = first; i < first + added; ++i)
        if (std::holds_alternative<HostsFile::Entry>(all[i])) fresh.push_back(i);
    const int after = int(fresh.size());
    // In place: the rows after the change only move with their lines.
    auto place = [&] {
        // Surplus rows are taken from the end of the changed range and new ones put there, so the
        // rows in front of them keep their place.
        if (after < before)
            m_lines.erase(m_lines.begin() + row + after, m_lines.begin() + row + before);
        else if (after > before)
            m_lines.insert(m_lines.begin() + row + before, fresh.begin() + before, fresh.end());
        std::copy(fresh.begin(), fresh.end(), m_lines.begin() + row);
        // These indexes are at least first + removed, so taking off removed before adding can't
        // wrap below zero.
        if (added != removed)
            for (auto it = m_lines.begin() + row + after; it != m_lines.end(); ++it)
                *it = *it - removed + added;
    };
    // Rows that stay are changed, not removed and inserted again: a field being typed in keeps
    // its editor.
    if (after < before) {
        // The views must hear of the removal before m_lines changes and again after it, so place()
        // runs between the two calls.
        beginRemoveRows({}, row + after, row + before - 1);
        place();
        endRemoveRows();
    } else if (after > before) {
        // With row 4, before 1 and after 2, the one new row is 5.
        beginInsertRows({}, row + before, row + after - 1);
        place();
        endInsertRows();
    } else {
        place();
    }
    if (const int same = std::min(before, after); same > 0)
        emit dataChanged(index(row, 0), index(row + same - 1, ColumnCount - 1));
}

void HostsEntriesModel::refresh()
{
    std::vector<size_t> lines;
    const auto& all = m_editor.file().lines;
    for (size_t i = 0; i < all.size(); ++i)
        if (std::holds_alternative<HostsFile::Entry>(all[i])) lines.push_back(i);
    // The same rows: repaint only, so a field being typed in keeps its editor.
    if (lines == m_lines) {
        if (!m_lines.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
        return;
    }
    beginResetModel();
    m_lines = std::move(lines);
    endResetModel();
}

int HostsEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

int HostsEntriesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HostsEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_lines.size()) return {};
    // The file changes before the rows follow it: a view that asks in between gets nothing.
    const auto& all = m_editor.file().lines;
    const size_t line = m_lines[size_t(index.row())];
    const auto* entry = line < all.size() ? std::get_if<HostsFile::Entry>(&all[line]) : nullptr;
    if (!entry) return {};
    const auto& e = *entry;
    const int column = index.column();
    if (role == Qt::CheckStateRole && column == On) return e.enabled ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (column) {
        case Address:
            return e.address;
        case Names:
            return e.names.join(QLatin1Char(' '));
        case Note:
            // No comment shows as an empty field, and setData() turns an empty field back into no
            // comment.
            return e.comment.value_or(QString());
        default:
            return {};
        }
    }
    if (role == Qt::DecorationRole && column == Remove) return Symbols::icon(QStringLiteral("minus.circle"));
    if (role == Qt::ToolTipRole && column == Remove) return tr("Remove this entry");
    if (role == Qt::FontRole && (column == Address || column == Names))
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (role == Qt::ForegroundRole) {
        QColor c = QGuiApplication::palette().color(QPalette::Text);
        if (column == Note) c = QGuiApplication::palette().color(QPalette::PlaceholderText);
        // A switched-off entry is dimmed across the row, in whichever colour its column uses.
        if (!e.enabled) c.setAlphaF(0.55f);
        return c;
    }
    return {};
}

QVariant HostsEntriesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Address:
        return tr("Address");
    case Names:
        return tr("Names");
    case Note:
        return tr("Note");
    default:
        return QString();
    }
}

Qt::ItemFlags HostsEntriesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    switch (index.column()) {
    case On:
        return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    case Remove:
        return Qt::ItemIsEnabled;
    default:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }
}

bool HostsEntriesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || size_t(index.row()) >= m_lines.size()) return false;
    // A copy, edited and then put back whole; std::get throws if the line isn't an entry, so
    // m_lines must be in step with the file here.
    auto e = std::get<HostsFile::Entry>(m_editor.file().lines[m_lines[size_t(index.row())]]);
    if (role == Qt::CheckStateRole && index.column() == On) {
        e.enabled = value.value<Qt::CheckState>() == Qt::Checked;
    } else if (role == Qt::EditRole && index.column() == Address) {
        e.address = trimSpacesAndTabs(value.toString());
    } else if (role == Qt::EditRole && index.column() == Names) {
        // Repeated and trailing spaces vanish: "a  b " becomes a and b.
        e.names = value.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    } else if (role == Qt::EditRole && index.column() == Note) {
        const QString note = value.toString();
        e.comment = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    } else {
        return false;
    }
    std::vector<HostsFile::Line> line;
    line.emplace_back(std::move(e));
    // The editor's signal reaches linesChanged() within this call, so dataChanged has already gone
    // out and isn't emitted here.
    m_editor.replaceLines(m_lines[size_t(index.row())], 1, std::move(line));
    return true;
}

void HostsEntriesModel::removeEntry(int row)
{
    if (row < 0 || size_t(row) >= m_lines.size()) return;
    // One line replaced by none takes it out of the file, and linesChanged() then drops the row.
    m_editor.replaceLines(m_lines[size_t(row)], 1, {});
}

void HostsEntriesModel::addEntry()
{
    std::vector<HostsFile::Line> line;
    line.emplace_back(HostsFile::Entry(true, QStringLiteral("127.0.0.1"), {QStringLiteral("example.test")}));
    m_editor.replaceLines(m_editor.file().lines.size(), 0, std::move(line));
}
