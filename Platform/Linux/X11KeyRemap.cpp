/*
 * Remaps keys by rewriting the X server's core keymap and can undo it later. apply takes over the
 * record an earlier process left on the root window, restores the recorded keys, sets the new
 * remaps and stores the record again. m_changed and m_modifierRows hold the state before and after
 * our change; restore and readEvents compare the server with the "after" half to see whether our
 * change still stands. If another client has overwritten it, readEvents takes the new keymap as
 * the base and sets the remaps again.
 */
#include "Platform/Linux/X11KeyRemap.h"

#include "Platform/Linux/XcbReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <xcb/xcb.h>

namespace {

// HID keyboard usages of the remappable keys and the kernel's input codes of the same keys;
// an evdev X server numbers keys as input code + 8.
struct UsageCode {
    quint64 usage;
    quint32 evdev;
};
constexpr UsageCode usageCodes[] = {
    {0x39, 58},  {0x29, 1},   {0x2B, 15},  {0x28, 28},  {0x2A, 14},  {0x4C, 111}, {0xE0, 29},
    {0xE1, 42},  {0xE2, 56},  {0xE3, 125}, {0xE4, 97},  {0xE5, 54},  {0xE6, 100}, {0xE7, 126},
    {0x64, 86},  {0x35, 41},  {0x4A, 102}, {0x4D, 107}, {0x4B, 104}, {0x4E, 109}, {0x68, 183},
    {0x69, 184}, {0x6A, 185}, {0x6B, 186}, {0x6C, 187}, {0x6D, 188}, {0x6E, 189},
};

using Rows = X11KeyRemap::ModifierRows;

// The root window property holding what the remaps changed.
constexpr char keptName[] = "_KETTLEWING_KEY_REMAPS";

// The atom is created if the server doesn't have it yet, so None means that the request failed.
// The length leaves out the terminating null.
xcb_atom_t keptAtom(xcb_connection_t* c)
{
    Freed<xcb_intern_atom_reply_t> r{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof keptName - 1, keptName), nullptr)};
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The root of the first screen, whichever screen the display string names, so that takeKept and
// keep use the same window.
xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

QJsonArray numbers(const std::vector<quint32>& values)
{
    QJsonArray out;
    for (quint32 v : values)
        out << qint64(v);
    return out;
}

// A value that is not an array gives an empty list, and an element that is not an integer becomes
// 0.
std::vector<quint32> numbersOf(const QJsonValue& value)
{
    std::vector<quint32> out;
    for (const QJsonValue& v : value.toArray())
        out.push_back(quint32(v.toInteger()));
    return out;
}

QJsonArray rowsJson(const Rows& rows)
{
    QJsonArray out;
    for (const auto& row : rows)
        out << numbers(std::vector<quint32>(row.begin(), row.end()));
    return out;
}

// Anything but eight rows is refused, which includes a missing value. Numbers that can't be a
// keycode, 0 or above 255, are dropped before the cast to 8 bits could turn them into another key.
std::optional<Rows> rowsOf(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (array.size() != 8) return std::nullopt;
    Rows rows;
    for (size_t m = 0; m < 8; ++m)
        for (quint32 k : numbersOf(array[qsizetype(m)]))
            if (k > 0 && k < 256) rows[m].insert(quint8(k));
    return rows;
}

// An empty list means the read failed; perKeycode then keeps the value the caller gave it.
std::vector<quint32> keysymsOf(xcb_connection_t* c, quint8 keycode, quint8& perKeycode)
{
    Freed<xcb_get_keyboard_mapping_reply_t> r{
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, keycode, 1), nullptr)};
    if (!r) return {};
    perKeycode = r->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.p);
    return std::vector<quint32>(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r.p));
}

std::optional<Rows> readModifierRows(xcb_connection_t* c)
{
    Freed<xcb_get_modifier_mapping_reply_t> r{
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr)};
    if (!r) return std::nullopt;
    Rows rows;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r.p);
    // The reply is one flat list of eight rows of equal width. With two keycodes per modifier, row
    // 3 is at 6 and 7. Unused places hold 0 and are skipped.
    for (int m = 0; m < 8; ++m)
        for (int i = 0; i < r->keycodes_per_modifier; ++i)
            if (const quint8 k = codes[m * r->keycodes_per_modifier + i]) rows[size_t(m)].insert(k);
    return rows;
}

