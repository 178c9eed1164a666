/*
 * Builds and keeps up to date the window where the host invites guests, approves them and decides
 * on marks waiting to show. The window holds little state of its own: clicks call straight into
 * the GuestRoom, whose change signals run the refresh methods that read the room again. The guest
 * list is patched row by row so that nothing moves under the pointer, while the held marks are
 * rebuilt from nothing each time. Each held mark is painted by a small widget that fits the mark's
 * box to the tile's shape. The static functions at the end create the window and bring it forward.
 */
#include "Kettlewing/Stage/Guests/GuestPanel.h"

#include "Kettlewing/Look/ScrollColumn.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Stage/Guests/GuestQr.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/Guests/GuestStage.h"
#include "Kettlewing/Stage/StageDraw.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "Kettlewing/Windows/WindowFit.h"
#include "KettlewingKit/Guests/GuestRules.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

using Look::Font;

namespace {
// The name becomes the object name, the handle by which findChild can pick out one button among
// several of the same kind in a row.
QPushButton* small(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFont(Look::font(Font::caption));
    return b;
}

// A filled circle in a guest's colour.
class Dot : public QWidget {
public:
    Dot(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(12, 12); }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
    }

private:
    QColor m_color;
};

// The held mark's tile: the thumbnail on a faint rounded square.
class ThumbTile : public QWidget {
public:
    explicit ThumbTile(QWidget* parent) : QWidget(parent) { setFixedSize(120, 68); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Starts from the palette's text colour at 6% opacity, so the tile stays faint but visible
        // on both light and dark backgrounds.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};
} // namespace

// HeldThumb

HeldThumb::HeldThumb(const StageMark& mark, StampLibrary& library, QWidget* parent)
    : QWidget(parent), m_mark(mark), m_library(library)
{
    // Lets the tile behind show through around the mark.
    setAttribute(Qt::WA_TranslucentBackground);
}

// Gives the area of the mark's own coordinates to show in a widget of this size: its bounds plus a
// margin, widened or heightened about the centre to the widget's proportions. For 120 by 68 the
// aspect is about 1.76, so a padded box of 100 by 100 at the origin becomes about 176.5 wide with
// its left edge near -38.2, and one of 300 by 100 becomes 170 high with its top at -35.
QRectF HeldThumb::box(const StageMark& mark, QSizeF size)
{
    // A mark without bounds falls back to its first point with no size, or to a default point if
    // it has none. The margin added next is then the whole extent of the box, and the divisions
    // below rely on that extent.
    QRectF b = mark.bounds().value_or(QRectF(mark.points().value(0), QSizeF(0, 0)));
    b.adjust(-margin, -margin, margin, margin);
    const double aspect = size.width() / std::max(1.0, size.height());
    const QPointF centre = b.center();
    if (aspect > b.width() / b.height()) {
        const double w = b.height() * aspect;
        b = QRectF(centre.x() - w / 2, b.top(), w, b.height());
    } else {
        const double h = b.width() / aspect;
        b = QRectF(b.left(), centre.y() - h / 2, b.width(), h);
    }
    return b;
}

// Scales the painter so that the box fills the widget. The box has the widget's proportions, so
// the ratio of widths serves for heights too: a box of 176.5 by 100 in 120 by 68 gives 0.68 both
// ways.
void HeldThumb::paintEvent(QPaintEvent*)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = box(m_mark, size());
    const double scale = width() / std::max(1.0, b.width());
    p.scale(scale, scale);
    // A mark that is neither a stamp nor ink paints nothing and leaves the tile bare.
    if (const StampMark* stamp = m_mark.stamp())
        StageDraw::stamp(p, *stamp, b.topLeft(), m_library);
    else if (const InkStroke* ink = m_mark.ink())
        StageDraw::ink(p, *ink, b.topLeft());
}

// GuestPanel

