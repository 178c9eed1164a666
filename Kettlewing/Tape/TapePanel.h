#pragma once

#include "Kettlewing/Tape/TapeStore.h"
#include "KettlewingKit/Tape/TapeInfo.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The Lesson Tape panel: Record and Stop, chapters while recording, and the saved tapes with
// Play, Rename, Export and Delete. A tool window above the others that doesn't take the focus
// when it shows, so drawing on the Stage goes on; a click in it (a rename) gives it the keys.
// Shows the store's state and calls its operations; keeps nothing but the rename under way.
class TapePanel : public QWidget {
    Q_OBJECT
public:
    explicit TapePanel(StageTape& store, QWidget* parent = nullptr);

    // The tape whose name is being edited, or none.
    QUuid editing() const { return m_editing; }
    // Starts editing a tape's name: the field holds its name; another edit is dropped unsaved.
    void startRename(const TapeInfo& info);
    // Return in the field: the name goes to the store (a blank one keeps the old name).
    void commitRename();

    static inline const QString recordingCaption =
        QStringLiteral("Recording this display's visuals, without Stage's own windows. Your marks and the "
                       "pointer go on their "
                       "own track. No sound.");
    static inline const QString idleCaption = QStringLiteral(
        "Record films one display (the palette's), with your marks on their own track, so you can replay the "
        "lesson and step in later. No sound.");
    // "m:ss · <date, time> · n versions"
    static QString detail(const TapeInfo& info);
    static inline const QString damagedTitle = QStringLiteral("Damaged tape");
    static inline const QString movieKept = QStringLiteral("The movie is kept as it was.");

private:
    void refresh();
    void rebuildList();
    QWidget* row(const TapeInfo& info);
    QWidget* row(const StageTape::Damaged& tape);

    StageTape& m_store;
    QPushButton* m_record = nullptr;
    QLabel* m_clock = nullptr;
    QPushButton* m_chapter = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_problem = nullptr;
    QWidget* m_exportRow = nullptr;
    QLabel* m_exportName = nullptr;
    QProgressBar* m_exportProgress = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QUuid m_editing;
    QString m_name;
    QPointer<class QLineEdit> m_field;
    // What the list was built from, so a tick of the clock doesn't rebuild it.
    std::optional<QList<TapeInfo>> m_shown;
    QList<StageTape::Damaged> m_damagedShown;
    bool m_exportingShown = false;
};

// Gives the store its recorder, panel and player windows. Called once at start-up.
void installTapeWindows(StageTape& store);