// A modifier key that is held down makes the server answer Busy; it is let go soon.
bool setModifierRows(xcb_connection_t* c, const Rows& rows)
{
    // The request wants eight rows of equal width, so the longest row sets the width and shorter
    // ones are filled up with 0.
    size_t per = 1;
    for (const auto& row : rows)
        per = std::max(per, row.size());
    std::vector<quint8> codes(8 * per, 0);
    for (size_t m = 0; m < 8; ++m) {
        size_t i = 0;
        for (quint8 k : rows[m])
            codes[m * per + i++] = k;
    }
    // Only Busy is worth another try. With 20 attempts and 25 ms after each, a key that stays down
    // blocks the calling thread for about half a second before this gives up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        Freed<xcb_set_modifier_mapping_reply_t> r{xcb_set_modifier_mapping_reply(
            c, xcb_set_modifier_mapping(c, quint8(per), codes.data()), nullptr)};
        if (!r) return false;
        if (r->status == XCB_MAPPING_STATUS_SUCCESS) return true;
        if (r->status != XCB_MAPPING_STATUS_BUSY) return false;
        QThread::msleep(25);
    }
    return false;
}

bool setKeysyms(xcb_connection_t* c, quint8 keycode, quint8 perKeycode, const std::vector<quint32>& syms)
{
    // The request reads exactly perKeycode entries, so a shorter list is filled with 0 and a
    // longer one is cut.
    std::vector<xcb_keysym_t> padded(perKeycode, 0);
    std::copy_n(syms.begin(), std::min(syms.size(), padded.size()), padded.begin());
    // The check waits for the server's answer and gives null when there was no error.
    return !xcb_request_check(c,
                              xcb_change_keyboard_mapping_checked(c, 1, keycode, perKeycode, padded.data()));
}

} // namespace

X11KeyRemap::X11KeyRemap(const char* display) : m_display(display) {}

X11KeyRemap::~X11KeyRemap()
{
    if (m_connection) xcb_disconnect(m_connection);
}

// Caps Lock, usage 0x39, has input code 58 and so keycode 66. The largest code in the table, 189,
// gives 197, so the cast to 8 bits loses nothing.
std::optional<quint8> X11KeyRemap::xKeycode(quint64 usage)
{
    for (const auto& u : usageCodes)
        if (u.usage == usage) return quint8(u.evdev + 8);
    return std::nullopt;
}

bool X11KeyRemap::connectToServer()
{
    // A working connection is kept, and with it the record of changes; only a broken one is
    // replaced.
    if (m_connection && !xcb_connection_has_error(m_connection)) return true;
    if (m_connection) {
        delete m_notifier;
        m_notifier = nullptr;
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        // A new server holds none of our changes.
        m_changed.clear();
        m_modifierRows.reset();
    }
    xcb_connection_t* c = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    m_connection = c;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11KeyRemap::readEvents);
    return true;
}

QString X11KeyRemap::apply(const std::vector<Remap>& remaps)
{
    // Without a server an empty list still succeeds, since no key was asked to change.
    if (!connectToServer())
        return remaps.empty()
                   ? QString()
                   : QStringLiteral("Key remaps need an X11 session; this one can't change its keys.");
    m_applying = true;
    // The order matters. takeKept must come before restore so that changes left by an earlier
    // process are undone too, and restore before set because set records the keymap it finds as
    // the user's own.
    takeKept();
    QString error = restore();
    m_remaps = remaps;
    if (error.isEmpty()) error = set();
    // Also runs when set failed, because some keys may have changed before the failure and must
    // stay on record.
    keep();
    xcb_flush(m_connection);
    m_applying = false;
    // Replies may have queued events the socket will not announce again.
    QMetaObject::invokeMethod(this, &X11KeyRemap::readEvents, Qt::QueuedConnection);
    return error;
}