GuestPanel::GuestPanel(GuestRoom& room, QWidget* parent) : QWidget(parent), m_room(room)
{
    // The order below matters: widgets first, then the connections to the room, then one refresh.
    // The refresh methods use the labels, lists and buttons without checking that they exist.
    Theme::tint(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ScrollColumn(this);
    // Keeping the bar on reserves its room, so the wrapped texts do not reflow when guests or held
    // marks make the content taller than the window.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The width the content needs beside the bar, at least 360.
    scroll->setMinimumHeight(360);
    setMinimumWidth(360);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // The invite.
    m_invite = new QWidget(content);
    auto* inviteRow = new QHBoxLayout(m_invite);
    inviteRow->setContentsMargins(0, 0, 0, 0);
    inviteRow->setSpacing(12);
    m_qr = new GuestQr::Label(m_invite);
    m_qr->setObjectName(QStringLiteral("qr"));
    m_qr->setFixedSize(150, 150);
    inviteRow->addWidget(m_qr, 0, Qt::AlignTop);
    auto* inviteText = new QVBoxLayout;
    inviteText->setSpacing(6);
    inviteText->addWidget(
        Look::label(QStringLiteral("Scan to draw"), Font::headline, false, false, m_invite));
    inviteText->addWidget(Look::label(
        QStringLiteral(
            "Phones, tablets and laptops on this Wi-Fi. Nothing to install. You approve each guest."),
        Font::caption, true, true, m_invite));
    m_url = Look::label(QString(), Font::caption2, true, true, m_invite);
    // Takes the letter shapes from the system's fixed-width font but the size from caption2, so
    // the address matches the small text around it.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(Look::font(Font::caption2).pointSizeF());
    m_url->setFont(mono);
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inviteText->addWidget(m_url);
    inviteText->addStretch();
    inviteRow->addLayout(inviteText, 1);
    column->addWidget(m_invite);

    m_problem = Look::label(QString(), Font::caption, false, true, content);
    Theme::setTextColor(m_problem, Look::systemOrange());
    column->addWidget(m_problem);
    m_screenNote = Look::label(QString(), Font::caption, true, true, content);
    column->addWidget(m_screenNote);

    m_preview = new QCheckBox(QStringLiteral("Preview what guests draw first"), content);
    m_preview->setToolTip(
        QStringLiteral("On: a guest's marks wait here until you tap Show. Off: they appear at "
                       "once, unless their handwriting spells a blocked word."));
    // toggled also fires when code changes the box, which is why refreshInvite blocks its signals.
    // With the room as context object, the connection ends if the room is destroyed.
    connect(m_preview, &QCheckBox::toggled, &m_room, [this](bool on) { m_room.setPreview(on); });
    column->addWidget(m_preview);
    column->addWidget(Look::divider(content));

    m_heading = Look::label(QString(), Font::headline, false, false, content);
    column->addWidget(m_heading);
    m_guestList = new QWidget(content);
    m_guestRows = new QVBoxLayout(m_guestList);
    m_guestRows->setContentsMargins(0, 0, 0, 0);
    m_guestRows->setSpacing(8);
    // Enter and Leave are watched on the whole list, not on single rows. Moving from the list onto
    // one of its rows sends the list no Leave, so the pointer still counts as over it.
    m_guestList->installEventFilter(this);
    column->addWidget(m_guestList);

    // Held marks.
    m_heldSection = new QWidget(content);
    auto* held = new QVBoxLayout(m_heldSection);
    held->setContentsMargins(0, 0, 0, 0);
    held->setSpacing(12);
    held->addWidget(Look::divider(m_heldSection));
    auto* heldTop = new QHBoxLayout;
    heldTop->addWidget(
        Look::label(QStringLiteral("Waiting to show"), Font::headline, false, false, m_heldSection));
    heldTop->addStretch();
    m_showAll = small(QStringLiteral("Show All"), QStringLiteral("showAll"), m_heldSection);
    m_discardAll = small(QStringLiteral("Discard All"), QStringLiteral("discardAll"), m_heldSection);
    heldTop->addWidget(m_showAll);
    heldTop->addWidget(m_discardAll);
    held->addLayout(heldTop);
    m_heldList = new QWidget(m_heldSection);
    m_heldRows = new QVBoxLayout(m_heldList);
    m_heldRows->setContentsMargins(0, 0, 0, 0);
    m_heldRows->setSpacing(8);
    held->addWidget(m_heldList);
    column->addWidget(m_heldSection);
    connect(m_showAll, &QPushButton::clicked, &m_room, [this] {
        // Loops over a copy, so the loop stays valid even if showing a mark changes the room's own
        // list.
        const auto all = m_room.held();
        for (const auto& h : all)
            m_room.show(h);
    });
    connect(m_discardAll, &QPushButton::clicked, &m_room, [this] { m_room.discardAll(); });

    column->addWidget(Look::divider(content));
    auto* bottom = new QHBoxLayout;
    m_everyone = new QPushButton(QStringLiteral("Disconnect Everyone"), content);
    m_end = new QPushButton(QStringLiteral("End the Invite"), content);
    bottom->addWidget(m_everyone);
    bottom->addStretch();
    bottom->addWidget(m_end);
    column->addLayout(bottom);
    column->addStretch();
    connect(m_everyone, &QPushButton::clicked, &m_room, [this] { m_room.disconnectEveryone(); });
    connect(m_end, &QPushButton::clicked, &m_room, [this] { m_room.close(); });

    // One list can hold these signals because they share a type; a signal with other parameters
    // needs a connect of its own.
    for (auto signal : {&GuestRoom::openChanged, &GuestRoom::urlChanged, &GuestRoom::problemChanged,
                        &GuestRoom::settingsChanged})
        connect(&m_room, signal, this, &GuestPanel::refreshInvite);
    connect(&m_room, &GuestRoom::guestsChanged, this, &GuestPanel::refreshGuests);
    // A departed guest's held marks show its number instead of its name.
    connect(&m_room, &GuestRoom::guestsChanged, this, &GuestPanel::refreshHeld);
    connect(&m_room, &GuestRoom::heldChanged, this, &GuestPanel::refreshHeld);
    // A change in the library can alter how a stamp looks but not which marks wait, so a repaint
    // is enough and the rows stay.
    connect(&m_room.library(), &StampLibrary::changed, this, [this] { m_heldList->update(); });
    // Signals report later changes, so the state the room already has must be read once here.
    refresh();
}

void GuestPanel::refresh()
{
    refreshInvite();
    refreshGuests();
    refreshHeld();
}

// Without an address the whole invite is hidden and its old text and code stay unseen until the
// next address replaces them. If no code could be made, just the picture is hidden and the address
// can still be read and copied.
void GuestPanel::refreshInvite()
{
    const auto url = m_room.url();
    m_invite->setVisible(url.has_value());
    if (url) {
        m_url->setText(*url);
        const QImage code = GuestRoom::qr(*url, 220);
        m_qr->setVisible(!code.isNull());
        m_qr->setPixmap(QPixmap::fromImage(code));
    }
    const auto problem = m_room.problem();
    m_problem->setVisible(problem.has_value());
    m_problem->setText(problem.value_or(QString()));
    // The note appears while the room is open but guests are not shown the screen. Its wording
    // tells apart sending switched on without the screen showing from sending switched off.
    m_screenNote->setVisible(m_room.isOpen() && !m_room.showsScreen());
    m_screenNote->setText(m_room.sendScreen() ? sendScreenNote : noScreenNote);
    // Must come before setChecked and last to the end of the method. Otherwise copying the room's
    // setting into the box would fire toggled and write it back to the room.
    const QSignalBlocker quiet(m_preview);
    m_preview->setChecked(m_room.preview());
}

// Makes a row but leaves placing it to the caller. refreshGuests depends on two things set here:
// the "approved" property, which tells it whether the buttons still fit the guest, and the label
// named "name", which it updates in place. The buttons hold the id by value, so they do not depend
// on the guest list staying unchanged.
QWidget* GuestPanel::guestRow(qint64 id, const QString& guestName, bool approved)
{
    auto* row = new QWidget(m_guestList);
    row->setObjectName(QStringLiteral("guest:") + QString::number(id));
    row->setProperty("approved", approved);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new Dot(StageDraw::color(GuestRules::color(id)), row), 0, Qt::AlignVCenter);
    auto* name = Look::label(guestName, Font::body, false, false, row);
    name->setObjectName(QStringLiteral("name"));
    h->addWidget(name, 0, Qt::AlignVCenter);
    h->addStretch();
    if (approved) {
        auto* clear = small(QStringLiteral("Clear Marks"), QStringLiteral("clearMarks"), row);
        auto* off = small(QStringLiteral("Disconnect"), QStringLiteral("disconnect"), row);
        connect(clear, &QPushButton::clicked, &m_room, [this, id] { m_room.stage().clearGuest(id); });
        // This is the room's own disconnect, taking a guest and a parting message, not QObject's.
        // Turn Away below uses the same call with a different message.
        connect(off, &QPushButton::clicked, &m_room,
                [this, id] { m_room.disconnect(id, HostMessage::bye()); });
        h->addWidget(clear);
        h->addWidget(off);
    } else {
        auto* away = small(QStringLiteral("Turn Away"), QStringLiteral("turnAway"), row);
        auto* yes = small(QStringLiteral("Approve"), QStringLiteral("approve"), row);
        yes->setDefault(true);
        connect(away, &QPushButton::clicked, &m_room,
                [this, id] { m_room.disconnect(id, HostMessage::turnedAway()); });
        connect(yes, &QPushButton::clicked, &m_room, [this, id] { m_room.approve(id); });
        h->addWidget(away);
        h->addWidget(yes);
    }
    return row;
}

