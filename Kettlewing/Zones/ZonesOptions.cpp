/*
 * Builds the page of zone settings from three cards: how to snap a window, the layout of each
 * display, and an editor for one layout. The settings themselves stay in Zones: an edit changes a
 * copy of its list or map and hands the whole back, and the change signals of Zones then run
 * refresh() or rebuildDisplays() to show the result. The page itself remembers which layout is
 * being edited, by name, and which zone is selected. While refresh() fills the controls, m_filling
 * keeps their signals from being taken for the user's edits.
 */
#include "Kettlewing/Zones/ZonesOptions.h"

#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/ElidingComboBox.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Zones/ZoneEditor.h"
#include "Kettlewing/Zones/Zones.h"
#include "KettlewingKit/Windows/ScreenSpace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {
// The label shown and the value stored for each drag key. The first pair is also what the box
// falls back to when the stored value matches none.
const std::pair<const char*, const char*> dragKeys[] = {
    {"Shift ⇧", "shift"}, {"Alt ⌥", "option"}, {"Control ⌃", "control"}, {"Super ⌘", "command"}};

// A stored gap may hold a fraction the box doesn't show: a step moves the stored gap itself, so
// 7.5 steps to 9.5, not to the 9 after the 7 shown.
class ZoneGapStepper : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // Both must be set for a step to go through them; otherwise the box steps as a plain QSpinBox.
    std::function<double()> stored;
    std::function<void(double)> store;

    void stepBy(int steps) override
    {
        if (!stored || !store) return QSpinBox::stepBy(steps);
        // Clamped to the box's own range: from 7.5, four steps of 2 down would give -0.5, so 0 is
        // stored.
        store(std::clamp(stored() + double(steps) * singleStep(), double(minimum()), double(maximum())));
    }

protected:
    // Judged by the stored gap, since the number shown can already sit at the end of the range: a
    // gap of 0.5 shows as 0, and the base class would then refuse the step down that is still
    // possible.
    StepEnabled stepEnabled() const override
    {
        if (!stored) return QSpinBox::stepEnabled();
        const double gap = stored();
        StepEnabled can = StepNone;
        if (gap < maximum()) can |= StepUpEnabled;
        if (gap > minimum()) can |= StepDownEnabled;
        return can;
    }
};
} // namespace

