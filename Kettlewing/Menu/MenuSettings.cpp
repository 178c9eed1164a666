/*
 * Builds two settings cards, one for the order of the menu's sections and one for the icon
 * colours. Their controls don't change the rows themselves: a click writes a new order to Caddow
 * or a new style to IconTheme, and the change signal runs the card's rebuild, which throws the
 * rows away and makes them from the stored value. Each rebuild therefore first moves the keyboard
 * focus off controls that are about to go or grey. Old widgets are deleted later, so for a while
 * they exist beside the new ones.
 */
#include "Kettlewing/Menu/MenuSettings.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Panel.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Menu/IconTheme.h"
#include "Kettlewing/Shell/Scenes.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Menu/MenuOrder.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QColor toColor(const QString& hex)
{
    // Text that is no colour gives brass. The brass constant itself is dereferenced unchecked, so
    // it has to stay a readable hex colour.
    const auto rgb = RGB8::fromHex(hex).value_or(*RGB8::fromHex(QString::fromLatin1(IconStyle::brass)));
    return QColor(rgb.r, rgb.g, rgb.b);
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* b = new WrapButton(text, parent);
    QFont f = b->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    b->setFont(f);
    return b;
}

// Empties a layout, nested layouts included. The widgets go by deleteLater because a rebuild can
// start from the click of a button in the very row being cleared, and that button is still
// handling its click.
void clear(QLayout* layout)
{
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget())
            w->deleteLater();
        else if (auto* l = item->layout())
            clear(l);
        // takeAt gives the item to the caller. For a nested layout the item is the layout itself,
        // so it has to be emptied before this.
        delete item;
    }
}

