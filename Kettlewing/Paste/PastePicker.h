#pragma once

#include "Kettlewing/Paste/AdvancedPaste.h"
#include "KettlewingKit/Paste/ClipHistory.h"

#include <QList>
#include <QRect>
#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class PasteRows;

// The clipboard picker's content: a search field, the matching entries (pinned first) and the
// paste buttons. Typing filters and selects the first row; Up and Down move the selection;
// Return pastes as copied, Ctrl+1 as plain text, Ctrl+2 as Markdown, Ctrl+3 as JSON; Esc
// closes. A click pastes the clicked row; a right click pins, unpins or removes it. The rows
// follow the history while the picker is open.
class PastePicker : public QWidget {
    Q_OBJECT
public:
    struct Screen {
        QRect frame;
        // The part windows may use (without panels and docks).
        QRect visible;
    };
    static constexpr QSize panelSize{460, 420};
    // Where the panel's top-left goes: centred on the pointer with its top 12 below it, kept 8
    // inside the usable part of the screen under the pointer (the first whose frame holds it,
    // its left and top edges included; else the first screen). Where the screen is too small,
    // the right and top margins win.
    // A tray icon that lies in that usable part (its panel reserves no edge) takes its strip off
    // the side it is nearest, so the panel stays 8 clear of it too.
    static QPoint placement(QPoint pointer, const QList<Screen>& screens, QSize size = panelSize,
                            const QRect& trayIcon = {});
    // The panel's place and size: panelSize, less where the usable part of that screen has no
    // room for it 8 inside, placed as above.
    static QRect panelRect(QPoint pointer, const QList<Screen>& screens, const QRect& trayIcon = {});

    explicit PastePicker(AdvancedPaste& paste, QWidget* parent = nullptr);
    ~PastePicker() override;

    QString query() const;
    void setQuery(const QString& query);
    // The selected row's index; may be past the last row after a removal (nothing is selected).
    int selected() const { return m_selected; }
    const std::vector<ClipHistory::Item>& rows() const { return m_rows; }
    // Pastes the selected row in the form; nothing when no row is selected.
    void pick(AdvancedPaste::Form form);
    void focusSearch();

    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    QLabel* emptyLabel() const { return m_empty; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void select(int index);
    void showMenu(const QPoint& at);

    AdvancedPaste& m_paste;
    QLineEdit* m_search;
    QListView* m_list;
    QLabel* m_empty;
    PasteRows* m_model;
    std::vector<ClipHistory::Item> m_rows;
    int m_selected = 0;
};
