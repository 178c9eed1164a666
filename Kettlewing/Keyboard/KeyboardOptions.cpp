/*
 * Builds the pane where the user edits key remaps and shortcut remaps. A control in a row copies
 * the whole list from the KeyboardTools object, changes the entry at its own position and hands
 * the copy to the setter; the setter's signal comes back here and all rows of that list are built
 * anew. Rows know only their position, so they hold good just until the list next changes. The
 * permission row, the error and the running line are refreshed on stateChanged, on
 * permissionsChanged and after each rebuild of the shortcut rows.
 */
#include "Kettlewing/Keyboard/KeyboardOptions.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Keyboard/KeyboardTools.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Keys/ShortcutRecorder.h"
#include "Kettlewing/Look/ElidingComboBox.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using Look::Font;

namespace {

QLabel* arrow(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(Symbols::pixmap(QStringLiteral("arrow.right"), 14, Look::secondary(parent)));
    return l;
}

QToolButton* removeButton(QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(Symbols::icon(QStringLiteral("minus.circle")));
    b->setAutoRaise(true);
    b->setToolTip(QObject::tr("Remove"));
    return b;
}

// Items are added in the order of HIDKey::all(), so an item's index is also the key's index in
// that table. The handlers in keyRow rely on this to turn an index back into a key; sorting or
// filtering the items here would store wrong keys.
QComboBox* keyPicker(const HIDKey& selected, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const HIDKey& k : HIDKey::all())
        c->addItem(k.name, QVariant::fromValue(k.usage));
    // A stored key not in the table by name and usage shows no selection.
    const auto& all = HIDKey::all();
    const auto it = std::find(all.begin(), all.end(), selected);
    c->setCurrentIndex(it == all.end() ? -1 : int(it - all.begin()));
    return c;
}

// Running applications by name, in plain code-point order; equal names keep their order.
QList<RunningApp> sortedApps()
{
    QList<RunningApp> apps = Platform::get<RunningApps>().runningApps();
    std::stable_sort(apps.begin(), apps.end(),
                     [](const RunningApp& a, const RunningApp& b) { return a.name < b.name; });
    return apps;
}

void clear(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so a row left visible would show among the new
            // ones until then.
            w->hide();
            // The row may hold the very control whose signal led to this rebuild, such as its
            // remove button; deleting it at once would destroy the sender in the middle of its own
            // signal.
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

KeyboardOptions::KeyboardOptions(KeyboardTools& tools, Caddow& caddow, HotKeyCenter& hotKeys, QWidget* parent)
    : QWidget(parent), m_tools(tools), m_caddow(caddow), m_hotKeys(hotKeys)
{
    const QString accessibility = permissionTitle(Permission::accessibility);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    column->addWidget(Look::label(tr("Keys"), Font::headline, false, false, this));
    column->addWidget(
        Look::label(tr("A key becomes another everywhere, through the system's own keymap, with "
                       "no permission. They last until the session ends; Kettlewing sets them "
                       "again when it opens."),
                    Font::caption, true, true, this));
    m_keyRows = new QVBoxLayout;
    column->addLayout(m_keyRows);
    m_addKey = new QPushButton(Symbols::icon(QStringLiteral("plus")), tr("Add a Key"), this);
    connect(m_addKey, &QPushButton::clicked, this, [this] {
        auto list = m_tools.keyRemaps();
        // Both results are dereferenced untested, so these names must stay known to HIDKey::named.
        // Two untouched new rows share a source key, the case applyKeys checks for.
        list.push_back(
            {*HIDKey::named(QStringLiteral("Caps Lock")), *HIDKey::named(QStringLiteral("Escape"))});
        m_tools.setKeyRemaps(std::move(list));
    });
    auto* addKeyRow = new QHBoxLayout;
    addKeyRow->addWidget(m_addKey);
    addKeyRow->addStretch();
    column->addLayout(addKeyRow);

    column->addSpacing(12);
    column->addWidget(Look::label(tr("Shortcuts"), Font::headline, false, false, this));
    column->addWidget(Look::label(tr("A shortcut becomes another, in every app or in one. This "
                                     "rewrites key presses as they pass, so it needs ") +
                                      accessibility + QLatin1Char('.'),
                                  Font::caption, true, true, this));
    m_permissionRow = new QWidget(this);
    auto* permission = new FormRow(m_permissionRow);
    permission->addWidget(Look::symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                            tr("Not on: needs ") + accessibility, Font::callout,
                                            Look::systemOrange(), m_permissionRow));
    auto* allow = new WrapButton(tr("Allow…"), m_permissionRow);
    connect(allow, &QPushButton::clicked, this,
            [] { Platform::get<PermissionProbe>().request(Permission::accessibility); });
    permission->addWidget(allow);
    column->addWidget(m_permissionRow);
    m_shortcutRows = new QVBoxLayout;
    column->addLayout(m_shortcutRows);
    m_addShortcut = new QPushButton(Symbols::icon(QStringLiteral("plus")), tr("Add a Shortcut"), this);
    connect(m_addShortcut, &QPushButton::clicked, this, [this] {
        auto list = m_tools.shortcutRemaps();
        // The two empty optionals leave the remap without an app, so the new row shows "every
        // app".
        list.push_back({QUuid::createUuid(), {2, 0x300}, {2, 0x900}, std::nullopt, std::nullopt});
        m_tools.setShortcutRemaps(std::move(list));
        if (!m_caddow.isGranted(Permission::accessibility))
            Platform::get<PermissionProbe>().request(Permission::accessibility);
    });
    auto* addShortcutRow = new QHBoxLayout;
    addShortcutRow->addWidget(m_addShortcut);
    addShortcutRow->addStretch();
    column->addLayout(addShortcutRow);

    m_error = Look::label(QString(), Font::caption, false, true, this);
    QPalette orange = m_error->palette();
    orange.setColor(QPalette::WindowText, Look::systemOrange());
    m_error->setPalette(orange);
    column->addWidget(m_error);
    m_running = Look::label(tr("Shortcut remaps are on."), Font::caption, true, false, this);
    column->addWidget(m_running);

    connect(&m_tools, &KeyboardTools::keyRemapsChanged, this, &KeyboardOptions::rebuildKeys);
    connect(&m_tools, &KeyboardTools::shortcutRemapsChanged, this, &KeyboardOptions::rebuildShortcuts);
    connect(&m_tools, &KeyboardTools::stateChanged, this, &KeyboardOptions::refreshState);
    connect(&m_caddow, &Caddow::permissionsChanged, this, &KeyboardOptions::refreshState);
    // The signals tell only of later changes, so the first rows are built by hand.
    // rebuildShortcuts ends in refreshState, which also sets the first visibility of the
    // permission row, the error and the running line.
    rebuildKeys();
    rebuildShortcuts();
}

