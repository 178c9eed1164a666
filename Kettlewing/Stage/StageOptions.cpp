/*
 * Builds the Stage's options as a column of cards and keeps them in step with the StageController
 * and its stamp library. A control copies the controller's layout or pointer, changes one field
 * and hands the whole value back; the controller's change signal then runs a sync method that
 * refills the controls. While refilling, the sync methods block signals that would write the
 * values straight back. Palette and stamp rows are deleted and made anew by their sync, so their
 * buttons act through queued calls that run after the click has returned.
 */
#include "Kettlewing/Stage/StageOptions.h"

#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/ElidingComboBox.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/SegmentedPicker.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageDraw.h"
#include "Kettlewing/Stage/StagePopovers.h"
#include "Kettlewing/Stage/StampLibrary.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

using Font = Look::Font;

namespace {
// The palette's sizes in the order the picker shows them.
constexpr std::array<PaletteLayout::Size, 3> paletteSizes{
    PaletteLayout::Size::small, PaletteLayout::Size::medium, PaletteLayout::Size::large};

// A width above 0 is fixed, so the slider beside the label keeps its length while the number
// changes; 0 leaves the label free.
QLabel* mono(const QString& text, int width, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (width > 0) l->setFixedWidth(width);
    return l;
}

// A colour well: shows a colour, opens the colour dialog (no opacity) and hands back the
// colour picked.
class ColourWell : public QAbstractButton {
public:
    // Keeps functions instead of a colour: each paint and each opening of the dialog asks for the
    // current one. The owner therefore has nothing to set after a change and only calls
    // `update()`.
    ColourWell(const QString& name, std::function<StageColor()> color,
               std::function<void(const StageColor&)> picked, QWidget* parent)
        : QAbstractButton(parent), m_color(std::move(color)), m_picked(std::move(picked))
    {
        setFixedSize(44, 24);
        setAccessibleName(name);
        setToolTip(name);
        connect(this, &QAbstractButton::clicked, this, [this, name] {
            // `open()` returns at once, so the dialog lives on the heap, belongs to the well and
            // deletes itself on closing. `colorSelected` comes when the user accepts, so
            // cancelling leaves the colour as it was.
            auto* dialog = new QColorDialog(StageDraw::color(m_color()), this);
            dialog->setWindowTitle(name);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setOption(QColorDialog::ShowAlphaChannel, false);
            connect(dialog, &QColorDialog::colorSelected, this,
                    [this](const QColor& c) { m_picked(StageController::pickedColor(c)); });
            dialog->open();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn a pixel inside the widget so the outline isn't cut off. The 44 × 24 well has a
        // frame of 42 × 22 and a colour field of 34 × 14 within it.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(palette().color(QPalette::Mid), 1));
        p.setBrush(palette().color(QPalette::Button));
        p.drawRoundedRect(box, 5, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(StageDraw::color(m_color()));
        p.drawRoundedRect(box.adjusted(4, 4, -4, -4), 3, 3);
    }

private:
    std::function<StageColor()> m_color;
    std::function<void(const StageColor&)> m_picked;
};

// Goes through the bytes Qt uses for file names, so the path names the same file that the dialog
// returned, characters outside ASCII included.
std::filesystem::path toPath(const QString& local)
{
    const QByteArray bytes = QFile::encodeName(local);
    return std::filesystem::path(std::string(bytes.constData(), size_t(bytes.size())));
}

QString capitalised(QString s)
{
    // An empty text has no first character to change and comes back as it is.
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}
} // namespace

// Text for the reader alone: nothing here parses it, so a change to what a pack may hold has to be
// written here by hand.
QString StageOptions::packFormatHelp()
{
    return QStringLiteral(
        "A stamp pack is a folder named <Name>.stagestamps with stamps.json and the pictures:\n"
        "\n"
        "{\n"
        "  \"format\": \"stage-stamps\",\n"
        "  \"version\": 1,\n"
        "  \"name\": \"Science\",\n"
        "  \"author\": \"A. Teacher\",\n"
        "  \"stamps\": [\n"
        "    { \"id\": \"beaker\", \"name\": \"Beaker\", \"file\": \"beaker.svg\", \"size\": 96, \"tint\": "
        "true }\n"
        "  ]\n"
        "}\n"
        "\n"
        "id: lowercase letters, digits and hyphens, unique in the pack.\n"
        "file: a PNG, SVG or PDF beside stamps.json, by name only.\n"
        "size: 16 to 512 points, the size it's first placed at (optional).\n"
        "tint: true for a one-colour picture Stage may recolour (optional).\n"
        "Other keys are ignored, so later versions can add to it.");
}

// The stage is kept by reference and has to outlive this widget. The keys card has to be added
// last, because `insertCards` counts back from the end of the column.
StageOptions::StageOptions(StageController& stage, QWidget* parent) : QWidget(parent), m_stage(stage)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(howToCard());
    column->addWidget(paletteCard());
    column->addWidget(pointerCard());
    column->addWidget(stampsCard());
    // The guests' and the phone remote's cards go here (insertCards).
    column->addWidget(keysCard());
}

// Puts the cards above the keys card in the order given. With the five cards of the constructor,
// `at` starts at 4: the first new card lands there, the second at 5, and the keys card moves down
// to 6. A second call adds its cards below those of the first.
void StageOptions::insertCards(const QList<QWidget*>& cards)
{
    // The cast holds because the constructor gave this widget a QVBoxLayout; another kind of
    // layout there would break it.
    auto* column = static_cast<QVBoxLayout*>(layout());
    int at = column->count() - 1;
    for (QWidget* card : cards) {
        card->setParent(this);
        column->insertWidget(at++, card);
    }
}

// How to use it

Card* StageOptions::howToCard()
{
    auto* card = new Card(this);
    card->addWidget(Look::headline(QStringLiteral("How to use it"), card));
    card->addWidget(Look::label(
        QStringLiteral(
            "Press ⌃⌥⌘S, or choose Open Stage in the menu. A clear layer covers every display and the "
            "palette appears at the left. Draw, point and stamp over anything. ⌃⌥⌘D or Esc lets clicks "
            "through to your apps, so you can scroll or move a window, and the marks stay; ⌃⌥⌘D again "
            "draws. Turn on Pin and new marks stick to the window under them and move with it. Closing "
            "Stage takes the marks away. Stage needs no permission to draw; nothing runs until you open "
            "it."),
        Font::callout, false, true, card));
    m_open = new QPushButton(QStringLiteral("Open Stage"), card);
    connect(m_open, &QPushButton::clicked, &m_stage, [this] { m_stage.open(); });
    auto* row = new QHBoxLayout;
    row->addWidget(m_open);
    row->addStretch();
    card->contentLayout()->addLayout(row);
    // The button follows the signal and not its own click, so it's right too when the Stage is
    // opened or closed from elsewhere. The call after it sets the state for a Stage that's already
    // open.
    connect(&m_stage, &StageController::openChanged, this, &StageOptions::syncOpen);
    syncOpen();
    return card;
}

void StageOptions::syncOpen()
{
    m_open->setEnabled(!m_stage.isOpen());
}

// Palette

Card* StageOptions::paletteCard()
{
    auto* card = new Card(this);
    auto* top = new FormRow;
    top->addWidget(Look::headline(QStringLiteral("Palette"), card));
    m_reset = new WrapButton(QStringLiteral("Back to the Standard Palette"), card);
    // Replaces the whole layout: size, direction, edge colour, and the buttons' order and
    // visibility. The controls aren't touched here; `layoutChanged` brings them along.
    connect(m_reset, &QPushButton::clicked, this, [this] { m_stage.setLayout(PaletteLayout::standard()); });
    top->addWidget(m_reset);
    card->contentLayout()->addLayout(top);

    // On as many lines as the card needs, each label with what it names.
    auto* controls = new FlowLayout(nullptr, 16, 6);
    auto* sizePair = new QHBoxLayout;
    controls->addLayout(sizePair);
    sizePair->addWidget(new QLabel(QStringLiteral("Size"), card));
    QStringList sizeTitles;
    // The titles are made from the same array that turns an index back into a size, so picker and
    // sizes can't fall out of order.
    for (PaletteLayout::Size s : paletteSizes)
        sizeTitles << capitalised(PaletteLayout::rawValue(s));
    m_size = new SegmentedPicker(sizeTitles, card);
    m_size->setAccessibleName(QStringLiteral("Size"));
    m_size->setPreferredWidth(260);
    connect(m_size, &SegmentedPicker::picked, this, [this](int index) {
        // Works on a copy of the current layout, so the other settings go back unchanged. The
        // handlers for direction and edge colour do the same.
        PaletteLayout layout = m_stage.layout();
        layout.size = paletteSizes[size_t(index)];
        m_stage.setLayout(layout);
    });
    sizePair->addWidget(m_size);
    m_vertical = new QCheckBox(QStringLiteral("Vertical"), card);
    connect(m_vertical, &QCheckBox::toggled, this, [this](bool on) {
        PaletteLayout layout = m_stage.layout();
        layout.vertical = on;
        m_stage.setLayout(layout);
    });
    controls->addWidget(m_vertical);
    auto* tintPair = new QHBoxLayout;
    controls->addLayout(tintPair);
    tintPair->addWidget(new QLabel(QStringLiteral("Edge colour"), card));
    // The first function is read at each paint and each opening of the dialog, the second takes
    // the colour the user accepted.
    m_tint = new ColourWell(
        QStringLiteral("Edge colour"), [this] { return m_stage.layout().tint; },
        [this](const StageColor& c) {
            PaletteLayout layout = m_stage.layout();
            layout.tint = c;
            m_stage.setLayout(layout);
        },
        card);
    tintPair->addWidget(m_tint);
    card->contentLayout()->addLayout(controls);

    card->addWidget(Look::caption(
        QStringLiteral(
            "The buttons, top to bottom (or left to right). Untick one to hide it; Close always stays."),
        card));
    // The rows have a widget and a layout of their own, so `rebuildRows` can empty that layout
    // without touching the rest of the card.
    auto* rows = new QWidget(card);
    m_rowsBox = new QVBoxLayout(rows);
    m_rowsBox->setContentsMargins(0, 0, 0, 0);
    m_rowsBox->setSpacing(3);
    card->addWidget(rows);
    card->addWidget(Look::caption(
        QStringLiteral("Right-click the palette for its size and direction. Drag it by its edge "
                       "to move it; it opens there next time."),
        card));
    connect(&m_stage, &StageController::layoutChanged, this, &StageOptions::syncPalette);
    // The first filling. It uses the reset button, the picker, the checkbox, the colour well and
    // the rows' box, so it has to come after all of them are made.
    syncPalette();
    return card;
}

// Runs at each layout change, those made from this card included, and takes everything from the
// controller. The reset button is off while there's nothing to reset.
void StageOptions::syncPalette()
{
    const PaletteLayout& layout = m_stage.layout();
    m_reset->setEnabled(layout != PaletteLayout::standard());
    {
        // Ticking the checkbox from code emits `toggled` just as a click does, and the handler
        // would set the layout again in the middle of this refresh. The blockers end with the
        // braces.
        const QSignalBlocker a(m_size);
        const QSignalBlocker b(m_vertical);
        // The size's position in the array is the picker's index: medium gives 1.
        m_size->setCurrent(
            int(std::find(paletteSizes.begin(), paletteSizes.end(), layout.size) - paletteSizes.begin()));
        m_vertical->setChecked(layout.vertical);
    }
    // The well holds no colour of its own, so a repaint is enough to show the new one.
    m_tint->update();
    rebuildRows();
}

// Throws the rows away and makes them anew in the layout's order, which saves moving single rows
// about. The old widgets are deleted at once, not later, which is why the handlers below mustn't
// change the layout directly.
void StageOptions::rebuildRows()
{
    const PaletteLayout& layout = m_stage.layout();
    // `takeAt` hands over the layout item but not its widget, so both are deleted here.
    while (QLayoutItem* item = m_rowsBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These entries point to the widgets just deleted.
    m_rows.clear();
    const int n = int(layout.buttons.size());
    for (int i = 0; i < n; ++i) {
        const PaletteLayout::Button button = layout.buttons[i];
        const QString title = PaletteLayout::title(button);
        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("paletteRow"));
        QColor tile = palette().color(QPalette::WindowText);
        tile.setAlphaF(0.04f);
        // The selector names the row itself, so the tint and rounded corners don't spread to the
        // checkbox, label and arrows inside it.
        row->setStyleSheet(QStringLiteral("#paletteRow { background: %1; border-radius: 6px; }")
                               .arg(tile.name(QColor::HexArgb)));
        // The arrows under the rest where the row is too narrow for both.
        auto* line = new FormRow(row);
        line->setContentsMargins(6, 2, 6, 2);
        line->setSpacing(8);
        auto* h = new QHBoxLayout;
        h->setSpacing(8);
        line->addLayout(h);
        auto* arrows = new QHBoxLayout;
        line->addLayout(arrows);
        auto* shown = new QCheckBox(row);
        // Set before the signal is connected, so filling in the row doesn't count as a click and
        // write the layout back.
        shown->setChecked(!layout.hidden.contains(button));
        // The close button's box can't be unticked, so the palette can't lose its way out from
        // here.
        shown->setEnabled(button != PaletteLayout::Button::close);
        shown->setAccessibleName(title);
        // Captures the button and not its row number, since the numbers change when a button is
        // moved. The changed layout goes into the queued call as a copy.
        connect(shown, &QCheckBox::toggled, this, [this, button](bool on) {
            PaletteLayout l = m_stage.layout();
            l.setShown(button, on);
            // Rebuilding the rows deletes this box: after it returns.
            QMetaObject::invokeMethod(
                this, [this, l] { m_stage.setLayout(l); }, Qt::QueuedConnection);
        });
        h->addWidget(shown);
        auto* symbol = new QLabel(row);
        symbol->setFixedWidth(22);
        symbol->setPixmap(
            Symbols::pixmap(PaletteLayout::symbol(button), 16, Theme::brass(), devicePixelRatioF()));
        h->addWidget(symbol);
        h->addWidget(Look::wrapped(title, row), 1);
        // Makes one arrow button; step -1 moves the palette button towards the start, 1 towards
        // the end. The click handler takes `button` and `step` by value, because it runs long
        // after this loop has ended.
        auto arrow = [&](const QString& symbolName, const QString& help, int step, bool enabled) {
            auto* b = new QToolButton(row);
            b->setAutoRaise(true);
            b->setIcon(Symbols::icon(symbolName));
            b->setToolTip(help);
            b->setAccessibleName(help);
            b->setEnabled(enabled);
            connect(b, &QToolButton::clicked, this, [this, button, step] {
                PaletteLayout l = m_stage.layout();
                l.move(button, step);
                // The move rebuilds the rows and deletes the arrow that was clicked, so the layout
                // is set after the click handler has returned.
                QMetaObject::invokeMethod(
                    this, [this, l] { m_stage.setLayout(l); }, Qt::QueuedConnection);
            });
            arrows->addWidget(b);
            return b;
        };
        // The first row can't go up and the last can't go down. With three rows, i = 2 gives i + 1
        // = n and turns the down arrow off; a single row has both off.
        QToolButton* up =
            arrow(QStringLiteral("chevron.up"), QStringLiteral("Move %1 up").arg(title), -1, i > 0);
        QToolButton* down =
            arrow(QStringLiteral("chevron.down"), QStringLiteral("Move %1 down").arg(title), 1, i + 1 != n);
        m_rowsBox->addWidget(row);
        // Kept in the same order as the layout's buttons. The pointers hold until the next
        // rebuild.
        m_rows.append({button, shown, up, down});
    }
}

// Pointer

Card* StageOptions::pointerCard()
{
    auto* card = new Card(this);
    card->addWidget(Look::headline(QStringLiteral("Pointer"), card));
    auto* top = new FlowLayout(nullptr, 16, 6);
    auto* shapePair = new QHBoxLayout;
    top->addLayout(shapePair);
    auto* shapeName = new QLabel(QStringLiteral("Shape"), card);
    // Only the picker takes more room than it asks for.
    shapeName->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    shapePair->addWidget(shapeName);
    m_shape = new ElidingComboBox(card);
    m_shape->setAccessibleName(QStringLiteral("Shape"));
    // 200 wide where the card has the room.
    m_shape->setMaximumWidth(200);
    m_shape->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const std::pair<PointerStyle::Shape, const char*> shapes[] = {
        {PointerStyle::Shape::dot, "Dot"},
        {PointerStyle::Shape::ring, "Ring"},
        {PointerStyle::Shape::arrow, "Arrow"},
        {PointerStyle::Shape::crosshair, "Crosshair"}};
    // The shape travels as the item's data, so the order of the list is free to differ from that
    // of the enum.
    for (const auto& [shape, name] : shapes)
        m_shape->addItem(QString::fromLatin1(name), int(shape));
    // `activated` comes from the user's choice alone, not from `setCurrentIndex`, so filling the
    // box doesn't reach this handler.
    connect(m_shape, &QComboBox::activated, this, [this](int index) {
        PointerStyle s = m_stage.pointer();
        s.shape = PointerStyle::Shape(m_shape->itemData(index).toInt());
        m_stage.setPointer(s);
    });
    shapePair->addWidget(m_shape);
    auto* colourPair = new QHBoxLayout;
    top->addLayout(colourPair);
    colourPair->addWidget(new QLabel(QStringLiteral("Colour"), card));
    m_pointerColour = new ColourWell(
        QStringLiteral("Colour"), [this] { return m_stage.pointer().color; },
        [this](const StageColor& c) {
            PointerStyle s = m_stage.pointer();
            s.color = c;
            m_stage.setPointer(s);
        },
        card);
    colourPair->addWidget(m_pointerColour);
    card->contentLayout()->addLayout(top);

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("Size"), card));
    m_pointerSize = new QSlider(Qt::Horizontal, card);
    m_pointerSize->setAccessibleName(QStringLiteral("Size"));
    // QSlider knows whole numbers only, so it counts tenths of a point: 125 stands for 12.5. The
    // limits are scaled the same way, and `syncPointer` has to use the same factor.
    m_pointerSize->setRange(int(PointerStyle::minSize * 10), int(PointerStyle::maxSize * 10));
    // Comes at each step of a drag, so the pointer's style follows the slider before it's let go.
    connect(m_pointerSize, &QSlider::valueChanged, this, [this](int v) {
        PointerStyle s = m_stage.pointer();
        s.size = v / 10.0;
        m_stage.setPointer(s);
    });
    sizeRow->addWidget(m_pointerSize, 1);
    m_pointerSizeLabel = mono({}, 44, card);
    sizeRow->addWidget(m_pointerSizeLabel);
    card->contentLayout()->addLayout(sizeRow);

