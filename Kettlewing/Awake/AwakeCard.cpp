/*
 * Builds the keep-awake card once in the constructor and from then on only updates it. The switch,
 * the quick buttons, the menu and the time row lead to the controller's start() or stop(), and the
 * controller's signals come back to refresh(), which reads its state afresh and sets the texts and
 * the visible rows. A time being picked is also kept in state shared by the process, because the
 * card can be replaced before Start is pressed. The file dialog runs its own event loop, so the
 * code after it works on the controller alone.
 */
#include "Kettlewing/Awake/AwakeCard.h"

#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "KettlewingKit/Awake/AwakePlan.h"
#include "KettlewingKit/Core/Wording.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <unistd.h>

namespace {
double now()
{
    return Platform::get<Clock>().now();
}

// Works on point sizes: a font set in pixels reports -1 here, and setPointSizeF() refuses such a
// value, so that font would keep its size.
QFont scaled(QFont f, double factor)
{
    f.setPointSizeF(f.pointSizeF() * factor);
    return f;
}

// A status line of at most two lines at the width it is given; what does not fit ends in an
// ellipsis instead of being cut off.
class TwoLineLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text)
    {
        m_full = text;
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Lays the full text out at the current width just to find where line two starts. Everything
    // before that index stays as it is, and the rest is elided to one line's width. With a second
    // line starting at index 30, the label shows m_full.left(30) plus the elided remainder. Text
    // that fits on one line, or a label that has no width yet, gets the full text.
    void fit()
    {
        const int width = contentsRect().width();
        QString shown = m_full;
        if (width > 0) {
            QTextLayout layout(m_full, font());
            layout.beginLayout();
            QTextLine first = layout.createLine();
            if (first.isValid()) {
                first.setLineWidth(width);
                QTextLine second = layout.createLine();
                if (second.isValid()) {
                    second.setLineWidth(width);
                    const int rest = second.textStart();
                    shown =
                        m_full.left(rest) + fontMetrics().elidedText(m_full.mid(rest), Qt::ElideRight, width);
                }
            }
            layout.endLayout();
        }
        // Setting text can make the layout resize the label, which leads back here through
        // resizeEvent(); skipping an unchanged text ends that circle.
        if (shown != text()) setText(shown);
    }
    QString m_full;
};

// Accepts an existing file or an existing folder from one dialog: the stock dialog would
// step into a folder instead of choosing it.
class FileOrFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override
    {
        const auto files = selectedFiles();
        // Calls QDialog::accept() directly, past QFileDialog's own handling of folders. A typed
        // name that does not exist, or a selection of several paths, leaves the dialog open.
        if (files.size() == 1 && QFileInfo::exists(files.first())) QDialog::accept();
    }
};
// The time half-picked in the card; the panel rebuilds its cards when the enabled tools
// change, and the new card takes it up again.
struct HalfPicked {
    // Clears itself when the controller is destroyed, so a later controller at the same address is
    // not taken for the old owner.
    QPointer<AwakeController> owner;
    bool picking = false;
    QDateTime until;
};
HalfPicked& halfPicked()
{
    static HalfPicked state;
    return state;
}
} // namespace