QString X11KeyRemap::restore()
{
    for (const auto& [keycode, change] : m_changed) {
        quint8 per = 0;
        const auto now = keysymsOf(m_connection, keycode, per);
        // Only where our value still holds: another client's later change stays.
        if (now == change.second.keysyms) setKeysyms(m_connection, keycode, per, change.first.keysyms);
    }
    m_changed.clear();
    if (m_modifierRows) {
        // The modifier map is compared and put back as a whole, so a change by another client in
        // one row leaves the whole map as it is now.
        const auto now = readModifierRows(m_connection);
        if (now && *now == m_modifierRows->second) setModifierRows(m_connection, m_modifierRows->first);
        m_modifierRows.reset();
    }
    return {};
}

void X11KeyRemap::takeKept()
{
    // keep writes the property from these same fields, so with a record in memory there is nothing
    // to learn from it.
    if (!m_changed.empty() || m_modifierRows) return;
    const xcb_atom_t atom = keptAtom(m_connection);
    if (atom == XCB_ATOM_NONE) return;
    Freed<xcb_get_property_reply_t> r{xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, rootOf(m_connection), atom, XCB_ATOM_STRING, 0, 1 << 16), nullptr)};
    if (!r || xcb_get_property_value_length(r.p) <= 0) return;
    const QByteArray json(static_cast<const char*>(xcb_get_property_value(r.p)),
                          xcb_get_property_value_length(r.p));
    // Text that doesn't parse gives an empty object, and then nothing is taken over.
    const QJsonObject kept = QJsonDocument::fromJson(json).object();
    for (const QJsonValue& key : kept.value(QLatin1String("keys")).toArray()) {
        const QJsonObject k = key.toObject();
        const qint64 code = k.value(QLatin1String("code")).toInteger();
        // Checked before the cast, as 264 would otherwise turn into keycode 8.
        if (code < 8 || code > 255) continue;
        m_changed[quint8(code)] = {Snapshot{numbersOf(k.value(QLatin1String("before")))},
                                   Snapshot{numbersOf(k.value(QLatin1String("after")))}};
    }
    const QJsonObject rows = kept.value(QLatin1String("modifiers")).toObject();
    const auto before = rowsOf(rows.value(QLatin1String("before")));
    const auto after = rowsOf(rows.value(QLatin1String("after")));
    // Half a record is useless: restore needs "after" to see whether our map still holds and
    // "before" to put back.
    if (before && after) m_modifierRows = std::pair{*before, *after};
}

void X11KeyRemap::keep()
{
    const xcb_atom_t atom = keptAtom(m_connection);
    if (atom == XCB_ATOM_NONE) return;
    const xcb_window_t root = rootOf(m_connection);
    // With nothing changed the property must go, or a later process would try to undo changes that
    // are already undone.
    if (m_changed.empty() && !m_modifierRows) {
        xcb_delete_property(m_connection, root, atom);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        return;
    }
    // takeKept reads these same names back; "modifiers" is left out when the modifier map wasn't
    // changed.
    QJsonArray keys;
    for (const auto& [keycode, change] : m_changed)
        keys << QJsonObject{{QStringLiteral("code"), int(keycode)},
                            {QStringLiteral("before"), numbers(change.first.keysyms)},
                            {QStringLiteral("after"), numbers(change.second.keysyms)}};
    QJsonObject kept{{QStringLiteral("keys"), keys}};
    if (m_modifierRows)
        kept.insert(QStringLiteral("modifiers"),
                    QJsonObject{{QStringLiteral("before"), rowsJson(m_modifierRows->first)},
                                {QStringLiteral("after"), rowsJson(m_modifierRows->second)}});
    const QByteArray json = QJsonDocument(kept).toJson(QJsonDocument::Compact);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_STRING, 8,
                        quint32(json.size()), json.constData());
    // A round trip: the server has stored it before this returns, so a process that starts next
    // (after a kill, say) reads what was kept, not an older state another client's request
    // overtook.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