// A round colour dot that shows a ring while checked. The widget is 8 wider than the dot, which
// leaves 4 on each side for the ring.
class SwatchButton : public QAbstractButton {
public:
    SwatchButton(QColor color, int side, QWidget* parent)
        : QAbstractButton(parent), m_color(color), m_side(side)
    {
        setFixedSize(side + 8, side + 8);
        setCheckable(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF dot(4, 4, m_side, m_side);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(dot);
        if (isChecked()) {
            QColor ring = palette().color(QPalette::WindowText);
            ring.setAlphaF(0.9f);
            p.setPen(QPen(ring, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(dot.adjusted(-3 + 1, -3 + 1, 3 - 1, 3 - 1));
        }
    }

private:
    QColor m_color;
    int m_side;
};
} // namespace

// The row keeps no colour of its own: it reads the bound one to draw itself and hands a choice to
// `write`. The ring and the well are set here once, so whoever owns the row has to build it again
// after a change.
SwatchRow::SwatchRow(std::function<QString()> read, std::function<void(const QString&)> write, bool small,
                     QWidget* parent)
    : QWidget(parent), m_read(std::move(read)), m_write(std::move(write))
{
    // On as many lines as the width needs.
    auto* l = new FlowLayout(this, small ? 4 : 6, small ? 4 : 6);
    // The ring goes by text, not by colour: the bound hex is put in upper case and has to equal
    // the swatch's hex as listed. A colour that is not among the swatches rings none.
    const QString bound = m_read().toUpper();
    for (const auto& swatch : IconStyle::swatches()) {
        auto* b = new SwatchButton(toColor(swatch.hex), small ? 16 : 20, this);
        b->setToolTip(swatch.name);
        b->setChecked(bound == swatch.hex);
        // A click toggles a checkable button by itself, so clicking the ringed swatch takes its
        // ring off. The ring comes back because setStyle notifies even for an equal style, and the
        // card then builds a new row.
        connect(b, &QAbstractButton::clicked, this, [this, hex = swatch.hex] { m_write(hex); });
        l->addWidget(b);
        m_swatches << b;
    }
    auto* well = new QToolButton(this);
    well->setToolTip(QStringLiteral("Any colour"));
    const int side = small ? 16 : 20;
    QPixmap pm(side, side);
    pm.fill(RGB8::fromHex(m_read()) ? toColor(m_read()) : Theme::brass());
    well->setIcon(QIcon(pm));
    connect(well, &QToolButton::clicked, this, [this] {
        // The dialog starts from the colour bound at that moment, not from the one the row was
        // built with. Cancelling returns an invalid colour, and then nothing is written.
        const QColor chosen = QColorDialog::getColor(toColor(m_read()), this, QString());
        if (chosen.isValid()) pickColor(chosen);
    });
    l->addWidget(well);
    m_well = well;
}

bool SwatchRow::isRinged(int index) const
{
    // An index out of range counts as not ringed. The well for a free colour is not in the list.
    return index >= 0 && index < m_swatches.size() && m_swatches[index]->isChecked();
}

void SwatchRow::pickColor(const QColor& color)
{
    m_write(Theme::hex(color));
}

namespace {
// The panel opens from the tray icon, or as a window of its own where there is no tray.
QString whereText()
{
    // Without a Scenes the text for the tray icon is used.
    const Scenes* scenes = Scenes::current();
    if (scenes && scenes->hasNoTray())
        return QStringLiteral(
            "The order of the sections in the Kettlewing window (this desktop shows no tray "
            "icons), top to bottom. A section shows there when one of its tools is on.");
    return QStringLiteral("The order of the sections in the menu that opens from the tray icon, top to "
                          "bottom. A section shows in the menu when one of its tools is on.");
}
} // namespace

MenuOrderSettings::MenuOrderSettings(Caddow& caddow, QWidget* parent) : Card(parent), m_caddow(caddow)
{
    auto* top = new QWidget(this);
    auto* tl = new FormRow(top);
    tl->addWidget(Look::headline(QStringLiteral("Menu order"), top));
    auto* reset = smallButton(QStringLiteral("Back to the Standard Order"), top);
    // This only stores the order; the rows follow through groupOrderChanged.
    connect(reset, &QPushButton::clicked, this, [this] { m_caddow.setGroupOrder(MenuOrder::standard()); });
    tl->addWidget(reset);
    m_reset = reset;
    addWidget(top);
    // Not through addWidget: its left alignment would keep the wrapped text at its narrow hint.
    QLabel* where = Look::caption(whereText(), this);
    where->setObjectName(QStringLiteral("whereTheSectionsAre"));
    contentLayout()->addWidget(where);
    // A tray host may come or go while the settings are open.
    if (Scenes* scenes = Scenes::current())
        connect(scenes, &Scenes::trayChanged, where, [where] { where->setText(whereText()); });
    m_rows = new QWidget(this);
    auto* rl = new QVBoxLayout(m_rows);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(4);
    addWidget(m_rows);
    connect(&caddow, &Caddow::groupOrderChanged, this, &MenuOrderSettings::rebuild);
    // Comes last because rebuild uses m_reset and the layout of m_rows.
    rebuild();
}

void MenuOrderSettings::rebuild()
{
    const QStringList order = m_caddow.groupOrder();
    // The keys stay in this card while what holds them greys or is rebuilt: Qt would hand them
    // to the next control of the window, scrolling the page to it, or to none.
    const QWidget* focus = QApplication::focusWidget();
    QString focusSection;
    bool focusDown = false;
    // Focus anywhere else is left alone, so a change of order from another place doesn't pull the
    // keys into this card.
    const bool keepFocus = focus && (focus == m_reset || m_up.contains(focus) || m_down.contains(focus));
    if (keepFocus) {
        focusDown = m_down.contains(focus);
        // The arrow will be gone, so its section is remembered by name. For the reset button no
        // section is noted, and the keys stay on the card.
        if (focus != m_reset) focusSection = focus->property("kwSection").toString();
        setFocus(Qt::OtherFocusReason);
    }
    m_reset->setEnabled(!MenuOrder::isStandard(order));
    clear(m_rows->layout());
    // The old arrows are on their way to deletion, and the next rebuild compares the focus with
    // these lists, so they may hold current arrows only.
    m_up.clear();
    m_down.clear();
    for (int i = 0; i < order.size(); ++i) {
        const QString name = order[i];
        std::vector<const ToolInfo*> tools;
        bool available = false;
        for (const auto& row : Catalog::tools())
            if (row.group == name) {
                // These pointers are used after the loop, so Catalog::tools() has to return a list
                // that lasts, not a temporary. One available tool is enough to make the section
                // available.
                tools.push_back(&row);
                available = available || row.available;
            }
        // On a faint rounded background of its own; its arrows under it where its line is too long.
        auto* row = new ::Panel(6, 0.04, m_rows);
        auto* line = new FormRow(row);
        line->setContentsMargins(6, 3, 6, 3);
        line->setSpacing(8);
        line->setLeastWidth(FormRow::ownWidth);
        auto* l = new FlowLayout(nullptr, 8, 3);
        line->addLayout(l);
        auto* number = Look::label(QString::number(i + 1), Look::Font::caption, false, false, row);
        number->setFont(Look::digitsFont(Look::Font::caption));
        Theme::setTextColor(number, Look::tertiary(number));
        number->setFixedWidth(14);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->addWidget(number);
        auto* names = new QWidget(row);
        auto* nl = new QVBoxLayout(names);
        nl->setContentsMargins(0, 0, 0, 0);
        nl->setSpacing(0);
        nl->addWidget(new QLabel(name, names));
        // The step shown is that of the section's first tool in the catalogue, or 0 for a name in
        // the order that has no tools there.
        if (!available)
            nl->addWidget(Look::caption(
                QStringLiteral("Coming in step %1").arg(tools.empty() ? 0 : tools.front()->step), names));
        // A fixed width, like the number's, so the tiles start at the same place in each row
        // however long the name is.
        names->setFixedWidth(96);
        l->addWidget(names);
        auto* tiles = new QWidget(row);
        auto* til = new FlowLayout(tiles, 3, 3);
        for (const auto* info : tools) {
            auto* tile = new ToolTile(info->symbol, 18, !info->available, tiles);
            tile->setToolTip(info->name);
            til->addWidget(tile);
        }
        l->addWidget(tiles);
        auto* up = new QToolButton(row);
        up->setIcon(Symbols::icon(QStringLiteral("chevron.up")));
        up->setAutoRaise(true);
        // The ends of the list can't move further. With three sections, the first has its up arrow
        // greyed and the last its down arrow (2 + 1 < 3 is false); a single section has both
        // greyed.
        up->setEnabled(i > 0);
        up->setToolTip(QStringLiteral("Move ") + name + QStringLiteral(" up"));
        // The arrow keeps the section's name, not its position, and takes the order as it is at
        // the click.
        connect(up, &QToolButton::clicked, this,
                [this, name] { m_caddow.setGroupOrder(MenuOrder::move(name, -1, m_caddow.groupOrder())); });
        auto* down = new QToolButton(row);
        down->setIcon(Symbols::icon(QStringLiteral("chevron.down")));
        down->setAutoRaise(true);
        down->setEnabled(i + 1 < order.size());
        down->setToolTip(QStringLiteral("Move ") + name + QStringLiteral(" down"));
        connect(down, &QToolButton::clicked, this,
                [this, name] { m_caddow.setGroupOrder(MenuOrder::move(name, +1, m_caddow.groupOrder())); });
        auto* arrows = new QHBoxLayout;
        arrows->setSpacing(8);
        line->addLayout(arrows);
        arrows->addWidget(up);
        arrows->addWidget(down);
        m_rows->layout()->addWidget(row);
        // The next rebuild reads this to know which section's arrow held the keys.
        up->setProperty("kwSection", name);
        down->setProperty("kwSection", name);
        m_up << up;
        m_down << down;
        // A moved section's arrow takes the keys back once its row shows, the other arrow where
        // that one greyed at the end of the list.
        if (keepFocus && name == focusSection) {
            // For example, the second section moved up becomes the first: its up arrow is now
            // greyed, so the down arrow gets the keys and the keyboard stays with that section.
            QAbstractButton* again = focusDown ? down : up;
            if (!again->isEnabled()) again = focusDown ? up : down;
            // The button is the timer's context, so the call is dropped if another rebuild deletes
            // the button first.
            QTimer::singleShot(0, again, [again] {
                if (again->isEnabled() && again->isVisible()) again->setFocus(Qt::OtherFocusReason);
            });
        }
    }
}

IconColorSettings::IconColorSettings(IconTheme& theme, QWidget* parent) : Card(parent), m_theme(theme)
{
    auto* top = new QWidget(this);
    auto* tl = new FormRow(top);
    tl->addWidget(Look::headline(QStringLiteral("Icon colours"), top));
    auto* segments = new FlowLayout(nullptr, 0, 0);
    tl->addLayout(segments);
    m_modes = new QButtonGroup(this);
    m_modes->setExclusive(true);
    int id = 0;
    for (auto mode : IconStyle::allModes) {
        auto* b = new QToolButton(top);
        b->setText(IconStyle::title(mode));
        b->setCheckable(true);
        // The id is the mode's index in allModes. The click handler and rebuild both rely on this
        // to go between button and mode.
        m_modes->addButton(b, id++);
        segments->addWidget(b);
    }
    // idClicked comes from clicks, not from setChecked, so rebuild can check the right segment
    // without writing the style again.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int which) {
        // Changes a copy and hands it over whole, so the single colour and the section colours
        // survive a change of mode.
        IconStyle style = m_theme.style();
        style.mode = IconStyle::allModes[size_t(which)];
        m_theme.setStyle(style);
    });
    addWidget(top);
    m_body = new QWidget(this);
    auto* bl = new QVBoxLayout(m_body);
    bl->setContentsMargins(0, 0, 0, 0);
    addWidget(m_body);