// Works in two passes: existing rows are kept, swapped, blanked or removed, then guests without a
// row are added at the bottom. With rows 1, 2, 3 and the pointer over them, guest 2 leaving and
// guest 4 joining gives 1, blank, 3, 4; once the pointer moves away it becomes 1, 3, 4.
void GuestPanel::refreshGuests()
{
    const auto& guests = m_room.guests();
    m_heading->setText(guests.isEmpty() ? QStringLiteral("No guests yet.") : QStringLiteral("Guests"));
    m_everyone->setEnabled(!guests.isEmpty());

    // Rows are kept by guest, so a row under the pointer is never rebuilt beneath it. While the
    // pointer is over the list, a guest who leaves leaves a blank of the same height, so the
    // rows below do not slide under the pointer; the blanks close when it moves away.
    auto find = [&](qint64 id) -> const GuestRoom::Guest* {
        for (const GuestRoom::Guest& g : guests)
            if (g.id == id) return &g;
        return nullptr;
    };
    QList<Row> next;
    for (const Row& r : std::as_const(m_rows)) {
        // A blank keeps the departed guest's id but never matches a guest, so the same id turning
        // up again gets a new row at the bottom.
        const GuestRoom::Guest* g = r.gap ? nullptr : find(r.id);
        if (g) {
            if (r.widget->property("approved").toBool() == g->approved) {
                r.widget->findChild<QLabel*>(QStringLiteral("name"))->setText(g->name);
                next << r;
            } else {
                // A change of approval needs other buttons, so the row is built anew and put in
                // the same place.
                QWidget* fresh = guestRow(g->id, g->name, g->approved);
                m_guestRows->replaceWidget(r.widget, fresh);
                delete r.widget;
                next << Row{g->id, fresh, false};
            }
        } else if (m_pointerOverGuests) {
            if (!r.gap) {
                auto* gap = new QWidget(m_guestList);
                gap->setObjectName(QStringLiteral("gap"));
                // The height has to be read before the old row is deleted.
                gap->setFixedHeight(r.widget->height());
                m_guestRows->replaceWidget(r.widget, gap);
                delete r.widget;
                next << Row{r.id, gap, true};
            } else {
                // A blank survives further refreshes for as long as the pointer stays over the
                // list.
                next << r;
            }
        } else {
            m_guestRows->removeWidget(r.widget);
            delete r.widget;
        }
    }
    for (const GuestRoom::Guest& g : guests) {
        // Blanks are left out of the test, since they carry an id but show no guest.
        const bool shown =
            std::any_of(next.cbegin(), next.cend(), [&](const Row& r) { return !r.gap && r.id == g.id; });
        if (shown) continue;
        QWidget* row = guestRow(g.id, g.name, g.approved);
        m_guestRows->addWidget(row);
        next << Row{g.id, row, false};
    }
    // Until this line m_rows still points at widgets deleted above, so nothing called from the
    // loops may use it.
    m_rows = next;
}