QString X11KeyRemap::set()
{
    if (m_remaps.empty()) return {};
    struct Planned {
        quint8 source;
        quint8 destination;
    };
    std::vector<Planned> plan;
    // All usages are resolved before the first request that changes something, so an unknown one
    // leaves the keymap untouched.
    for (const Remap& r : m_remaps) {
        const auto source = xKeycode(r.from);
        const auto destination = xKeycode(r.to);
        if (!source || !destination)
            return QStringLiteral("This keyboard has no key with the usage 0x%1.")
                .arg(QString::number(source ? r.to : r.from, 16).toUpper());
        plan.push_back({*source, *destination});
    }
    const auto rows = readModifierRows(m_connection);
    if (!rows) return QStringLiteral("The X server didn't give its modifier keys.");

    // Every destination is read before any key changes, so two keys can swap.
    std::map<quint8, std::vector<quint32>> before;
    quint8 per = 0;
    for (const Planned& p : plan) {
        for (quint8 k : {p.source, p.destination})
            if (!before.count(k)) before[k] = keysymsOf(m_connection, k, per);
    }
    // Sources first leave their rows, then join those that held their destination. Membership is
    // looked up in the untouched rows, so a swap works here too. With Caps Lock (66) in the Lock
    // row and Left Control (37) in the Control row, remapping 66 to 37 moves 66 to Control and
    // leaves 37 where it is.
    Rows newRows = *rows;
    for (const Planned& p : plan)
        for (auto& row : newRows)
            row.erase(p.source);
    for (const Planned& p : plan)
        for (size_t m = 0; m < 8; ++m)
            if ((*rows)[m].count(p.destination)) newRows[m].insert(p.source);

    QString error;
    for (const Planned& p : plan) {
        const auto& target = before[p.destination];
        if (!setKeysyms(m_connection, p.source, per, target)) {
            error = QStringLiteral("The X server refused to change a key.");
            break;
        }
        // Recorded key by key, so that a refusal further on leaves the earlier changes known to
        // restore. A source listed twice keeps its first "before" and takes the last destination
        // as "after".
        if (!m_changed.count(p.source))
            m_changed[p.source] = {Snapshot{before[p.source]}, Snapshot{target}};
        else
            m_changed[p.source].second = Snapshot{target};
    }
    // Skipped when no row differs, as for two keys that are in no modifier row. If it fails, the
    // keysyms already set stay in place and on record.
    if (error.isEmpty() && newRows != *rows) {
        if (setModifierRows(m_connection, newRows))
            m_modifierRows = std::pair{*rows, newRows};
        else
            error = QStringLiteral("The X server didn't change the modifier keys; one may be held down.");
    }
    return error;
}

void X11KeyRemap::readEvents()
{
    if (!m_connection) return;
    bool mappingChanged = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection)) {
        if ((e->response_type & 0x7f) == XCB_MAPPING_NOTIFY) mappingChanged = true;
        std::free(e);
    }
    if (!mappingChanged || m_applying || m_remaps.empty()) return;
    // Our own requests raise MappingNotify as well, so the event alone proves nothing; the
    // comparison tells them from another client's change. Only the keys we changed are looked at,
    // but the modifier map counts as a whole, and a failed read of it counts as a difference.
    bool holds = true;
    for (const auto& [keycode, change] : m_changed) {
        quint8 per = 0;
        holds = holds && keysymsOf(m_connection, keycode, per) == change.second.keysyms;
    }
    if (holds && m_modifierRows) holds = readModifierRows(m_connection) == m_modifierRows->second;
    if (holds) return;
    // Another client replaced the keymap: what it set is the new "before".
    m_changed.clear();
    m_modifierRows.reset();
    m_applying = true;
    set();
    // The stored record has to follow, or a later process would bring back the keymap from before
    // the other client's change.
    keep();
    xcb_flush(m_connection);
    m_applying = false;
    ++m_reapplied;
    QMetaObject::invokeMethod(this, &X11KeyRemap::readEvents, Qt::QueuedConnection);
}
