#include "Kettlewing/Hosts/HostsEntriesModel.h"

#include "Kettlewing/Hosts/HostsEditor.h"
#include "Kettlewing/Look/Symbols.h"

#include <QColor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

namespace {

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
    const auto& e = std::get<HostsFile::Entry>(m_editor.file().lines[m_lines[size_t(index.row())]]);
    const int column = index.column();
    if (role == Qt::CheckStateRole && column == On) return e.enabled ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (column) {
        case Address:
            return e.address;
        case Names:
            return e.names.join(QLatin1Char(' '));
        case Note:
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
    HostsFile file = m_editor.file();
    auto& e = std::get<HostsFile::Entry>(file.lines[m_lines[size_t(index.row())]]);
    if (role == Qt::CheckStateRole && index.column() == On) {
        e.enabled = value.value<Qt::CheckState>() == Qt::Checked;
    } else if (role == Qt::EditRole && index.column() == Address) {
        e.address = trimSpacesAndTabs(value.toString());
    } else if (role == Qt::EditRole && index.column() == Names) {
        e.names = value.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    } else if (role == Qt::EditRole && index.column() == Note) {
        const QString note = value.toString();
        e.comment = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    } else {
        return false;
    }
    m_editor.setFile(std::move(file));
    return true;
}

void HostsEntriesModel::removeEntry(int row)
{
    if (row < 0 || size_t(row) >= m_lines.size()) return;
    HostsFile file = m_editor.file();
    file.lines.erase(file.lines.begin() + qsizetype(m_lines[size_t(row)]));
    m_editor.setFile(std::move(file));
}

void HostsEntriesModel::addEntry()
{
    HostsFile file = m_editor.file();
    file.lines.emplace_back(
        HostsFile::Entry(true, QStringLiteral("127.0.0.1"), {QStringLiteral("example.test")}));
    m_editor.setFile(std::move(file));
}