    auto* edgeRow = new QHBoxLayout;
    edgeRow->addWidget(new QLabel(QStringLiteral("Edge"), card));
    m_edge = new SegmentedPicker({QStringLiteral("Soft glow"), QStringLiteral("Sharp")}, card);
    m_edge->setAccessibleName(QStringLiteral("Edge"));
    m_edge->setPreferredWidth(260);
    connect(m_edge, &SegmentedPicker::picked, this, [this](int index) {
        PointerStyle s = m_stage.pointer();
        // The first segment is the soft glow; `syncPointer` maps it back as 0 for soft and 1 for
        // sharp.
        s.soft = index == 0;
        m_stage.setPointer(s);
    });
    edgeRow->addWidget(m_edge);
    edgeRow->addStretch();
    card->contentLayout()->addLayout(edgeRow);

    m_trail = new QCheckBox(QStringLiteral("A fading trail"), card);
    connect(m_trail, &QCheckBox::toggled, this, [this](bool on) {
        PointerStyle s = m_stage.pointer();
        s.trail = on;
        m_stage.setPointer(s);
    });
    card->addWidget(m_trail);

    // Label, slider and number sit in one widget, so they can be hidden together while the trail
    // is off.
    m_trailRow = new QWidget(card);
    auto* trailRow = new QHBoxLayout(m_trailRow);
    trailRow->setContentsMargins(0, 0, 0, 0);
    trailRow->addWidget(new QLabel(QStringLiteral("Trail"), m_trailRow));
    m_trailSeconds = new QSlider(Qt::Horizontal, m_trailRow);
    m_trailSeconds->setAccessibleName(QStringLiteral("Trail"));
    // Hundredths of a second, so 35 stands for 0.35 s.
    m_trailSeconds->setRange(int(PointerStyle::minTrailSeconds * 100),
                             int(PointerStyle::maxTrailSeconds * 100));
    connect(m_trailSeconds, &QSlider::valueChanged, this, [this](int v) {
        PointerStyle s = m_stage.pointer();
        s.trailSeconds = v / 100.0;
        m_stage.setPointer(s);
    });
    trailRow->addWidget(m_trailSeconds, 1);
    m_trailLabel = mono({}, 44, m_trailRow);
    trailRow->addWidget(m_trailLabel);
    card->addWidget(m_trailRow);

