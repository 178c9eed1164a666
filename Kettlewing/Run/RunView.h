#pragma once

#include <QString>
#include <QWidget>
#include <utility>

class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class RunTool;
struct RunItem;

// Everything the launcher's panel shows: the search field, the rows, six examples while
// nothing is typed, and a footer with a status line and the keys. Holds no rows of its own.
class RunView : public QWidget {
    Q_OBJECT
public:
    explicit RunView(RunTool& run, QWidget* parent = nullptr);

    // The six examples: symbol, query, caption.
    struct Try {
        const char* symbol;
        const char* query;
        const char* caption;
    };
    static const std::vector<Try>& tries();
    // Whether the example finds something on this desktop; only those are shown.
    static bool worksHere(const Try& example);
    // The label at the right end of a row of this kind.
    static QString kindLabel(int kind);
    // The status line for the launcher's state now: its symbol (may be empty) and text.
    static std::pair<QString, QString> status(const RunTool& run);
    // "12,345" and "3.2" / "17" as the status line writes a Ravelook count and time.
    static QString fileStatus(qint64 total, double ms);

    QLineEdit* field() const { return m_field; }
    // The row widgets now shown, in order; the "Nothing found." line; the examples.
    QList<QWidget*> rows() const { return m_rows; }
    QLabel* nothingFound() const { return m_nothing; }
    QWidget* examples() const { return m_examples; }
    // The status line as shown: its lines, ended at a word (and whole in its tooltip) when it
    // needs more than the footer gives it. The key reminder beside it is cut at its head to the
    // room the status leaves, and carries the whole reminder as its tooltip.
    QLabel* statusLabel() const { return m_status; }
    QWidget* topDivider() const { return m_topDivider; }
    // How the card is drawn now as it appears: its scale about its centre (0.96 growing to 1)
    // and its opacity (0 to 1); 1 and 1 once it has appeared, and from the start with Reduce
    // Motion on.
    qreal appearScale() const;
    qreal appearOpacity() const;
    // How much of the selection's fill a row shows now, 0 to 1: it moves from row to row with
    // the shared spring.
    static qreal rowLit(const QWidget* row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    void updateSelection();
    // Rows just built take the selection at once.
    void showSelection(bool animated);
    void updateChrome();

    RunTool& m_run;
    QLineEdit* m_field;
    QWidget* m_topDivider;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
    QList<QWidget*> m_rows;
    QLabel* m_nothing;
    QWidget* m_examples;
    class Footer;
    Footer* m_footer;
    QLabel* m_status;
    bool m_appeared = false;
    // Drawn through it while the card appears; gone after.
    class Appear;
    Appear* m_appear = nullptr;
};