AwakeCard::AwakeCard(AwakeController& awake, QWidget* parent) : Card(parent), m_awake(awake)
{
    // The suggested end is two hours ahead, 7200 seconds. The date is kept although the editor
    // shows only hours and minutes: at 23:00 the suggestion is 01:00 on the next day.
    m_untilTime = QDateTime::fromSecsSinceEpoch(qint64(now())).addSecs(2 * 3600);
    // Must come before the editor is built from m_untilTime and before the closing refresh(),
    // which shows the time row if picking was under way.
    if (halfPicked().owner == &awake && halfPicked().picking) {
        m_pickingTime = true;
        m_untilTime = halfPicked().until;
    }

    auto* header = new QWidget(this);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(10);
    // Two tiles, one shown: the filled cup with a brass glow while on, the plain cup while off.
    m_tile = new ToolTile(QStringLiteral("cup.and.saucer"), 30, false, header);
    m_tileOn = new ToolTile(QStringLiteral("cup.and.saucer.fill"), 30, false, header);
    QColor glow = Theme::brass();
    glow.setAlphaF(0.75f);
    m_tileOn->setGlow(glow);
    hl->addWidget(m_tile);
    hl->addWidget(m_tileOn);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Awake"), header);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    texts->addWidget(title);
    m_status = new TwoLineLabel(header);
    m_status->setFont(scaled(m_status->font(), 0.85));
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_status->setWordWrap(true);
    // Ignored keeps a long status from widening the card; the label takes the width left over, and
    // fit() shortens the text to it.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_status);
    hl->addLayout(texts, 1);
    m_switch = new QCheckBox(header);
    m_switch->setAccessibleName(QStringLiteral("Awake"));
    hl->addWidget(m_switch);
    // The header spans the card so the switch sits at its trailing edge.
    contentLayout()->addWidget(header);
    // Said in full, under the header, when a plan runs but nothing holds the computer awake.
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setFont(scaled(m_problem->font(), 0.85));
    addWidget(m_problem);
    // Uses clicked, not toggled: refresh() calls setChecked(), which must not start or stop a
    // plan.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            m_awake.start(AwakePlan::indefinitely());
        else
            m_awake.stop(QStringLiteral("Turned off"));
    });

    m_quickRow = new QWidget(this);
    auto* ql = new QHBoxLayout(m_quickRow);
    ql->setContentsMargins(0, 0, 0, 0);
    ql->setSpacing(6);
    for (auto [label, minutes] : {std::pair{"1 hour", 60}, std::pair{"2 hours", 120}}) {
        auto* b = new QPushButton(QString::fromLatin1(label), m_quickRow);
        b->setFont(scaled(b->font(), 0.9));
        // The init capture gives each button its own copy, since the loop variables are gone by
        // the time of a click. This table counts in minutes, so "2 hours" passes 120 * 60 = 7200
        // seconds; the menu's table below is already in seconds.
        connect(b, &QPushButton::clicked, this, [this, minutes = minutes] { startFor(minutes * 60.0); });
        ql->addWidget(b);
        m_quick << b;
    }
    auto* more = new QToolButton(m_quickRow);
    more->setText(QStringLiteral("More"));
    more->setPopupMode(QToolButton::InstantPopup);
    more->setAutoRaise(true);
    m_more = new QMenu(more);
    for (auto [label, seconds] : {std::pair{"15 minutes", 900}, std::pair{"30 minutes", 1800},
                                  std::pair{"4 hours", 14400}, std::pair{"8 hours", 28800}})
        m_more->addAction(QString::fromLatin1(label), this, [this, seconds = seconds] { startFor(seconds); });
    m_more->addSeparator();
    m_more->addAction(QStringLiteral("Until a Time\u2026"), this, [this] { setPickingTime(true); });
    auto* apps = m_more->addMenu(QStringLiteral("While an App Is Open"));
    m_more->addAction(QStringLiteral("While a Download or File Is Changing\u2026"), this,
                      &AwakeCard::pickFile);
    // The app list is read when the menu is built, as the card is drawn.
    connect(m_more, &QMenu::aboutToShow, this, [this, apps] { fillAppsMenu(apps); });
    more->setMenu(m_more);
    ql->addWidget(more);
    ql->addStretch(1);
    addWidget(m_quickRow);

    m_timeRow = new QWidget(this);
    auto* trl = new QHBoxLayout(m_timeRow);
    trl->setContentsMargins(0, 0, 0, 0);
    m_time = new QDateTimeEdit(m_untilTime, m_timeRow);
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    m_time->setAccessibleName(QStringLiteral("Until"));
    // Connected after the editor has its first value, so that value does not overwrite the shared
    // state; each later edit is stored at once.
    connect(m_time, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
        m_untilTime = t;
        halfPicked() = {&m_awake, m_pickingTime, t};
    });
    trl->addWidget(m_time);
    auto* start = new QPushButton(QStringLiteral("Start"), m_timeRow);
    connect(start, &QPushButton::clicked, this, [this] {
        // start() already hides the row through planChanged. Ending the picking afterwards keeps
        // the row from coming back when this plan ends.
        m_awake.start(AwakePlan::until(double(m_untilTime.toSecsSinceEpoch())));
        setPickingTime(false);
    });
    trl->addWidget(start);
    auto* cancel = new QToolButton(m_timeRow);
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setAutoRaise(true);
    connect(cancel, &QToolButton::clicked, this, [this] { setPickingTime(false); });
    trl->addWidget(cancel);
    trl->addStretch(1);
    addWidget(m_timeRow);

    m_keepScreen = new QCheckBox(QStringLiteral("Keep the screen on too"), this);
    connect(m_keepScreen, &QCheckBox::toggled, &m_awake, &AwakeController::setKeepDisplayOn);
    addWidget(m_keepScreen);

    // The signals share one slot because refresh() rereads everything, so their order and number
    // do not matter. A single start() can send several of them, and the controller sets its plan
    // before the first. tickChanged keeps the status text current while a plan runs.
    connect(&m_awake, &AwakeController::planChanged, this, &AwakeCard::refresh);
    connect(&m_awake, &AwakeController::lastEndedChanged, this, &AwakeCard::refresh);
    connect(&m_awake, &AwakeController::tickChanged, this, &AwakeCard::refresh);
    connect(&m_awake, &AwakeController::keepDisplayOnChanged, this, &AwakeCard::refresh);
    connect(&m_awake, &AwakeController::problemChanged, this, &AwakeCard::refresh);
    refresh();
}

QString AwakeCard::status(const AwakeController& awake, double now)
{
    if (const auto& plan = awake.plan()) return plan->describe(now);
    if (const auto& reason = awake.lastEnded()) return QStringLiteral("Off \u00B7 ") + *reason;
    return Wording::local(QStringLiteral("Off \u00B7 the Mac sleeps as usual"));
}