    card->addWidget(Look::caption(QStringLiteral("With Reduce motion on, the pointer has no trail."), card));
    connect(&m_stage, &StageController::pointerChanged, this, &StageOptions::syncPointer);
    // Fills the controls for the first time, once all of them exist.
    syncPointer();
    return card;
}

// Shows the controller's pointer style in the controls. It runs after each change, also while a
// slider is being dragged.
void StageOptions::syncPointer()
{
    const PointerStyle& s = m_stage.pointer();
    // Without the blockers a slider would write its rounded value back: a size of 12.34 sets it to
    // 123, and its handler would then make the size 12.3.
    const QSignalBlocker a(m_shape), b(m_pointerSize), c(m_edge), d(m_trail), e(m_trailSeconds);
    // Looks the shape up by the data stored with each item, not by position. A shape that isn't in
    // the list gives -1 and leaves the box without a choice.
    m_shape->setCurrentIndex(m_shape->findData(int(s.shape)));
    m_pointerSize->setValue(int(std::lround(s.size * 10)));
    // The label drops the fraction while the slider keeps tenths: at 12.9 the slider stands at 129
    // and the label says 12 pt.
    m_pointerSizeLabel->setText(QString::number(qint64(s.size)) + QStringLiteral(" pt"));
    m_edge->setCurrent(s.soft ? 0 : 1);
    m_trail->setChecked(s.trail);
    // Hiding the row leaves the trail's length in the style, so ticking the box again brings the
    // same length back.
    m_trailRow->setVisible(s.trail);
    m_trailSeconds->setValue(int(std::lround(s.trailSeconds * 100)));
    m_trailLabel->setText(QString::asprintf("%.1f s", s.trailSeconds));
    m_pointerColour->update();
}