    auto* resets = new QWidget(this);
    auto* rl = new FlowLayout(resets);
    auto* matched = smallButton(QStringLiteral("Back to the Matched Set"), resets);
    connect(matched, &QPushButton::clicked, this, [this] {
        IconStyle style = m_theme.style();
        // Drops the chosen section colours but keeps the mode; the swatch rows then read the
        // section defaults again.
        style.sections.clear();
        m_theme.setStyle(style);
    });
    auto* brass = smallButton(QStringLiteral("Back to Brass"), resets);
    // Resets the whole style, the mode included.
    connect(brass, &QPushButton::clicked, this, [this] { m_theme.setStyle(IconStyle()); });
    rl->addWidget(matched);
    rl->addWidget(brass);
    m_matchedSet = matched;
    m_brass = brass;
    addWidget(resets);

    connect(&theme, &IconTheme::styleChanged, this, &IconColorSettings::rebuild);
    rebuild();
}

QList<QAbstractButton*> IconColorSettings::modeButtons() const
{
    return m_modes->buttons();
}

QList<SwatchRow*> IconColorSettings::swatchRows() const
{
    QList<SwatchRow*> out;
    // Finds rows at any depth, since the section rows hold theirs inside another widget. Replaced
    // rows may still be children here until they are deleted.
    for (auto* r : m_body->findChildren<SwatchRow*>())
        if (!r->property("kw_stale").toBool()) out << r;
    return out;
}

