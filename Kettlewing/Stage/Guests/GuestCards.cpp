/*
 * Builds two settings cards, one for what guests may do and one for the phone remote. Neither card
 * keeps settings of its own: clicks call setters on GuestRoom or StageRemote, and the change
 * signals of those objects run sync, which reads everything back into the widgets. Each
 * constructor ends with a sync to fill in the first state. The blocked words are shown by
 * FlowWords, which lays its chips out in a grid whose height depends on its width.
 */
#include "Kettlewing/Stage/Guests/GuestCards.h"

#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/WrapButton.h"
#include "Kettlewing/Stage/Guests/GuestQr.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/Guests/StageRemote.h"
#include "Kettlewing/Stage/StagePopovers.h"
#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/Wording.h"
#include "KettlewingKit/Stage/StampSet.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using Look::Font;

namespace {
constexpr int chipSpacing = 6;
constexpr int chipMinWidth = 90;

// A word on a faint capsule.
class Chip : public QWidget {
public:
    // The stretch takes up spare width, so in a chip that spans more than it needs the word stays
    // left and the remove button sits at the right edge.
    Chip(const QString& word, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("chip"));
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(8, 3, 8, 3);
        h->setSpacing(4);
        auto* text = Look::label(word, Font::caption, false, false, this);
        text->setObjectName(QStringLiteral("word"));
        h->addWidget(text);
        h->addStretch();
        remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setAutoRaise(true);
        remove->setIcon(Symbols::icon(QStringLiteral("xmark.circle.fill"), Look::secondary(this)));
        remove->setToolTip(QStringLiteral("Remove"));
        h->addWidget(remove);
    }
    // Public so that FlowWords can connect to it; the chip owns it as its parent.
    QToolButton* remove;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Taking the text colour at 7% keeps the capsule faint on light and dark palettes alike.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.07);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        const QRectF r(rect());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
};

// Moves in from both ends and keeps what lies between, inner blanks included: "  two words " gives
// "two words". Text of nothing but blanks gives an empty string, as start runs up to end.
QString trimBlanks(const QString& text)
{
    // Spaces and tabs, never line breaks.
    auto blank = [](QChar c) {
        // isSpace is also true for line and paragraph breaks, so each of those has to be ruled out
        // by name.
        return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029) &&
               c != u'\v' && c != u'\f' && c != QChar(0x85);
    };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}
} // namespace

// FlowWords

FlowWords::FlowWords(const QStringList& words, std::function<void(const QString&)> remove, QWidget* parent)
    : QWidget(parent), m_remove(std::move(remove))
{
    // A layout asks heightForWidth only when the size policy says so; without this the rows that
    // wrap would get no extra height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setWords(words);
}

// Builds all chips anew rather than comparing lists, so chip pointers from before the call are no
// longer valid after it.
void FlowWords::setWords(const QStringList& words)
{
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const QString& word : words) {
        auto* chip = new Chip(word, this);
        connect(chip->remove, &QToolButton::clicked, this, [this, word] {
            if (m_remove) m_remove(word);
        });
        // A child added to a parent that is already visible stays hidden until shown.
        chip->show();
        m_chips << chip;
    }
    // Placed here as well as in resizeEvent, because new words at an unchanged size bring no
    // resize. updateGeometry then makes the outer layout ask for the new height.
    place(width(), true);
    updateGeometry();
}

// Does both the measuring and the placing, so the height reported to the layout can't differ from
// the rows drawn. With apply false no chip moves; either way the height needed is returned, 0
// without words.
int FlowWords::place(int width, bool apply) const
{
    if (m_chips.isEmpty()) return 0;
    const int w = std::max(width, chipMinWidth);
    // As many columns of at least 90 as fit with 6 between them. A width of 300 gives 306 / 96 = 3
    // columns, and cells of (300 - 12) / 3 = 96. Pixels lost to the division stay empty at the
    // right.
    const int columns = std::max(1, (w + chipSpacing) / (chipMinWidth + chipSpacing));
    const int cell = (w - chipSpacing * (columns - 1)) / columns;
    int rowHeight = 0;
    for (QWidget* chip : m_chips)
        rowHeight = std::max(rowHeight, chip->sizeHint().height());
    // A word longer than a column takes as many columns as its chip needs, so it is never cut.
    int row = 0, column = 0;
    for (QWidget* chip : m_chips) {
        const int need = chip->sizeHint().width();
        // Rounds up (need + 6) / (cell + 6). With cells of 96, a chip needing 150 gives 257 / 102
        // = 2 columns, 198 wide with the gap between them. The clamp limits a chip wider than the
        // whole row to that row.
        const int span =
            std::clamp((need + chipSpacing + cell + chipSpacing - 1) / (cell + chipSpacing), 1, columns);
        // A chip that doesn't fit in the rest of the row starts the next one, and the gap stays:
        // in 3 columns, a span of 2 at column 2 wraps. Wrapping only when another chip comes means
        // a row that is exactly full adds no empty row after it.
        if (column > 0 && column + span > columns) {
            ++row;
            column = 0;
        }
        if (apply)
            chip->setGeometry(column * (cell + chipSpacing), row * (rowHeight + chipSpacing),
                              span * cell + (span - 1) * chipSpacing, rowHeight);
        column += span;
    }
    // Gaps lie only between rows: two rows of 24 make 2 * 24 + 6 = 54.
    const int rows = row + 1;
    return rows * rowHeight + (rows - 1) * chipSpacing;
}