QList<QWidget*> KeyboardOptions::keyRows() const
{
    QList<QWidget*> rows;
    for (int i = 0; i < m_keyRows->count(); ++i)
        rows << m_keyRows->itemAt(i)->widget();
    return rows;
}

QList<QWidget*> KeyboardOptions::shortcutRows() const
{
    QList<QWidget*> rows;
    for (int i = 0; i < m_shortcutRows->count(); ++i)
        rows << m_shortcutRows->itemAt(i)->widget();
    return rows;
}

// Rebuilds every row and not just the changed one, because the handlers hold positions: once row 0
// is removed, the former row 1 has to act on entry 0.
void KeyboardOptions::rebuildKeys()
{
    clear(m_keyRows);
    for (size_t i = 0; i < m_tools.keyRemaps().size(); ++i)
        m_keyRows->addWidget(keyRow(i));
}

void KeyboardOptions::rebuildShortcuts()
{
    clear(m_shortcutRows);
    for (size_t i = 0; i < m_tools.shortcutRemaps().size(); ++i)
        m_shortcutRows->addWidget(shortcutRow(i));
    // The permission row depends on whether the list is empty. Adding the first remap without the
    // permission leaves tapRunning and lastError as they were, so stateChanged would not bring
    // this update.
    refreshState();
}

void KeyboardOptions::refreshState()
{
    m_permissionRow->setVisible(!m_tools.shortcutRemaps().empty() &&
                                !m_caddow.isGranted(Permission::accessibility));
    m_error->setText(m_tools.lastError().value_or(QString()));
    m_error->setVisible(m_tools.lastError().has_value());
    m_running->setVisible(m_tools.tapRunning());
}