// Stamps

Card* StageOptions::stampsCard()
{
    auto* card = new Card(this);
    card->addWidget(Look::headline(QStringLiteral("Stamps"), card));
    card->addWidget(
        Look::label(QStringLiteral("Each stays until it's undone, erased or cleared. Click Stamps "
                                   "on the palette twice to choose one, its size and its angle."),
                    Font::callout, true, true, card));
    // Left empty here; `syncStamps` gives it a layout and tiles and replaces both at each change.
    m_grid = new QWidget(card);
    card->addWidget(m_grid);
    auto* buttons = new FlowLayout;
    auto* addPicture = new WrapButton(QStringLiteral("Add a Stamp from a Picture…"), card);
    connect(addPicture, &QPushButton::clicked, this, [this] { pick(false); });
    auto* addPack = new WrapButton(QStringLiteral("Add a Stamp Pack…"), card);
    connect(addPack, &QPushButton::clicked, this, [this] { pick(true); });
    m_formatButton = new WrapButton(QStringLiteral("The Pack Format"), card);
    connect(m_formatButton, &QPushButton::clicked, this, [this] { setShowFormat(!m_showFormat); });
    buttons->addWidget(addPicture);
    buttons->addWidget(addPack);
    buttons->addWidget(m_formatButton);
    card->contentLayout()->addLayout(buttons);
    m_problem = Look::label({}, Font::caption, false, true, card);
    Theme::setTextColor(m_problem, Look::systemOrange());
    // Hidden until adding a picture or pack reports a problem; `addChosen` shows and hides it.
    m_problem->hide();
    card->addWidget(m_problem);
    m_added = new QWidget(card);
    // Passing the widget to the constructor installs the layout on it, so no pointer is kept and
    // `syncStamps` finds it through `layout()`.
    new QVBoxLayout(m_added);
    m_added->layout()->setContentsMargins(0, 0, 0, 0);
    card->addWidget(m_added);
    // Its own line breaks kept, and a line longer than the card has room for wrapped.
    m_format = Look::label(packFormatHelp(), Font::caption, false, true, card);
    QFont monoCaption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-pitch system font comes with a size of its own; this brings it to the size of the
    // other captions.
    monoCaption.setPointSizeF(Look::font(Font::caption).pointSizeF());
    m_format->setFont(monoCaption);
    m_format->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_format->setContentsMargins(8, 8, 8, 8);
    m_format->setObjectName(QStringLiteral("packFormat"));
    QColor tile = palette().color(QPalette::WindowText);
    tile.setAlphaF(0.05f);
    m_format->setStyleSheet(QStringLiteral("#packFormat { background: %1; border-radius: 6px; }")
                                .arg(tile.name(QColor::HexArgb)));
    m_format->hide();
    card->addWidget(m_format);
    connect(&m_stage.library(), &StampLibrary::changed, this, &StageOptions::syncStamps);
    // The thumbnails are given the drawing colour when they're made, so a new colour means making
    // them again.
    connect(&m_stage, &StageController::colorChanged, this, &StageOptions::syncStamps);
    syncStamps();
    return card;
}

