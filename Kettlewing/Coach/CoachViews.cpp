/*
 * Draws the coach's settings pane and its one-line tip row. Neither widget keeps coach state of
 * its own: clicks call the ShortcutCoach, which changes its memory, limit or last tip and emits a
 * signal, and that signal leads back to refresh, which reads the coach again and redraws. Changes
 * to the quiet apps go through a copy of the whole CoachMemory handed to setMemory. Both widgets
 * hold a plain reference to the coach, so it has to outlive them.
 */
#include "Kettlewing/Coach/CoachViews.h"

#include "Kettlewing/Coach/ShortcutCoach.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Look/WrapButton.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/Permission.h"
#include "Platform/AppCatalog.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The name the user knows an app by: the installed app's, a running app's, else the id itself.
QString appName(const QString& id)
{
    // The catalog comes first because a quiet app need not be running now; the loop below covers a
    // running app the catalog has no name for.
    if (const QString installed = Platform::get<AppCatalog>().nameOf(id); !installed.isEmpty())
        return installed;
    for (const RunningApp& app : Platform::get<RunningApps>().runningApps())
        if (app.id == id && !app.name.isEmpty()) return app.name;
    return id;
}

} // namespace

CoachOptions::CoachOptions(ShortcutCoach& coach, QWidget* parent) : QWidget(parent), m_coach(coach)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);

    auto* how = new Card(this);
    how->addWidget(Look::headline(QStringLiteral("How to use it"), how));
    how->addWidget(Look::wrapped(
        QStringLiteral(
            "Use your apps as usual. When you choose a menu item with the mouse and it has a keyboard "
            "shortcut, a note at the bottom of the screen shows the shortcut for next time. Choosing from "
            "the keyboard never brings it up. Each tip comes up a few times, then stops."),
        how, Look::Font::callout));
    auto* limitRow = new QWidget(how);
    auto* ll = new FormRow(limitRow);
    ll->addWidget(Look::wrapped(QStringLiteral("Show each tip"), limitRow));
    m_limit = new QComboBox(limitRow);
    m_limit->addItem(QStringLiteral("once"), 1);
    m_limit->addItem(QStringLiteral("3 times"), 3);
    m_limit->addItem(QStringLiteral("5 times"), 5);
    // The item data is the number passed to setLimit. 0 is the choice without a limit, and it
    // survives setLimit, which raises just the values below 0.
    m_limit->addItem(QStringLiteral("every time"), 0);
    ll->addWidget(m_limit);
    how->addWidget(limitRow);

    m_lastRow = new QWidget(how);
    auto* lr = new FormRow(m_lastRow);
    m_lastLabel = Look::wrapped(QString(), m_lastRow);
    // Item titles and app names come from other programs; as plain text, a title with angle
    // brackets shows as written instead of being taken for markup.
    m_lastLabel->setTextFormat(Qt::PlainText);
    lr->addWidget(m_lastLabel);
    auto* dont = new WrapButton(QStringLiteral("Don't Show That Again"), m_lastRow);
    lr->addWidget(dont);
    how->addWidget(m_lastRow);

    auto* countsRow = new QWidget(how);
    auto* cr = new FormRow(countsRow);
    m_counts = Look::wrapped(QString(), countsRow);
    m_counts->setForegroundRole(QPalette::PlaceholderText);
    cr->addWidget(m_counts);
    m_startOver = new WrapButton(QStringLiteral("Start Over"), countsRow);
    cr->addWidget(m_startOver);
    how->addWidget(countsRow);
    outer->addWidget(how);

    auto* quiet = new Card(this);
    quiet->addWidget(Look::headline(QStringLiteral("Quiet in these apps"), quiet));
    auto* rows = new QWidget(quiet);
    m_quiet = new QVBoxLayout(rows);
    m_quiet->setContentsMargins(0, 0, 0, 0);
    quiet->addWidget(rows);
    m_addApp = new QToolButton(quiet);
    m_addApp->setText(QStringLiteral("Add an App"));
    m_addApp->setPopupMode(QToolButton::InstantPopup);
    m_addApp->setMenu(new QMenu(m_addApp));
    quiet->addWidget(m_addApp);
    quiet->addWidget(
        Look::caption(QStringLiteral("The coach reads only the menu item you chose and its shortcut, through "
                                     "%1. It never sees the keys you type, and what it has shown is kept in "
                                     "Kettlewing's settings on this computer.")
                          .arg(permissionTitle(Permission::accessibility)),
                      quiet));
    outer->addWidget(quiet);

    // activated comes from the user's choice and not from setCurrentIndex, so refresh can set the
    // picker without calling setLimit again.
    connect(m_limit, &QComboBox::activated, this,
            [this](int index) { m_coach.setLimit(m_limit->itemData(index).toLongLong()); });
    connect(dont, &QPushButton::clicked, &coach, &ShortcutCoach::muteLast);
    // A default-built memory replaces the whole one, so the turned-off tips and the quiet apps go
    // along with the counts.
    connect(m_startOver, &QPushButton::clicked, this, [this] { m_coach.setMemory(CoachMemory{}); });
    // The list is built as the menu opens, so it shows the apps running at that moment.
    connect(m_addApp->menu(), &QMenu::aboutToShow, this, &CoachOptions::fillAddMenu);
    connect(&coach, &ShortcutCoach::memoryChanged, this, &CoachOptions::refresh);
    connect(&coach, &ShortcutCoach::limitChanged, this, &CoachOptions::refresh);
    connect(&coach, &ShortcutCoach::lastTipChanged, this, &CoachOptions::refresh);
    refresh();
}