ZonesOptions::ZonesOptions(Zones& zones, QWidget* parent) : QWidget(parent), m_zones(zones)
{
    // With no layouts stored, this name matches nothing in the list, so editedIndex() gives -1 and
    // refresh() hides the edit area.
    m_editing = zones.layouts().empty() ? QStringLiteral("Halves") : zones.layouts().front().name;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);

    auto* how = new Card(this);
    how->addWidget(Look::headline(QStringLiteral("How to use it"), how));
    m_howTo = new QLabel(howTo(zones.modifier()), how);
    m_howTo->setWordWrap(true);
    // Wider than its own hint: a card left-aligns what doesn't stretch, and the wrapped text
    // would then be cut to the height of the card's width.
    QSizePolicy wide = m_howTo->sizePolicy();
    wide.setHorizontalPolicy(QSizePolicy::Expanding);
    m_howTo->setSizePolicy(wide);
    how->addWidget(m_howTo);
    auto* keyForm = new QWidget(how);
    auto* kf = new FormRow(keyForm);
    m_modifier = new QComboBox(keyForm);
    for (const auto& [text, value] : dragKeys)
        m_modifier->addItem(QString::fromUtf8(text), QString::fromLatin1(value));
    kf->addWidget(Look::wrapped(QStringLiteral("Hold while dragging"), keyForm));
    kf->addWidget(m_modifier);
    how->addWidget(keyForm);
    // The window manager moves the window, not the app: where the key chosen moves nothing, the
    // page says which key does.
    m_keyNote = new QLabel(how);
    m_keyNote->setWordWrap(true);
    m_keyNote->setSizePolicy(wide);
    how->addWidget(m_keyNote);
    m_floatingNote = new QLabel(zones.floatingNote(), how);
    m_floatingNote->setWordWrap(true);
    m_floatingNote->setSizePolicy(wide);
    m_floatingNote->setVisible(!m_floatingNote->text().isEmpty());
    how->addWidget(m_floatingNote);
    m_numberKeys = new WrapCheckBox(QStringLiteral("⌃⌥⌘ and 1 to 9 put the front window in a zone"), how);
    how->addWidget(m_numberKeys);
    outer->addWidget(how);

    auto* each = new Card(this);
    each->addWidget(Look::headline(QStringLiteral("Each display's layout"), each));
    auto* displays = new QWidget(each);
    m_displays = new QVBoxLayout(displays);
    m_displays->setContentsMargins(0, 0, 0, 0);
    each->addWidget(displays);
    outer->addWidget(each);

    auto* edit = new Card(this);
    auto* head = new QWidget(edit);
    auto* hl = new FormRow(head);
    hl->addWidget(Look::headline(QStringLiteral("Edit a layout"), head));
    auto* choose = new FlowLayout;
    hl->addLayout(choose);
    m_picker = new ElidingComboBox(head);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    choose->addWidget(m_picker);
    auto* copyButton = new WrapButton(QStringLiteral("Copy as New"), head);
    choose->addWidget(copyButton);
    edit->addWidget(head);

    m_editArea = new QWidget(edit);
    auto* el = new QVBoxLayout(m_editArea);
    el->setContentsMargins(0, 0, 0, 0);
    el->setSpacing(Card::spacing);
    m_editor = new ZoneEditor(zones, m_editArea);
    el->addWidget(m_editor);
    auto* controls = new QWidget(m_editArea);
    // The zone's buttons on as many lines as they need, the gap at the row's end or under them.
    auto* cl = new FormRow(controls);
    auto* splits = new FlowLayout;
    cl->addLayout(splits);
    m_splitColumn = new WrapButton(QStringLiteral("Split Side by Side"), controls);
    m_splitRow = new WrapButton(QStringLiteral("Split Top and Bottom"), controls);
    m_remove = new WrapButton(QStringLiteral("Remove Zone"), controls);
    splits->addWidget(m_splitColumn);
    splits->addWidget(m_splitRow);
    splits->addWidget(m_remove);
    auto* gap = new ZoneGapStepper(controls);
    // Looked up at each call, so a step starts from the layout edited now, not the one edited when
    // the page was built. Without such a layout the gap counts as 0 and setGap() stores nothing.
    gap->stored = [this] {
        const int i = editedIndex();
        return i < 0 ? 0.0 : m_zones.layouts()[size_t(i)].gap;
    };
    gap->store = [this](double v) { setGap(v); };
    m_gap = gap;
    m_gap->setRange(0, int(ZoneLayout::maxGap));
    m_gap->setSingleStep(2);
    m_gap->setPrefix(QStringLiteral("Gap "));
    m_gap->setSuffix(QStringLiteral(" pt"));
    cl->addWidget(m_gap);
    el->addWidget(controls);
    el->addWidget(Look::caption(
        QStringLiteral("Click a zone to choose it; drag the lines between zones to resize them."),
        m_editArea));
    edit->addWidget(m_editArea);
    outer->addWidget(edit);
    outer->addStretch(1);

    // activated fires for the user's picks and not for setCurrentIndex, so refresh() can fill this
    // box and the layout picker without writing anything back. The check box and the gap below
    // also signal when set from code, hence their m_filling tests.
    connect(m_modifier, &QComboBox::activated, this,
            [this](int i) { m_zones.setModifier(m_modifier->itemData(i).toString()); });
    connect(m_numberKeys, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling && on != m_zones.numberKeys()) m_zones.setNumberKeys(on);
    });
    connect(m_picker, &QComboBox::activated, this, [this](int i) { setEditing(m_picker->itemText(i)); });
    connect(copyButton, &QPushButton::clicked, this, &ZonesOptions::copy);
    connect(m_splitColumn, &QPushButton::clicked, this, &ZonesOptions::splitSideBySide);
    connect(m_splitRow, &QPushButton::clicked, this, &ZonesOptions::splitTopAndBottom);
    connect(m_remove, &QPushButton::clicked, this, &ZonesOptions::removeZone);
    connect(m_gap, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_filling) setGap(v);
    });
    connect(m_editor, &ZoneEditor::selectedChanged, this,
            [this](std::optional<int> zone) { setSelected(zone); });

    // Layout names appear both in the edit picker and in the picker of each display, so a change
    // to the list has to renew both.
    connect(&zones, &Zones::layoutsChanged, this, [this] {
        refresh();
        rebuildDisplays();
    });
    connect(&zones, &Zones::byScreenChanged, this, &ZonesOptions::rebuildDisplays);
    connect(&zones, &Zones::modifierChanged, this, &ZonesOptions::refresh);
    connect(&zones, &Zones::numberKeysChanged, this, &ZonesOptions::refresh);
    refresh();
    rebuildDisplays();
}