QList<RunningApp> AwakeCard::offeredApps(const QList<RunningApp>& running, qint64 ownPid)
{
    QList<RunningApp> out;
    for (const auto& app : running)
        if (!app.id.isEmpty() && app.pid != ownPid) out << app;
    // Normalising makes a composed and a decomposed "é" equal. Comparing code points instead of
    // UTF-16 units keeps characters outside the basic plane after all others. Case counts: "Zed"
    // (90) comes before "apple" (97).
    std::stable_sort(out.begin(), out.end(), [](const RunningApp& a, const RunningApp& b) {
        return a.name.normalized(QString::NormalizationForm_C).toUcs4() <
               b.name.normalized(QString::NormalizationForm_C).toUcs4();
    });
    return out;
}

QString AwakeCard::pickMessage(qint64 quietSeconds)
{
    return QStringLiteral(
               "Choose a file that is downloading or being written, or a folder that is filling up. "
               "Awake ends when it has been still for ") +
           QString::number(quietSeconds / 60) + QStringLiteral(" minutes.");
}

void AwakeCard::fillAppsMenu(QMenu* menu)
{
    // The menu is filled again each time "More" opens, so the previous entries have to go first.
    menu->clear();
    const auto apps = offeredApps(Platform::get<RunningApps>().runningApps(), qint64(::getpid()));
    for (const auto& app : apps) {
        // An app without a name is listed by its id, while the plan is given the wording "the
        // app".
        const QString title = app.name.isEmpty() ? app.id : app.name;
        const QString name = app.name.isEmpty() ? QStringLiteral("the app") : app.name;
        menu->addAction(title, this,
                        [this, id = app.id, name] { m_awake.start(AwakePlan::whileApp(id, name)); });
    }
}

void AwakeCard::pickFile()
{
    // The panel is a popup, which would hold the pointer and keys from the dialog.
    if (auto* w = window(); w && w->windowType() == Qt::Popup) w->hide();
    // Has no parent on purpose: a parent deleted during exec() would also delete this stack
    // object.
    FileOrFolderDialog dialog(nullptr);
    // Qt's own dialog has a grid layout that can take the message in an extra row; a native one
    // offers none.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const auto downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) dialog.setDirectory(downloads);
    auto* message = new QLabel(pickMessage(m_awake.quietSeconds()), &dialog);
    message->setWordWrap(true);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, -1);
    // The panel may rebuild its cards while the dialog runs; only the controller is used after.
    AwakeController& awake = m_awake;
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    // Cancelling leaves a running plan untouched.
    if (dialog.exec() != QDialog::Accepted) return;
    const auto files = dialog.selectedFiles();
    if (files.isEmpty()) return;
    // Reads the quiet time again, so a change made while the dialog was open counts.
    awake.start(AwakePlan::whileChanging(files.first(), double(awake.quietSeconds())));
}

// m_pickingTime is set first because raising the minimum can change the editor's value. If the
// kept time has passed, the editor moves to the present and its handler stores the new time
// together with this flag.
void AwakeCard::setPickingTime(bool picking)
{
    m_pickingTime = picking;
    halfPicked() = {&m_awake, picking, m_untilTime};
    if (picking) m_time->setMinimumDateTime(QDateTime::fromSecsSinceEpoch(qint64(now())));
    refresh();
}

// Turns a length into a fixed end: 1800 seconds at time t gives a plan until t + 1800.
void AwakeCard::startFor(double seconds)
{
    m_awake.start(AwakePlan::until(now() + seconds));
}

void AwakeCard::refresh()
{
    const bool on = m_awake.isOn();
    m_statusText = status(m_awake, now());
    // The cast holds because the constructor creates m_status as a TwoLineLabel; the header can
    // only name QLabel, as the class is local to this file.
    static_cast<TwoLineLabel*>(m_status)->setFullText(m_statusText);
    m_switch->setChecked(on);
    // The cup follows the plan, as the tray icon does; the problem line says what may still sleep.
    m_tile->setVisible(!on);
    m_tileOn->setVisible(on);
    m_problem->setText(on ? m_awake.problem() : QString());
    m_problem->setVisible(on && !m_awake.problem().isEmpty());
    m_quickRow->setVisible(!on);
    // A plan started elsewhere, such as by the shortcut, hides the row but leaves m_pickingTime
    // set, so the row returns when that plan ends.
    m_timeRow->setVisible(!on && m_pickingTime);
    // This box reports through toggled, so without the blocker an update from the controller would
    // be written back as a user's choice.
    const QSignalBlocker block(m_keepScreen);
    m_keepScreen->setChecked(m_awake.keepDisplayOn());
}

QString AwakeCard::tileSymbol() const
{
    // isVisibleTo() answers for the card as if it were shown; isVisible() would be false whenever
    // the panel is closed.
    return m_tileOn->isVisibleTo(this) ? m_tileOn->symbol() : m_tile->symbol();
}