int FlowWords::heightForWidth(int width) const
{
    return place(width, false);
}

QSize FlowWords::sizeHint() const
{
    // Prefers room for about three columns, and gives the height for the present width once that
    // is larger.
    return {chipMinWidth * 3, heightForWidth(std::max(width(), chipMinWidth * 3))};
}

void FlowWords::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(event->size().width(), true);
}

// GuestSettingsCard

GuestSettingsCard::GuestSettingsCard(GuestRoom& room, QWidget* parent) : QWidget(parent), m_room(room)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    card->addWidget(Look::label(QStringLiteral("Guests"), Font::headline, false, false, card));
    card->addWidget(Look::label(
        Wording::local(
            "Guests on the same Wi-Fi draw, point and stamp from a phone, tablet or laptop browser, with "
            "nothing to install. Guests on the palette shows a QR code. You approve each guest; each gets a "
            "colour. They can never type, click or send pictures to the Mac. Disconnect one, or "
            "everyone, at any time."),
        Font::callout, true, true, card));
    m_preview = new WrapCheckBox(QStringLiteral("Preview what guests draw first (advised)"), card);
    card->addWidget(m_preview);
    card->addWidget(Look::label(
        Wording::local(
            "A guest's marks wait in the Guests panel until you tap Show. With preview off, handwriting is "
            "read on this Mac and held back if it spells a word on the list below. Drawn pictures "
            "can't be judged that way, so preview is the safe choice for a strict room. The first time "
            "after an update, the reader takes up to a minute to start; until then, guests' strokes wait "
            "in the panel."),
        Font::caption, true, true, card));
    m_screen = new WrapCheckBox(QStringLiteral("Show guests the screen"), card);
    card->addWidget(m_screen);
    // Where the session shows the screen to any app, there is no permission to name.
    const bool screenNeedsAllowing = !Platform::get<PermissionProbe>().isGranted(Permission::screenRecording);
    // The permission is asked for once, while the card is built; sync doesn't change this wording
    // later.
    card->addWidget(Look::label(
        QStringLiteral(
            "A small picture of the display, every few seconds, so guests see where they're drawing. ") +
            (screenNeedsAllowing ? QStringLiteral("Needs Screen Recording. ") : QString()) +
            QStringLiteral("The Guests panel and the QR code are left out of it."),
        Font::caption, true, true, card));
    auto* blocked = Look::label(QStringLiteral("Blocked words"), Font::body, false, true, card);
    QFont semibold = blocked->font();
    semibold.setWeight(QFont::DemiBold);
    blocked->setFont(semibold);
    card->addWidget(blocked);
    m_words = new FlowWords(
        m_room.filter().words,
        [this](const QString& word) {
            // Starts from the room's filter at the time of the click, not from the list the chips
            // were built with, so changes made elsewhere in between are kept.
            QStringList words = m_room.filter().words;
            words.removeAll(word);
            m_room.setFilter(WordFilter(words));
        },
        card);
    card->addWidget(m_words);

    auto* addRow = new FlowLayout;
    m_field = new QLineEdit(card);
    m_field->setPlaceholderText(QStringLiteral("Add a word"));
    // 200 wide where the card has the room.
    m_field->setMaximumWidth(200);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_add = new WrapButton(QStringLiteral("Add"), card);
    m_starter = new WrapButton(QStringLiteral("Back to the Starter List"), card);
    m_starter->setFont(Look::font(Font::caption));
    addRow->addWidget(m_field);
    addRow->addWidget(m_add);
    addRow->addWidget(m_starter);
    card->contentLayout()->addLayout(addRow);

    auto* stampsTitle = Look::label(QStringLiteral("Stamps guests may use"), Font::body, false, true, card);
    stampsTitle->setFont(semibold);
    card->addWidget(stampsTitle);
    auto* grid = new FlowLayout(nullptr, 6, 6);
    for (const BuiltInStamp& stamp : StampSet::builtIn()) {
        auto* button = new QToolButton(card);
        // The object name carries the stamp's id; sync uses it to look up whether the stamp is
        // allowed and what it is called.
        button->setObjectName(stamp.id);
        button->setAutoRaise(true);
        button->setFixedSize(44, 44);
        auto* thumbLayout = new QVBoxLayout(button);
        thumbLayout->setContentsMargins(2, 2, 2, 2);
        auto* thumb =
            new StampThumb(stamp.id, StageColor::raw(QStringLiteral("#8E8E93")), m_room.library(), button);
        // The picture covers most of the button, so clicks must pass through it to reach the
        // button.
        thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        thumb->setFixedSize(40, 40);
        thumbLayout->addWidget(thumb);
        const QString id = stamp.id;
        connect(button, &QToolButton::clicked, this, [this, id] {
            // Works on a copy of the allowed ids: an id found there is taken out, and one that
            // isn't goes to the end.
            QStringList ids = m_room.allowedStamps();
            if (ids.contains(id))
                ids.removeAll(id);
            else
                ids.append(id);
            m_room.setAllowedStamps(ids);
        });
        grid->addWidget(button);
        m_stamps << button;
    }
    card->contentLayout()->addLayout(grid);

    connect(m_preview, &QCheckBox::toggled, this, [this](bool on) { m_room.setPreview(on); });
    connect(m_screen, &QCheckBox::toggled, this, [this](bool on) { m_room.setSendScreen(on); });
    connect(m_field, &QLineEdit::textChanged, this,
            [this] { m_add->setEnabled(!wordOf(m_field->text()).isEmpty()); });
    connect(m_field, &QLineEdit::returnPressed, this, &GuestSettingsCard::add);
    connect(m_add, &QPushButton::clicked, this, &GuestSettingsCard::add);
    connect(m_starter, &QPushButton::clicked, this, [this] { m_room.setFilter(WordFilter::starter()); });
    connect(&m_room, &GuestRoom::settingsChanged, this, &GuestSettingsCard::sync);
    // The field starts empty and textChanged hasn't fired yet, so the button is switched off by
    // hand.
    m_add->setEnabled(false);
    sync();
}