QString ZonesOptions::howTo(const QString& modifier)
{
    return QStringLiteral(
               "Drag a window by its title bar while holding %1. The zones appear; let go over one and the "
               "window fills it. Or press ⌃⌥⌘ and a number to put the front window in that zone; ⌃⌥⌘0 "
               "puts it back. Dragging a snapped window out returns it to its "
               "own size. Zones are numbered left to right, then down.")
        .arg(Zones::keyName(modifier));
}

// Counts up from 2 to the first free name: with "Halves" and "Halves 2" taken, a copy of "Halves"
// becomes "Halves 3". A number already in the source stays, so "Halves 2" is copied as "Halves 2
// 2".
QString ZonesOptions::copyName(const QString& source, const QStringList& taken)
{
    for (int n = 2;; ++n) {
        const QString candidate = source + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate)) return candidate;
    }
}

// Found by name at each use, so the edited layout is still the right one after the list changes
// order or length. The first match counts; -1 means that no layout has the name, and callers must
// check for it before indexing.
int ZonesOptions::editedIndex() const
{
    const auto& all = m_zones.layouts();
    for (int i = 0; i < int(all.size()); ++i)
        if (all[size_t(i)].name == m_editing) return i;
    return -1;
}

void ZonesOptions::setEditing(const QString& name)
{
    m_editing = name;
    refresh();
}

void ZonesOptions::setSelected(std::optional<int> zone)
{
    m_selected = zone;
    refresh();
}

std::optional<std::pair<int, int>> ZonesOptions::pos() const
{
    const int i = editedIndex();
    if (!m_selected || i < 0) return std::nullopt;
    return m_zones.layouts()[size_t(i)].position(*m_selected);
}

// Runs f on the edited layout within a copy of the list and stores the whole list. When f leaves
// the layout equal to what it was, nothing is stored, so a split or gap that changes nothing
// causes no write.
template <typename F> void ZonesOptions::change(F f)
{
    const int i = editedIndex();
    if (i < 0) return;
    auto all = m_zones.layouts();
    const ZoneLayout before = all[size_t(i)];
    f(all[size_t(i)]);
    if (all[size_t(i)] == before) return;
    m_zones.setLayouts(std::move(all));
}

void ZonesOptions::copy()
{
    const int i = editedIndex();
    if (i < 0) return;
    auto all = m_zones.layouts();
    QStringList taken;
    for (const auto& l : all)
        taken << l.name;
    ZoneLayout copy = all[size_t(i)];
    copy.name = copyName(copy.name, taken);
    // Set before the list is stored, so a refresh set off by layoutsChanged already looks for the
    // copy and the page moves on to editing it.
    m_editing = copy.name;
    all.push_back(copy);
    m_zones.setLayouts(std::move(all));
    refresh();
}

void ZonesOptions::splitSideBySide()
{
    const auto p = pos();
    if (!p) return;
    change([&](ZoneLayout& l) { l.splitColumn(p->first); });
}

void ZonesOptions::splitTopAndBottom()
{
    const auto p = pos();
    if (!p) return;
    change([&](ZoneLayout& l) { l.splitRow(p->first, p->second); });
}

