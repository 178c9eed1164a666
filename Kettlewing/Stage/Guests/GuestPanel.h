#pragma once

#include "KettlewingKit/Stage/StageMark.h"

#include <QWidget>

class GuestRoom;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class StampLibrary;

// One held mark drawn small, kept in proportion with 30 points around it.
class HeldThumb : public QWidget {
    Q_OBJECT
public:
    HeldThumb(const StageMark& mark, StampLibrary& library, QWidget* parent = nullptr);
    static constexpr double margin = 30;
    // The part of the global plane the thumbnail shows, for a canvas of `size`.
    static QRectF box(const StageMark& mark, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StageMark m_mark;
    StampLibrary& m_library;
};

// The presenter's control room for an invite: the code and address, why guests can't reach the
// computer or see the screen, the preview switch, every guest with their buttons, the marks held
// back, and the buttons that end it. Redrawn from the room on every change.
class GuestPanel : public QWidget {
    Q_OBJECT
public:
    explicit GuestPanel(GuestRoom& room, QWidget* parent = nullptr);

    // The floating panel: a tool window above the others on every workspace, shown without
    // taking the focus, placed near the top-right corner of the primary display.
    static GuestPanel* make(GuestRoom& room);
    // Shows it and brings it to the front without activating it.
    static void front(QWidget* panel);

    static constexpr int panelWidth = 380;
    static constexpr int panelHeight = 560;
    static inline const QString sendScreenNote =
        QStringLiteral("Guests can't see your screen until Kettlewing has Screen Recording. They can still "
                       "draw, on a blank page "
                       "the shape of your screen.");
    static inline const QString noScreenNote = QStringLiteral(
        "Guests draw on a blank page the shape of your screen (Show guests the screen is off in Settings).");

    QLabel* qrCode() const { return m_qr; }
    QLabel* address() const { return m_url; }
    QWidget* inviteBlock() const { return m_invite; }
    QLabel* problemLabel() const { return m_problem; }
    QLabel* screenNote() const { return m_screenNote; }
    QCheckBox* previewSwitch() const { return m_preview; }
    QLabel* heading() const { return m_heading; }
    // One row per guest (object name "guest:<n>") with the buttons "approve", "turnAway",
    // "clearMarks" and "disconnect" as object names.
    QWidget* guestList() const { return m_guestList; }
    QWidget* heldSection() const { return m_heldSection; }
    // One row per held mark ("held:<i>") with "show", "discard", "name" and "reason".
    QWidget* heldList() const { return m_heldList; }
    QPushButton* showAllButton() const { return m_showAll; }
    QPushButton* discardAllButton() const { return m_discardAll; }
    QPushButton* disconnectEveryoneButton() const { return m_everyone; }
    QPushButton* endButton() const { return m_end; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        qint64 id;
        QWidget* widget;
        bool gap;
    };
    QWidget* guestRow(qint64 id, const QString& name, bool approved);
    void refresh();
    void refreshInvite();
    void refreshGuests();
    void refreshHeld();

    GuestRoom& m_room;
    QWidget* m_invite;
    QLabel* m_qr;
    QLabel* m_url;
    QLabel* m_problem;
    QLabel* m_screenNote;
    QCheckBox* m_preview;
    QLabel* m_heading;
    QWidget* m_guestList;
    QVBoxLayout* m_guestRows;
    QList<Row> m_rows;
    bool m_pointerOverGuests = false;
    QWidget* m_heldSection;
    QWidget* m_heldList;
    QVBoxLayout* m_heldRows;
    QPushButton* m_showAll;
    QPushButton* m_discardAll;
    QPushButton* m_everyone;
    QPushButton* m_end;
};