// Notes whether the pointer is over the guest list and passes every event on. The flag must be
// cleared before refreshGuests runs, because that method reads it to decide whether blanks stay.
bool GuestPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_guestList) {
        if (event->type() == QEvent::Enter) m_pointerOverGuests = true;
        if (event->type() == QEvent::Leave) {
            m_pointerOverGuests = false;
            if (std::any_of(m_rows.cbegin(), m_rows.cend(), [](const Row& r) { return r.gap; }))
                refreshGuests();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GuestPanel::refreshHeld()
{
    // takeAt hands over the layout item but does not delete its widget, so both are deleted here,
    // the widget first because it is reached through the item.
    while (QLayoutItem* item = m_heldRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto held = m_room.held();
    m_heldSection->setVisible(!held.isEmpty());
    int i = 0;
    for (const GuestRoom::Held& entry : held) {
        auto* row = new QWidget(m_heldList);
        // The number is the position in the list, from 0, so a mark's name can change after any
        // rebuild.
        row->setObjectName(QStringLiteral("held:") + QString::number(i++));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        auto* tile = new ThumbTile(row);
        auto* tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        tileLayout->addWidget(new HeldThumb(entry.mark, m_room.library(), tile));
        h->addWidget(tile);
        auto* words = new QVBoxLayout;
        auto* name = Look::label(m_room.name(entry.guest), Font::callout, false, false, row);
        name->setObjectName(QStringLiteral("name"));
        // Marks held merely for preview keep the quiet look; any other reason is set in orange to
        // stand out.
        const bool preview = entry.reason == GuestRoom::previewReason;
        auto* reason = Look::label(entry.reason, Font::caption, preview, true, row);
        reason->setObjectName(QStringLiteral("reason"));
        if (!preview) Theme::setTextColor(reason, Look::systemOrange());
        words->addWidget(name);
        words->addWidget(reason);
        // The buttons go under the words: beside them, two buttons of this style leave the
        // reason too narrow a column and it wraps a word to a line.
        auto* buttons = new QHBoxLayout;
        auto* show = small(QStringLiteral("Show"), QStringLiteral("show"), row);
        auto* discard = small(QStringLiteral("Discard"), QStringLiteral("discard"), row);
        // The entry is captured by value, because the local list it comes from is gone by the time
        // a button is clicked.
        connect(show, &QPushButton::clicked, &m_room, [this, entry] { m_room.show(entry); });
        connect(discard, &QPushButton::clicked, &m_room, [this, entry] { m_room.discard(entry); });
        buttons->addWidget(show);
        buttons->addWidget(discard);
        buttons->addStretch();
        words->addLayout(buttons);
        h->addLayout(words, 1);
        m_heldRows->addWidget(row);
    }
}

// The panel has no parent and deletes itself when closed, so a caller must not use a plain pointer
// to it after that.
GuestPanel* GuestPanel::make(GuestRoom& room)
{
    auto* panel = new GuestPanel(room);
    panel->setWindowTitle(QStringLiteral("Guests"));
    // Set before the window is shown, since changing the flags of a visible window hides it.
    panel->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    // Appearing does not take the keyboard focus from the window the host is working in.
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing forgets it; the next openPanel makes a new one.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // By the display's top-right corner, within what the screen has room for at its scale.
    WindowFit::openTopRight(panel, QSize(panelWidth, panelHeight), 20);
    return panel;
}

// Does nothing for a null panel. It shows and raises the window without asking for activation,
// then passes its native id on so that it appears on all desktops.
void GuestPanel::front(QWidget* panel)
{
    if (!panel) return;
    panel->show();
    panel->raise();
    Platform::get<RunningApps>().setOnAllDesktops(panel->winId());
}