QWidget* KeyboardOptions::keyRow(size_t position)
{
    // This reference serves only while the row is built. The setters replace the controller's
    // list, so the handlers below capture the position and read the list afresh.
    const KeyRemap& remap = m_tools.keyRemaps()[position];
    auto* row = new QWidget(this);
    auto* h = new FlowLayout(row);
    auto* from = keyPicker(remap.from, row);
    auto* to = keyPicker(remap.to, row);
    // Makes the handler for one side of the remap: pick(true) writes from, pick(false) writes to.
    // Choosing item 3 in the left picker of row 1 sets list[1].from to HIDKey::all()[3].
    auto pick = [this, position](bool source) {
        return [this, position, source](int index) {
            // Old rows live on until the event loop deletes them; a position past the end, such as
            // 2 in a list cut to two entries, is dropped here.
            if (index < 0 || position >= m_tools.keyRemaps().size()) return;
            auto list = m_tools.keyRemaps();
            (source ? list[position].from : list[position].to) = HIDKey::all()[size_t(index)];
            m_tools.setKeyRemaps(std::move(list));
        };
    };
    // Qt sends activated for a choice by the user, not for setCurrentIndex, so setting up a picker
    // does not write the list.
    connect(from, &QComboBox::activated, this, pick(true));
    connect(to, &QComboBox::activated, this, pick(false));
    auto* remove = removeButton(row);
    connect(remove, &QToolButton::clicked, this, [this, position] {
        auto list = m_tools.keyRemaps();
        if (position < list.size()) {
            list.erase(list.begin() + qsizetype(position));
            m_tools.setKeyRemaps(std::move(list));
        }
    });
    h->addWidget(from);
    h->addWidget(arrow(row));
    h->addWidget(to);
    h->addWidget(remove);
    return row;
}

QWidget* KeyboardOptions::shortcutRow(size_t position)
{
    const ShortcutRemap& remap = m_tools.shortcutRemaps()[position];
    // On as many lines as the row needs.
    auto* row = new QWidget(this);
    auto* h = new FlowLayout(row);
    // Builds either recorder of the row. The stored combination is set before the signal is
    // connected, so filling the recorder cannot be taken for an edit.
    auto recorder = [this, row, position](const Shortcut& shown, bool source) {
        auto* r = new ShortcutRecorder(row);
        r->setShortcut(shown);
        connect(r, &ShortcutRecorder::shortcutChanged, this,
                [this, position, source](std::optional<Shortcut> s) {
                    // Clearing a recorder changes nothing: a remap always has both combinations.
                    if (!s || position >= m_tools.shortcutRemaps().size()) return;
                    auto list = m_tools.shortcutRemaps();
                    (source ? list[position].from : list[position].to) = *s;
                    m_tools.setShortcutRemaps(std::move(list));
                });
        // While a shortcut is recorded, the tools' own hot keys are given back, so that pressing
        // one can be recorded instead of running its tool. applyShortcuts brings them back when
        // recording ends, whether or not it produced a shortcut.
        connect(r, &ShortcutRecorder::recordingChanged, this, [this](bool recording) {
            if (recording)
                m_hotKeys.suspendAll();
            else
                m_caddow.applyShortcuts();
        });
        return r;
    };
    h->addWidget(recorder(remap.from, true));
    h->addWidget(arrow(row));
    h->addWidget(recorder(remap.to, false));
    h->addWidget(new QLabel(tr("in"), row));
    auto* in = new ElidingComboBox(row);
    in->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    in->addItem(tr("every app"), QString());
    const QList<RunningApp> apps = sortedApps();
    // A remap may name an app that is not running. It gets an entry of its own, under its stored
    // name or else its id; otherwise the row would show "every app" for a remap bound to one.
    if (remap.appBundleID && std::none_of(apps.begin(), apps.end(),
                                          [&](const RunningApp& a) { return a.id == *remap.appBundleID; }))
        in->addItem(remap.appName.value_or(*remap.appBundleID), *remap.appBundleID);
    for (const RunningApp& a : apps)
        in->addItem(a.name, a.id);
    // findData answers -1 when nothing matches; max makes that 0, the entry for every app.
    in->setCurrentIndex(std::max(0, in->findData(remap.appBundleID.value_or(QString()))));
    connect(in, &QComboBox::activated, this, [this, in, position](int index) {
        if (position >= m_tools.shortcutRemaps().size()) return;
        const QString id = in->itemData(index).toString();
        auto list = m_tools.shortcutRemaps();
        auto& r = list[position];
        r.appBundleID = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        r.appName.reset();
        if (!id.isEmpty()) {
            // The running apps are asked for again, because they may have changed since the row
            // was built. If the chosen app has quit, its id is stored without a name and the
            // rebuilt row shows the id.
            for (const RunningApp& a : Platform::get<RunningApps>().runningApps())
                if (a.id == id) {
                    r.appName = a.name;
                    break;
                }
        }
        m_tools.setShortcutRemaps(std::move(list));
    });
    h->addWidget(in);
    auto* remove = removeButton(row);
    connect(remove, &QToolButton::clicked, this, [this, position] {
        auto list = m_tools.shortcutRemaps();
        if (position < list.size()) {
            list.erase(list.begin() + qsizetype(position));
            m_tools.setShortcutRemaps(std::move(list));
        }
    });
    h->addWidget(remove);
    return row;
}