void ZonesOptions::removeZone()
{
    const auto p = pos();
    if (!p) return;
    change([&](ZoneLayout& l) { l.remove(p->first, p->second); });
    // The zones left may be numbered anew, so the old number could now mean another zone. The
    // refresh after it turns off the split and remove buttons until a zone is chosen again.
    m_selected.reset();
    refresh();
}

void ZonesOptions::setGap(double gap)
{
    change([&](ZoneLayout& l) { l.gap = std::clamp(gap, 0.0, ZoneLayout::maxGap); });
}

void ZonesOptions::refresh()
{
    m_filling = true;
    m_howTo->setText(howTo(m_zones.modifier()));
    // Asked of the window manager when the key changes, not at every layout edit.
    if (m_notedFor != m_zones.modifier()) {
        m_notedFor = m_zones.modifier();
        const QString note = m_zones.dragKeyNote();
        m_keyNote->setText(note);
        m_keyNote->setVisible(!note.isEmpty());
    }
    // A stored key that isn't in the box shows as the first entry, Shift, but the stored value is
    // left as it is.
    const int modifierIndex = m_modifier->findData(m_zones.modifier());
    m_modifier->setCurrentIndex(modifierIndex >= 0 ? modifierIndex : 0);
    m_numberKeys->setChecked(m_zones.numberKeys());

    m_picker->clear();
    for (const auto& l : m_zones.layouts())
        m_picker->addItem(l.name);
    const int i = editedIndex();
    m_picker->setCurrentIndex(i);
    m_editArea->setVisible(i >= 0);
    m_editor->setLayoutIndex(i);
    m_editor->setSelected(m_selected);
    // The main display's area as the zones fill it, bars left out.
    const QList<ZoneDisplay> displays = m_zones.displays();
    const QRectF visible = displays.isEmpty() ? QRectF() : m_zones.area(displays.front());
    // Width over height: an area of 1920 by 1040 gives about 1.85. The fixed 1.6 serves when there
    // is no display or its area has no height, which would otherwise mean dividing by zero.
    m_editor->setAspect(visible.height() > 0 ? visible.width() / visible.height() : 1.6);

    const auto p = pos();
    m_splitColumn->setEnabled(bool(p));
    m_splitRow->setEnabled(bool(p));
    bool several = false;
    // Just the number of zones matters here, so any plain rectangle would do. With a single zone
    // Remove stays off, which keeps a layout from losing its last one.
    if (i >= 0) several = m_zones.layouts()[size_t(i)].zones(QRectF(0, 0, 100, 100)).size() >= 2;
    m_remove->setEnabled(bool(p) && several);
    // A gap of 7.5 shows as 7. If the box held another number before, setValue signals 7, and
    // without m_filling that would overwrite the stored 7.5.
    if (i >= 0) m_gap->setValue(int(std::trunc(m_zones.layouts()[size_t(i)].gap)));
    m_filling = false;
}

void ZonesOptions::rebuildDisplays()
{
    // This can run while a picker in one of these rows is still emitting activated, through
    // setByScreen() and byScreenChanged. deleteLater lets that signal finish before its sender
    // goes. The layout items are no widgets and belong to the caller after takeAt, so they are
    // deleted at once.
    while (auto* item = m_displays->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_displayPickers.clear();
    for (const ZoneDisplay& display : m_zones.displays()) {
        auto* row = new QWidget(this);
        auto* rl = new FormRow(row);
        auto* picker = new ElidingComboBox(row);
        for (const auto& l : m_zones.layouts())
            picker->addItem(l.name);
        picker->setCurrentIndex(picker->findText(m_zones.layout(display.name).name));
        const QString name = display.name;
        connect(picker, &QComboBox::activated, this, [this, picker, name](int index) {
            auto map = m_zones.byScreen();
            map.insert(name, picker->itemText(index));
            m_zones.setByScreen(map);
        });
        QLabel* title = Look::wrapped(display.name, row);
        // Keeps a display name that looks like markup from being rendered as rich text.
        title->setTextFormat(Qt::PlainText);
        rl->addWidget(title);
        rl->addWidget(picker);
        m_displays->addWidget(row);
        m_displayPickers << picker;
    }
}

void ZonesOptions::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Displays come and go; the page lists those connected now.
    rebuildDisplays();
}