QString GuestSettingsCard::wordOf(const QString& typed)
{
    // Used both to enable the Add button and to make the stored word, so the two agree on what
    // counts as empty: " Hello " becomes "hello", blanks alone become nothing.
    return trimBlanks(typed).toLower();
}

void GuestSettingsCard::add()
{
    const QString word = wordOf(m_field->text());
    // Return in the field gets here even while the Add button is disabled, so emptiness is tested
    // again. A word already listed changes nothing, and the typed text stays in the field.
    if (word.isEmpty() || m_room.filter().words.contains(word)) return;
    QStringList words = m_room.filter().words;
    words.append(word);
    m_room.setFilter(WordFilter(words));
    // Clearing fires textChanged, which disables the Add button again.
    m_field->clear();
}

void GuestSettingsCard::sync()
{
    {
        // setChecked would otherwise emit toggled and send the room's own values back to it as if
        // the user had clicked. The blockers end with this scope, so real clicks are heard again.
        const QSignalBlocker a(m_preview), b(m_screen);
        m_preview->setChecked(m_room.preview());
        m_screen->setChecked(m_room.sendScreen());
    }
    m_words->setWords(m_room.filter().words);
    const QStringList& allowed = m_room.allowedStamps();
    for (QToolButton* button : std::as_const(m_stamps)) {
        const bool on = allowed.contains(button->objectName());
        // An id that isn't found gives null, and the tooltip then shows the id itself.
        const BuiltInStamp* stamp = StampSet::builtIn(button->objectName());
        button->setToolTip((stamp ? stamp->name : button->objectName()) + QStringLiteral(": ") +
                           (on ? QStringLiteral("allowed") : QStringLiteral("not allowed")));
        button->setChecked(on);
        button->setProperty("allowed", on);
        QColor fill = on ? Theme::brass() : palette().color(QPalette::WindowText);
        fill.setAlphaF(on ? 0.25 : 0.04);
        // The fill's opacity travels in the colour's name, as HexArgb writes alpha first: 0.25
        // becomes a leading 40.
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 6px; background: %1; }")
                .arg(fill.name(QColor::HexArgb)));
        if (auto* thumb = button->findChild<StampThumb*>())
            thumb->setColor(StageColor::raw(on ? QStringLiteral("#0090FF") : QStringLiteral("#8E8E93")));
    }
}

// RemoteCard

