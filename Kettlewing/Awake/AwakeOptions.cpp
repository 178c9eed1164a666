/*
 * Shows three controller settings as a check box and two drop-down lists and passes each choice
 * on. The lists are filled from fixed tables, and every item carries its number as data, so the
 * order of entries has no meaning of its own. follow() copies the controller's values into the
 * widgets, once at the end of the constructor and again after each change signal, with widget
 * signals blocked so that nothing is sent back.
 */
#include "Kettlewing/Awake/AwakeOptions.h"

#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Look/ElidingComboBox.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "KettlewingKit/Core/Wording.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// The unit of value depends on the table: minutes for the shortcut, seconds for the quiet time,
// matching the setter each list feeds.
struct Entry {
    const char* text;
    qint64 value;
};

// 0 is not a length: the controller's toggleFromShortcut() takes it as a plan without an end.
constexpr Entry shortcutEntries[] = {{"until I turn it off", 0}, {"for 30 minutes", 30},
                                     {"for 1 hour", 60},         {"for 2 hours", 120},
                                     {"for 4 hours", 240},       {"for 8 hours", 480}};
constexpr Entry quietEntries[] = {{"1 minute without changes", 60},
                                  {"2 minutes without changes", 120},
                                  {"5 minutes without changes", 300},
                                  {"10 minutes without changes", 600}};

// Stores each value as a qint64 so that findData() in select() compares like with like.
template <std::size_t N> QComboBox* choice(const Entry (&entries)[N], QWidget* parent)
{
    auto* box = new ElidingComboBox(parent);
    for (const auto& e : entries)
        box->addItem(QString::fromUtf8(e.text), QVariant::fromValue(e.value));
    return box;
}

// A value written by other means matches no entry: the choice then shows none, and choosing
// an entry replaces the value.
void select(QComboBox* box, qint64 value)
{
    const QSignalBlocker quiet(box);
    // For the quiet list, 300 finds index 2, while 90 finds nothing and gives -1, which clears the
    // selection.
    box->setCurrentIndex(box->findData(QVariant::fromValue(value)));
}
} // namespace

AwakeOptions::AwakeOptions(AwakeController* awake, QWidget* parent) : QWidget(parent), m_awake(awake)
{
    auto* heading = new QLabel(QStringLiteral("Options"), this);
    QFont headline = heading->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    heading->setFont(headline);

    m_keepDisplayOn =
        new WrapCheckBox(Wording::local(QStringLiteral("Keep the screen on too (not just the Mac)")), this);
    m_shortcut = choice(shortcutEntries, this);
    m_quiet = choice(quietEntries, this);

    auto* note = new QLabel(Wording::local(QStringLiteral(
                                "Awake asks macOS not to sleep. Closing the lid still sleeps most Macs "
                                "unless a display is connected; that is macOS's rule, not Kettlewing's.")),
                            this);
    note->setWordWrap(true);
    QFont caption = note->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note->setFont(caption);
    note->setForegroundRole(QPalette::PlaceholderText);
    // Still asked its height at its width, as a wrapped label is: the lines it has there.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // A new policy starts without this flag, which word wrap had set on the one being replaced.
    policy.setHeightForWidth(true);
    note->setSizePolicy(policy);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_keepDisplayOn);
    // Each choice beside its words, or under them in a narrow column.
    const std::pair<QString, QComboBox*> choices[] = {
        {Wording::local(QStringLiteral("The shortcut keeps the Mac awake")), m_shortcut},
        {QStringLiteral("A watched download is done after"), m_quiet}};
    for (const auto& [words, box] : choices) {
        auto* row = new FormRow;
        layout->addLayout(row);
        row->addWidget(Look::wrapped(words, this));
        row->addWidget(box);
    }
    layout->addWidget(note);

    // setKeepDisplayOn() takes the power assertion anew even for an unchanged value, so toggled
    // must fire for real changes by the user only; follow() sees to that.
    connect(m_keepDisplayOn, &QCheckBox::toggled, m_awake, &AwakeController::setKeepDisplayOn);
    // activated comes from the user's choice and not from setCurrentIndex(), so select() cannot
    // trigger a write.
    connect(m_shortcut, &QComboBox::activated, this,
            [this](int i) { m_awake->setShortcutMinutes(m_shortcut->itemData(i).toLongLong()); });
    connect(m_quiet, &QComboBox::activated, this,
            [this](int i) { m_awake->setQuietSeconds(m_quiet->itemData(i).toLongLong()); });
    // The awake card changes the display setting too, so this pane has to listen and not rely on
    // its own clicks.
    connect(m_awake, &AwakeController::keepDisplayOnChanged, this, &AwakeOptions::follow);
    connect(m_awake, &AwakeController::shortcutMinutesChanged, this, &AwakeOptions::follow);
    connect(m_awake, &AwakeController::quietSecondsChanged, this, &AwakeOptions::follow);
    follow();
}

// Rereads all three settings whichever signal arrived, so repeated calls do no harm.
void AwakeOptions::follow()
{
    {
        const QSignalBlocker quiet(m_keepDisplayOn);
        m_keepDisplayOn->setChecked(m_awake->keepDisplayOn());
    }
    select(m_shortcut, m_awake->shortcutMinutes());
    select(m_quiet, m_awake->quietSeconds());
}
