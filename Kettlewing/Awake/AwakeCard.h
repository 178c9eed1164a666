#pragma once

#include "Kettlewing/Look/Card.h"
#include "Platform/RunningApps.h"

#include <QDateTime>
#include <QList>

class AwakeController;
class QAbstractButton;
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QMenu;
class QToolButton;
class ToolTile;

// The panel's card for the Everyday section: whether the computer is kept awake and why, and
// where plans start — for a while, until a time, while an app runs, or while a file changes.
// It builds plans and hands them to the controller; it keeps no keep-awake logic itself.
class AwakeCard : public Card {
    Q_OBJECT
public:
    explicit AwakeCard(AwakeController& awake, QWidget* parent = nullptr);

    // The status line for the controller's state at `now` (unix seconds).
    static QString status(const AwakeController& awake, double now);
    // The apps "While an App Is Open" offers: ordinary apps with an id, not this one, sorted
    // by name scalar by scalar after canonical normalisation, equal names in the given order.
    static QList<RunningApp> offeredApps(const QList<RunningApp>& running, qint64 ownPid);
    // The open dialog's message for a quiet time in seconds.
    static QString pickMessage(qint64 quietSeconds);

    QLabel* statusLabel() const { return m_status; }
    // Why the computer may sleep although a plan runs; hidden when all is well.
    QLabel* problemLabel() const { return m_problem; }
    // The whole status line; the label shows at most two lines of it.
    QString statusText() const { return m_statusText; }
    QCheckBox* onSwitch() const { return m_switch; }
    QCheckBox* keepScreenOn() const { return m_keepScreen; }
    QWidget* quickRow() const { return m_quickRow; }
    QWidget* timeRow() const { return m_timeRow; }
    QMenu* moreMenu() const { return m_more; }
    QList<QAbstractButton*> quickButtons() const { return m_quick; }
    QDateTimeEdit* timeEdit() const { return m_time; }
    QDateTime untilTime() const { return m_untilTime; }
    // The tile shown now: "cup.and.saucer.fill" while on and held, else "cup.and.saucer".
    QString tileSymbol() const;

    // The "More" menu's app submenu, built from the desktop's running apps.
    void fillAppsMenu(QMenu* menu);
    // Asks for a file or folder, then watches it.
    void pickFile();
    void setPickingTime(bool picking);

private:
    void refresh();
    void startFor(double seconds);

    AwakeController& m_awake;
    ToolTile* m_tile;
    ToolTile* m_tileOn;
    QLabel* m_status;
    QLabel* m_problem;
    QCheckBox* m_switch;
    QWidget* m_quickRow;
    QWidget* m_timeRow;
    QDateTimeEdit* m_time;
    QCheckBox* m_keepScreen;
    QMenu* m_more;
    QList<QAbstractButton*> m_quick;
    QString m_statusText;
    QDateTime m_untilTime;
    bool m_pickingTime = false;
};