void CoachOptions::refresh()
{
    // The items hold int, so the limit is looked up as one. A stored limit that isn't on offer,
    // such as 2, gives index -1 and leaves the picker without a choice.
    const int at = m_limit->findData(QVariant::fromValue<qint64>(m_coach.limit()).toInt());
    m_limit->setCurrentIndex(at);
    if (const auto& tip = m_coach.lastTip()) {
        m_lastLabel->setText(QStringLiteral("Last tip: ") + tip->keys + QStringLiteral("  ") + tip->item +
                             QStringLiteral(", in ") + tip->appName);
        m_lastRow->show();
    } else {
        m_lastRow->hide();
    }
    const CoachMemory& memory = m_coach.memory();
    // The counts are added up over all tips: one shown 3 times and another shown once make 4.
    qint64 shown = 0;
    for (qint64 n : memory.shown)
        shown += n;
    m_counts->setText(QStringLiteral("%1 tips shown, %2 learned, %3 turned off.")
                          .arg(shown)
                          .arg(memory.learned(m_coach.limit()))
                          .arg(memory.muted.size()));
    m_startOver->setEnabled(!memory.isEmpty());
    rebuildQuiet();
}

void CoachOptions::rebuildQuiet()
{
    // The click that led here may come from a minus button inside one of these rows, through
    // setMemory and memoryChanged. Deleting the row at once would destroy a button still
    // delivering its signal, so it is hidden now and deleted from the event loop.
    for (QWidget* row : m_quietRows) {
        m_quiet->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_quietRows.clear();
    // Sorted by id, so the rows keep a fixed order from one rebuild to the next, whatever order
    // the memory holds them in.
    QStringList ids(m_coach.memory().quietApps.begin(), m_coach.memory().quietApps.end());
    ids.sort();
    for (const QString& id : ids) {
        auto* row = new QWidget(this);
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        QLabel* name = Look::wrapped(appName(id), row);
        name->setTextFormat(Qt::PlainText);
        l->addWidget(name, 1);
        auto* minus = new QToolButton(row);
        minus->setText(QStringLiteral("−"));
        minus->setAutoRaise(true);
        l->addWidget(minus);
        // The id is captured by value because the list it comes from ends with this call. The
        // memory is read anew at the click, so changes made since the row was built are kept.
        connect(minus, &QToolButton::clicked, this, [this, id] {
            CoachMemory memory = m_coach.memory();
            memory.quietApps.remove(id);
            m_coach.setMemory(memory);
        });
        m_quiet->addWidget(row);
        m_quietRows << row;
    }
}

void CoachOptions::fillAddMenu()
{
    QMenu* menu = m_addApp->menu();
    menu->clear();
    QList<RunningApp> apps = Platform::get<RunningApps>().runningApps();
    // The apps the user works in: not Kettlewing itself, nor panels, docks or trays.
    const qint64 own = QCoreApplication::applicationPid();
    apps.removeIf([own](const RunningApp& a) { return a.id.isEmpty() || !a.regular || a.pid == own; });
    std::sort(apps.begin(), apps.end(), [](const RunningApp& a, const RunningApp& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    for (const RunningApp& app : apps) {
        const QString id = app.id;
        menu->addAction(app.name.isEmpty() ? id : app.name, this, [this, id] {
            CoachMemory memory = m_coach.memory();
            if (memory.quietApps.contains(id)) return;
            memory.quietApps.insert(id);
            m_coach.setMemory(memory);
        });
    }
}

CoachTipRow::CoachTipRow(ShortcutCoach& coach, QWidget* parent) : QWidget(parent), m_coach(coach)
{
    // The card's width: the tip's text has no width of its own to ask for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 2, 0, 2);
    l->setSpacing(10);
    l->addWidget(new ToolTile(Catalog::info(ToolID::shortcutCoach).symbol, 24, false, this));
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    // Ignored lets the label shrink below its text, so a long item title can't push the card
    // wider.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(m_label, 1);
    m_mute = new QPushButton(QStringLiteral("Mute"), this);
    m_mute->setToolTip(QStringLiteral("Don't show this tip again"));
    l->addWidget(m_mute);
    // muteLast clears the last tip and emits lastTipChanged, so the click also hides this row.
    connect(m_mute, &QPushButton::clicked, &coach, &ShortcutCoach::muteLast);
    connect(&coach, &ShortcutCoach::lastTipChanged, this, &CoachTipRow::refresh);
    // A tip may have come before this row was built, so it is read once here; the signal covers
    // later changes.
    refresh();
}

void CoachTipRow::refresh()
{
    const auto& tip = m_coach.lastTip();
    // Hidden, it takes no room in the card.
    if (!tip) {
        hide();
        return;
    }
    m_label->setText(tip->keys + QStringLiteral("  ") + tip->item);
    show();
}