// Keeps the flag, the text's visibility and the button's title together. The button flips the flag
// through here, so changing one of the three elsewhere would put them out of step.
void StageOptions::setShowFormat(bool show)
{
    m_showFormat = show;
    m_format->setVisible(show);
    m_formatButton->setText(show ? QStringLiteral("Hide the Pack Format")
                                 : QStringLiteral("The Pack Format"));
}

void StageOptions::syncStamps()
{
    StampLibrary& library = m_stage.library();
    // A widget takes one layout at a time, so the old one has to go before the new FlowLayout can
    // be installed. On the first call there's none, and deleting a null pointer does nothing.
    delete m_grid->layout();
    // Deleting the layout leaves its tiles alive as children of the grid. Only direct children are
    // collected, because each tile deletes its own thumbnail and listing that too would delete it
    // twice.
    qDeleteAll(m_grid->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* grid = new FlowLayout(m_grid, 6, 6);
    for (const StampLibrary::Entry& entry : library.all()) {
        auto* tile = new QFrame(m_grid);
        tile->setFixedSize(40, 40);
        tile->setObjectName(QStringLiteral("stampTile"));
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
        tile->setStyleSheet(QStringLiteral("#stampTile { background: %1; border-radius: 6px; }")
                                .arg(fill.name(QColor::HexArgb)));
        tile->setToolTip(entry.name + QStringLiteral(" · ") + entry.source);
        auto* thumb = new StampThumb(entry.id, m_stage.color(), library, tile);
        // Leaves a rim of one pixel around the thumbnail in the 40 × 40 tile.
        thumb->setGeometry(1, 1, 38, 38);
        // Lets the mouse through to the tile, which carries the tooltip.
        thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        grid->addWidget(tile);
    }

    QLayout* list = m_added->layout();
    // Emptied before the early return below, so the last stamp's row goes too when nothing added
    // is left.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool any = !library.custom().isEmpty() || !library.packs().isEmpty();
    m_added->setVisible(any);
    if (!any) return;
    // Makes one row with name, kind and a Remove button. `remove` is copied into the click's
    // connection, so it has to own whatever it uses.
    auto addRow = [&](const QString& name, const QString& kind, std::function<void()> remove) {
        auto* row = new QWidget(m_added);
        auto* line = new FormRow(row);
        auto* h = new FlowLayout;
        line->addLayout(h);
        h->addWidget(Look::wrapped(name, row));
        h->addWidget(Look::label(kind, Font::caption, true, true, row));
        auto* button = new WrapButton(QStringLiteral("Remove"), row);
        button->setAccessibleName(QStringLiteral("Remove ") + name);
        // The rows are made again by the rescan that removing starts.
        connect(button, &QPushButton::clicked, this,
                [this, remove] { QMetaObject::invokeMethod(this, remove, Qt::QueuedConnection); });
        line->addWidget(button);
        list->addWidget(row);
    };
    for (const StampLibrary::Entry& e : library.custom()) {
        // The id is copied for the button, since the loop's reference can't be counted on by the
        // time of the click.
        const QString id = e.id;
        addRow(e.name, QStringLiteral("your picture"), [this, id] { m_stage.library().removeCustom(id); });
    }
    for (const StampLibrary::Pack& pack : library.packs()) {
        // Comes out as "pack, 12 stamps, by A. Teacher". The author is optional, and an empty one
        // is left out like a missing one.
        QString kind = QStringLiteral("pack, %1 stamps").arg(pack.pack.stamps.size());
        if (pack.pack.author && !pack.pack.author->isEmpty())
            kind += QStringLiteral(", by ") + *pack.pack.author;
        // The Remove button gets a whole pack of its own, as removing needs more than a name and
        // the library's list may have changed by then.
        const StampLibrary::Pack copy = pack;
        addRow(pack.pack.name, kind, [this, copy] { m_stage.library().removePack(copy); });
    }
    list->addWidget(Look::caption(QStringLiteral("Removed stamps go to the Trash."), m_added));
}

// Asks for a folder when a pack is wanted, else for a picture file. Both dialogs block until
// they're closed.
void StageOptions::pick(bool folder)
{
    QString chosen;
    if (folder)
        chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a .stagestamps folder."));
    else
        chosen =
            QFileDialog::getOpenFileName(this, QStringLiteral("Choose a PNG, SVG or PDF picture."), {},
                                         QStringLiteral("Pictures (*.png *.svg *.pdf *.PNG *.SVG *.PDF)"));
    // An empty name means the dialog was cancelled. Returning here also leaves an earlier problem
    // message standing.
    if (chosen.isEmpty()) return;
    addChosen(toPath(chosen), folder);
}

// Does the adding without a dialog, for a path already chosen. The library hands back a text when
// something went wrong and nothing when it didn't, which clears and hides the last message. The
// tiles aren't refreshed here; that's left to the library's `changed` signal.
void StageOptions::addChosen(const std::filesystem::path& chosen, bool folder)
{
    StampLibrary& library = m_stage.library();
    m_problemText = folder ? library.addPack(chosen) : library.addPicture(chosen);
    m_problem->setText(m_problemText.value_or(QString()));
    m_problem->setVisible(m_problemText.has_value());
}

// Keys

Card* StageOptions::keysCard()
{
    // The table is text and binds no keys, so a shortcut changed elsewhere has to be changed here
    // as well.
    auto* card = new Card(this);
    card->addWidget(Look::headline(QStringLiteral("Keys while drawing"), card));
    auto* table = new QWidget(card);
    auto* rows = Look::keyTable(
        {
            {QStringLiteral("⌃⌥⌘S"), QStringLiteral("Open or close Stage")},
            {QStringLiteral("⌃⌥⌘D, Esc"),
             QStringLiteral("Switch between drawing and letting clicks through")},
            {QStringLiteral("D  H  N  A  X"),
             QStringLiteral("Pen, highlighter, line, arrow, box (Shift draws a straight pen line)")},
            {QStringLiteral("L  S  E"), QStringLiteral("Laser pointer, stamps, eraser")},
            {QStringLiteral("R O Y G B P K W"),
             QStringLiteral("Red, orange, yellow, green, blue, purple, black, white")},
            {QStringLiteral("[  ]"), QStringLiteral("Thinner or thicker, smaller or bigger stamps")},
            {QStringLiteral("Z, ⌃Z"), QStringLiteral("Undo the last change, a clear included")},
            {QStringLiteral("Delete"), QStringLiteral("Clear every mark")},
        },
        table);
    table->setLayout(rows);
    card->addWidget(table);
    card->addWidget(Look::keyLegend(card));
    return card;
}