void IconColorSettings::rebuild()
{
    // A reference to the theme's own style, not a copy, so nothing below may write the theme while
    // it is in use.
    const IconStyle& style = m_theme.style();
    // A reset button that goes, or a swatch rebuilt, hands the keys to the chosen mode's segment
    // in this card rather than to the next control of the window (scrolling the page to it).
    const QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == m_brass || focus == m_matchedSet || m_body->isAncestorOf(focus)))
        for (int i = 0; i < int(IconStyle::allModes.size()); ++i)
            if (IconStyle::allModes[size_t(i)] == style.mode)
                m_modes->button(i)->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < int(IconStyle::allModes.size()); ++i)
        m_modes->button(i)->setChecked(IconStyle::allModes[size_t(i)] == style.mode);
    // Old rows are deleted later; mark them so they are not counted meanwhile.
    for (auto* r : m_body->findChildren<SwatchRow*>())
        r->setProperty("kw_stale", true);
    // The marking has to come before this point's new rows, or they would be marked as stale too.
    clear(m_body->layout());
    auto* body = m_body->layout();
    // The sections and their tiles show in each mode, as a preview of the colours; the mode
    // decides what is added to them.
    for (const auto& group : Catalog::groups()) {
        // The section's name and tiles, and its swatches beside them or, where the card is too
        // narrow for both on one line, under them.
        auto* row = new QWidget(m_body);
        auto* line = new FormRow(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(12);
        line->setLeastWidth(FormRow::ownWidth);
        auto* l = new FlowLayout(nullptr, 6, 6);
        line->addLayout(l);
        auto* label = Look::caption(group, row);
        label->setWordWrap(false);
        label->setFixedWidth(76);
        // Swatches under the tiles, not under the name.
        line->setStackedIndent(76 + 6);
        l->addWidget(label);
        for (const auto& info : Catalog::tools())
            if (info.group == group) {
                auto* tile = new ToolTile(info.symbol, 24, false, row);
                tile->setToolTip(info.name);
                l->addWidget(tile);
            }
        if (style.mode == IconStyle::Mode::sections) {
            line->addWidget(new SwatchRow(
                [this, group] {
                    // The user's choice for the section comes first, then the section's default,
                    // then brass. The group is captured by copy because this also runs later, when
                    // the colour dialog opens.
                    const auto& s = m_theme.style();
                    if (auto it = s.sections.find(group); it != s.sections.end()) return it->second;
                    if (auto it = IconStyle::sectionDefaults().find(group);
                        it != IconStyle::sectionDefaults().end())
                        return it->second;
                    return QString::fromLatin1(IconStyle::brass);
                },
                [this, group](const QString& hex) {
                    IconStyle s = m_theme.style();
                    // Stored even when it equals the section's default, so any pick here makes
                    // `sections` non-empty and brings up the button for the matched set.
                    s.sections[group] = hex;
                    m_theme.setStyle(s);
                },
                true, row));
        }
        body->addWidget(row);
    }
    if (style.mode == IconStyle::Mode::single) {
        // One larger row for all tools, under the sections.
        body->addWidget(new SwatchRow([this] { return m_theme.style().single; },
                                      [this](const QString& hex) {
                                          IconStyle s = m_theme.style();
                                          s.single = hex;
                                          m_theme.setStyle(s);
                                      },
                                      false, m_body));
    } else if (style.mode == IconStyle::Mode::rainbow) {
        body->addWidget(
            Look::caption(QStringLiteral("Every tool its own colour, evenly round the colour wheel. A tool "
                                         "keeps its colour as new ones arrive."),
                          m_body));
    }
    // In the other modes the button hides but the chosen section colours stay stored, so they are
    // back when the mode is. Both buttons are hidden only now, after the focus has been moved off
    // them.
    m_matchedSet->setVisible(style.mode == IconStyle::Mode::sections && !style.sections.empty());
    m_brass->setVisible(!(style == IconStyle()));
}
