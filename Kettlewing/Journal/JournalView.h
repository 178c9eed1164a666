#pragma once

#include "KettlewingKit/Journal/JournalEntry.h"

#include <QDateTime>
#include <QLocale>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class FileJournalTool;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// One entry of the journal window: its kind, names and folders, time, Undo and Show buttons.
class JournalRow : public QWidget {
    Q_OBJECT
public:
    JournalRow(const JournalEntry& entry, FileJournalTool& tool, QWidget* parent = nullptr);
    const JournalEntry& entry() const { return m_entry; }
    // The second line: where the item was and went, with the home folder as "~".
    static QString detail(const JournalEntry& entry, const std::string& home);
    QPushButton* undoButton() const { return m_undo; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    JournalEntry m_entry;
    FileJournalTool& m_tool;
    QPushButton* m_undo = nullptr;
};

// The whole "File Journal" window: search, kind filter, the entries by day, the status line
// and Undo Latest. It follows the shared tool; its query and filter are its own.
class JournalView : public QWidget {
    Q_OBJECT
public:
    using DayGroup = std::pair<QString, std::vector<JournalEntry>>;

    explicit JournalView(FileJournalTool& tool, QWidget* parent = nullptr);

    // Runs of entries on the same day, titled "Today", "Yesterday" or the full date.
    static std::vector<DayGroup> days(const std::vector<JournalEntry>& entries, const QDateTime& now,
                                      const QLocale& locale = QLocale());
    // What the list shows for the query and kind filter.
    static std::vector<JournalEntry> filtered(const std::vector<JournalEntry>& entries, const QString& query,
                                              std::optional<JournalEntry::Kind> kind);

    void setQuery(const QString& query);
    void setKind(std::optional<JournalEntry::Kind> kind);
    // What is on screen, for tests: the section titles, the rows, the empty state's title.
    QStringList sectionTitles() const;
    QList<JournalRow*> rows() const;
    QString emptyTitle() const;
    bool showsList() const;
    QString subtitle() const;
    QString footerNote() const;
    QPushButton* undoLatestButton() const { return m_undoLatest; }

    // The clock the day sections are worked out with; the system's by default.
    static void setNowForTesting(std::function<QDateTime()> now);

private:
    void rebuild();
    void appendRows();
    void updateLabels();

    FileJournalTool& m_tool;
    QString m_query;
    std::optional<JournalEntry::Kind> m_kind;
    QLabel* m_subtitle;
    QLineEdit* m_search;
    QButtonGroup* m_kinds;
    QStackedWidget* m_stack;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    QLabel* m_emptyTitle;
    QLabel* m_emptyText;
    QLabel* m_note;
    QPushButton* m_undoLatest;
    // Rows are made as the list scrolls, in sections.
    std::vector<DayGroup> m_groups;
    size_t m_group = 0;
    size_t m_inGroup = 0;
    QStringList m_titles;
    QList<JournalRow*> m_rows;
};