RemoteCard::RemoteCard(StageRemote& remote, QWidget* parent) : QWidget(parent), m_remote(remote)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    card->addWidget(Look::label(QStringLiteral("Remote"), Font::headline, false, false, card));
    card->addWidget(Look::label(
        Wording::local(
            "Run Stage from your iPhone: the palette's buttons in the same order, and Start, Stop, Intervene "
            "and Resume for the lesson tape. Scan the code with the iPhone's camera; it opens in Safari, on "
            "this Wi-Fi only."),
        Font::callout, true, true, card));

    // The code beside its words, or over them in a narrow card.
    m_codeRow = new QWidget(card);
    auto* row = new FormRow(m_codeRow, FormRow::Grows::trailing);
    row->setSpacing(12);
    m_qr = new GuestQr::Label(m_codeRow);
    m_qr->setObjectName(QStringLiteral("qr"));
    m_qr->setFixedSize(140, 140);
    row->addWidget(m_qr);
    row->setAlignment(m_qr, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    m_statusIcon = new QLabel(m_codeRow);
    m_status = Look::label(QString(), Font::body, false, false, m_codeRow);
    m_status->setObjectName(QStringLiteral("status"));
    status->addWidget(m_statusIcon);
    status->addWidget(m_status, 1);
    column->addLayout(status);
    column->addWidget(Look::label(
        Wording::local(
            "Tip: in Safari, Share \u203A Add to Home Screen keeps it one tap away. A new code is made "
            "each time."),
        Font::caption, true, true, m_codeRow));
    column->addStretch();
    // Kept as a member because sync moves the stop button in and out of this column.
    m_codeColumn = column;
    row->addLayout(column);
    card->addWidget(m_codeRow);

    m_buttons = new FlowLayout;
    m_show = new WrapButton(QStringLiteral("Show the Code"), card);
    m_stop = new WrapButton(QStringLiteral("Stop the Remote"), card);
    m_buttons->addWidget(m_show);
    m_buttons->addWidget(m_stop);
    card->contentLayout()->addLayout(m_buttons);
    m_problem = Look::label(QString(), Font::caption, false, true, card);
    Theme::setTextColor(m_problem, Look::systemOrange());
    card->addWidget(m_problem);

    // With the remote as context object, the connection ends when the remote is destroyed.
    connect(m_show, &QPushButton::clicked, &m_remote, [this] { m_remote.open(); });
    connect(m_stop, &QPushButton::clicked, &m_remote, [this] { m_remote.close(); });
    connect(&m_remote, &StageRemote::changed, this, &RemoteCard::sync);
    sync();
}

void RemoteCard::sync()
{
    const bool on = m_remote.isOpen();
    const auto url = m_remote.url();
    // The remote can be open without an address; the whole row with code, status and tip is then
    // hidden.
    m_codeRow->setVisible(on && url.has_value());
    if (on && url) {
        const QImage code = GuestRoom::qr(*url, 160);
        // If no code image could be made, only the picture goes; the status and tip stay.
        m_qr->setVisible(!code.isNull());
        m_qr->setPixmap(QPixmap::fromImage(code));
        const bool connected = m_remote.connected();
        const QColor colour = connected ? Look::systemGreen() : Look::secondary(this);
        // The icon is as tall as the status text, so it follows the font.
        const int side = m_status->fontMetrics().height();
        m_statusIcon->setPixmap(Symbols::pixmap(
            connected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("iphone"), side, colour));
        m_status->setText(connected ? QStringLiteral("Connected") : Wording::local("Waiting for the iPhone"));
        Theme::setTextColor(m_status, colour);
    }
    m_show->setVisible(!on);
    // Beside the code, under its tip; without an address it stays in the button row, so the
    // remote can always be switched off from here.
    const bool besideCode = on && url.has_value();
    // The button's present parent tells where it is, so it moves only when its place changes and
    // not at each sync.
    if (besideCode && m_stop->parentWidget() != m_codeRow) {
        m_buttons->removeWidget(m_stop);
        m_stop->setParent(m_codeRow);
        // The column's last item is the stretch. Inserting at count - 1 puts the button under the
        // tip and above the stretch; appending it would push it to the bottom.
        m_codeColumn->insertWidget(m_codeColumn->count() - 1, m_stop, 0, Qt::AlignLeft);
    } else if (!besideCode && m_stop->parentWidget() == m_codeRow) {
        m_codeColumn->removeWidget(m_stop);
        // The show button never leaves the button row, so its parent is the widget the stop button
        // has to return to.
        m_stop->setParent(m_show->parentWidget());
        // After the show button, which is hidden meanwhile.
        m_buttons->addWidget(m_stop);
    }
    // Comes after the move, since setParent hides a widget. Show and stop have opposite
    // conditions, so just one of them is offered at a time.
    m_stop->setVisible(on);
    const auto problem = m_remote.problem();
    m_problem->setVisible(problem.has_value());
    m_problem->setText(problem.value_or(QString()));
}
