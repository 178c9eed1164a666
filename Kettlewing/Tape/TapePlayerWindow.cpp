/*
 * Builds the player window around one TapePlayer: the picture on top, the timeline under it and
 * the control bar at the bottom. Clicks, drags and keys become calls on the player, whose changed
 * signal then repaints the picture and timeline and runs the bar's refresh, so the widgets hold
 * almost no state of their own. Painting and drawing both place the movie with videoRect(), which
 * keeps a mark under the mouse that made it. While stepped in, each mouse step goes through draw()
 * and comes back to the screen as the player's current mark. Keys are caught by a filter on the
 * whole application and narrowed down to this window.
 */
#include "Kettlewing/Tape/TapePlayerWindow.h"

#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageDraw.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "Kettlewing/Tape/TapePlayer.h"
#include "Kettlewing/Tape/TapeStore.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "KettlewingKit/Core/ShortTime.h"
#include "KettlewingKit/Tape/TapeInfo.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The movie and the marks over it; drags draw while stepped in.
class TapePicture : public QWidget {
public:
    TapePicture(TapePlayer& player, StageController& stage, StampLibrary& library)
        : m_player(player), m_stage(stage), m_library(library)
    {
        setMinimumSize(320, 180);
        // Tells Qt not to clear the background first, so paintEvent() has to cover the whole
        // widget, as its black fill does.
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&player, &TapePlayer::changed, this, qOverload<>(&QWidget::update));
        connect(&player, &TapePlayer::frameChanged, this, qOverload<>(&QWidget::update));
        // The pointer's look belongs to the Stage and not to the tape, so a change there needs a
        // repaint of its own.
        connect(&stage, &StageController::pointerChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    // Worked out afresh from the present size at each use, so a resize needs no handling.
    QRectF video() const
    {
        return TapePlayerView::videoRect(m_player.info().displayFrame.size(), QSizeF(size()));
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const QRectF v = video();
        if (!m_player.frame().isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(v, m_player.frame());
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.save();
        const TapeInfo& info = m_player.info();
        // Display points to widget points: a display 1920 wide shown 960 wide gives 0.5. With the
        // painter scaled, marks keep their recorded coordinates and line widths shrink along with
        // the picture. The lower bound of 1 avoids dividing by zero for an empty display.
        const double scale = v.width() / std::max(1.0, info.displayFrame.width());
        p.translate(v.topLeft());
        p.scale(scale, scale);
        const QPointF origin = info.displayFrame.topLeft();
        // Taken at the play position and not at the frame's time, so the marks keep moving when
        // the decoder lags behind.
        const TapeTrack::State state = m_player.track().state(m_player.time());
        QList<StageMark> marks = state.board.marks;
        // Pending marks and the one being dragged go after the recorded ones, so they lie on top.
        marks += m_player.pending();
        if (m_player.current()) marks.append(*m_player.current());
        // Pinned marks were recorded where they showed, so every mark is drawn on the screen.
        for (const StageMark& m : marks) {
            if (const InkStroke* ink = m.ink())
                StageDraw::ink(p, *ink, origin);
            else if (const StampMark* stamp = m.stamp())
                StageDraw::stamp(p, *stamp, origin, m_library);
        }
        if (state.pointer) StageDraw::pointer(p, m_stage.pointer(), *state.pointer, {}, origin, false);
        // Back to widget coordinates; the border below is sized in those.
        p.restore();
        if (m_player.intervening()) {
            QPainterPath border;
            // Inset by half of the pen's width of 3, so the whole line falls inside the picture.
            border.addRoundedRect(v.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
            p.setPen(QPen(Theme::brass(), 3));
            p.drawPath(border);
        }
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // Remembered whether stepped in or not; step() decides if it counts. A drag begun before
        // stepping in therefore draws from where the button went down, with the first move after.
        m_start = e->position();
        step(e->position());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_start) step(e->position());
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        m_start.reset();
        // The tape may have been resumed or cancelled by key or button in the middle of a drag,
        // and then there is no mark left to finish.
        if (m_player.intervening() && m_player.current()) m_player.finishCurrent();
    }

private:
    // Replaces the player's current mark with the one draw() makes from it, so the mark grows or
    // is rebuilt with each move and the player's changed signal repaints it.
    void step(QPointF at)
    {
        if (!m_player.intervening() || !m_start) return;
        m_player.setCurrent(
            TapePlayerView::draw(m_player.current(), m_player.info(), m_stage, *m_start, at, video()));
    }

    TapePlayer& m_player;
    StageController& m_stage;
    StampLibrary& m_library;
    std::optional<QPointF> m_start;
};

// Played part, additions, chapters and the playhead; a drag seeks unless stepped in.
class TapeTimeline : public QWidget {
public:
    explicit TapeTimeline(TapePlayer& player) : m_player(player)
    {
        setObjectName(QStringLiteral("timeline"));
        setFixedHeight(34);
        connect(&player, &TapePlayer::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    // The widget's x for a time, the inverse of seek(): with a duration of 120 and a width of 600,
    // 30 seconds lie at 150. The bound of 0.01 keeps an empty tape from dividing by zero.
    double x(double t) const { return t / std::max(m_player.info().duration, 0.01) * width(); }

    // Paints from back to front: the bar, the played part, the additions, the chapters, and the
    // playhead last so nothing hides it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double mid = height() / 2.0;
        QColor track = palette().color(QPalette::WindowText);
        track.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(0, mid - 4, width(), 8), 4, 4);
        QColor played = Theme::brass();
        played.setAlphaF(0.7);
        p.setBrush(played);
        p.drawRoundedRect(QRectF(0, mid - 4, std::max(0.0, x(m_player.time())), 8), 4, 4);
        p.setBrush(QColor(Qt::yellow));
        for (double t : m_player.track().additions())
            p.drawRoundedRect(QRectF(x(t) - 3, mid - 8, 6, 16), 2, 2);
        QFont small = font();
        small.setPointSizeF(9);
        p.setFont(small);
        QColor bar = palette().color(QPalette::WindowText);
        bar.setAlphaF(0.6);
        for (const TapeChapter& c : m_player.track().chapters) {
            p.setBrush(bar);
            p.drawRect(QRectF(x(c.t) - 1, mid - 6, 2, 12));
            // Text needs a pen while the shapes are drawn without an outline, so the pen is set
            // for the name and taken away again before the next chapter's bar.
            p.setPen(palette().color(QPalette::PlaceholderText));
            p.drawText(QPointF(x(c.t) - 1, mid - 8), c.name);
            p.setPen(Qt::NoPen);
        }
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(0, 0, 0, 84), 1));
        p.drawEllipse(QRectF(x(m_player.time()) - 7, mid - 7, 14, 14));
    }
    // Press and move both seek, so a click jumps at once. Dragging past either end is fine: the
    // player's seek() limits the time to the tape.
    void mousePressEvent(QMouseEvent* e) override { seek(e->position().x()); }
    void mouseMoveEvent(QMouseEvent* e) override { seek(e->position().x()); }
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip) return QWidget::event(e);
        // Each stepped-in addition's tick says when it was added; the rest of the line says nothing.
        auto* help = static_cast<QHelpEvent*>(e);
        const double mid = height() / 2.0;
        for (double t : m_player.track().additions()) {
            const QRectF tick(x(t) - 3, mid - 8, 6, 16);
            // Where ticks overlap, the first in the list gives the text.
            if (!tick.contains(help->pos())) continue;
            QToolTip::showText(help->globalPos(), QStringLiteral("Added at ") + TapeInfo::clock(t), this,
                               tick.toAlignedRect());
            return true;
        }
        // Hides a text still showing from a tick the mouse has left.
        QToolTip::hideText();
        e->ignore();
        return true;
    }

private:
    // The time under an x, the inverse of x(): 150 of 600 on a tape of 120 seconds gives 30. While
    // stepped in it does nothing, so a drag here can't shift the moment at which resume() writes
    // the marks.
    void seek(double at)
    {
        if (m_player.intervening() || width() <= 0) return;
        m_player.seek(std::max(m_player.info().duration, 0.01) * (at / width()));
    }
    TapePlayer& m_player;
};

// Makes an icon button without a parent; the layout it is added to gives it one. It takes no
// focus, so a click on it leaves the keyboard where it was.
QToolButton* symbolButton(const QString& symbol, const QString& help)
{
    auto* b = new QToolButton;
    b->setIcon(Symbols::icon(symbol));
    b->setToolTip(help);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

TapePlayerView::TapePlayerView(TapePlayer& player, StageController& stage, StampLibrary& library,
                               QWidget* parent)
    : QWidget(parent), m_player(player)
{
    setMinimumSize(640, 420);
    Theme::tint(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch of 1 gives the picture all the spare height; the timeline and the bar keep
    // theirs.
    column->addWidget(new TapePicture(player, stage, library), 1);
    auto* timelineBox = new QVBoxLayout;
    timelineBox->setContentsMargins(12, 8, 12, 0);
    timelineBox->addWidget(new TapeTimeline(player));
    column->addLayout(timelineBox);

    // The watching controls at the leading edge and the stepping in, the versions and the export
    // at the trailing one; where the window is too narrow for both on one line, the second part
    // goes under the first, and each part onto as many lines as it needs.
    auto* bar = new FormRow;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(10);
    bar->setVerticalSpacing(10);
    bar->setLeastWidth(FormRow::ownWidth);
    column->addLayout(bar);
    auto* watching = new FlowLayout(nullptr, 10, 10);
    bar->addLayout(watching);
    auto* acting = new FlowLayout(nullptr, 10, 10);
    bar->addLayout(acting);
    QToolButton* previous =
        symbolButton(QStringLiteral("backward.end.fill"), QStringLiteral("Previous chapter"));
    connect(previous, &QToolButton::clicked, &player, &TapePlayer::previousChapter);
    QToolButton* play = symbolButton(QStringLiteral("play.fill"), QStringLiteral("Play or pause (Space)"));
    play->setMinimumWidth(20);
    connect(play, &QToolButton::clicked, &player, &TapePlayer::toggle);
    QToolButton* next = symbolButton(QStringLiteral("forward.end.fill"), QStringLiteral("Next chapter"));
    connect(next, &QToolButton::clicked, &player, &TapePlayer::nextChapter);
    auto* clock = new QLabel;
    QFont mono = clock->font();
    mono.setFamily(QStringLiteral("monospace"));
    clock->setFont(mono);
    auto* speed = new QComboBox;
    speed->setToolTip(QStringLiteral("Speed"));
    speed->setFixedWidth(80);
    for (double s : TapeInfo::speeds)
        speed->addItem(TapeInfo::speedName(s), s);
    speed->setCurrentIndex(speed->findData(player.speed()));
    // activated comes from the user's choice only, so setting the index in code doesn't call
    // setSpeed().
    connect(speed, &QComboBox::activated, this,
            [&player, speed](int i) { player.setSpeed(speed->itemData(i).toDouble()); });
    auto* chapter = new QPushButton(QStringLiteral("Chapter Here"));
    chapter->setToolTip(QStringLiteral("Mark a chapter at this moment (M)"));
    connect(chapter, &QPushButton::clicked, &player, &TapePlayer::addChapter);
    QLabel* hint =
        Look::wrapped(QStringLiteral("Draw on the picture with Stage's pen, highlighter, shapes or stamps."),
                      nullptr, Look::Font::caption, true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, &player, &TapePlayer::cancel);
    auto* resume = new QPushButton(QStringLiteral("Resume"));
    resume->setDefault(true);
    resume->setToolTip(
        QStringLiteral("Writes what you drew into the tape here, as a new version, and plays on (R)"));
    connect(resume, &QPushButton::clicked, &player, &TapePlayer::resume);
    auto* intervene = new QPushButton(QStringLiteral("Intervene"));
    intervene->setToolTip(QStringLiteral("Freeze the tape here and draw on it (I)"));
    connect(intervene, &QPushButton::clicked, &player, &TapePlayer::intervene);
    auto* versions = new QPushButton;
    versions->setFixedWidth(120);
    auto* versionMenu = new QMenu(versions);
    versions->setMenu(versionMenu);
    auto* exportMovie = new QPushButton(QStringLiteral("Export Movie…"));
    connect(exportMovie, &QPushButton::clicked, this, [&player] {
        if (auto* store = &StageTape::shared()) store->exportMovie(player.info());
    });

    for (QWidget* w : std::initializer_list<QWidget*>{previous, play, next, clock, speed, chapter})
        watching->addWidget(w);
    for (QWidget* w : std::initializer_list<QWidget*>{hint, cancel, resume, intervene, versions, exportMovie})
        acting->addWidget(w);

    // Reads everything from the player again instead of following single changes. It runs at every
    // changed signal, about 30 times a second while playing, so it should stay cheap. The widget
    // pointers are captured by value, because the constructor's locals are gone by the time it
    // runs.
    auto refresh = [=, &player] {
        const bool in = player.intervening();
        play->setIcon(
            Symbols::icon(player.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
        // Matches key(), where Space does nothing while stepped in; play() would refuse as well.
        play->setEnabled(!in);
        const QString whole = TapeInfo::clock(player.info().duration);
        clock->setText(TapeInfo::clock(player.time()) + QStringLiteral(" / ") + whole);
        // As wide as the clock at its end, so the controls stay put as it runs.
        clock->setMinimumWidth(clock->fontMetrics().horizontalAdvance(whole + QStringLiteral(" / ") + whole));
        // The hint, Cancel and Resume trade places with Intervene; all of them stay in the layout
        // and are only shown or hidden.
        hint->setVisible(in);
        cancel->setVisible(in);
        resume->setVisible(in);
        intervene->setVisible(!in);
        versions->setText(QStringLiteral("Version %1").arg(player.info().current));
        // clear() deletes the actions the menu owns along with their connections, so rebuilding
        // leaves no stale entries behind.
        versionMenu->clear();
        for (const TapeInfo::Version& v : player.info().versions) {
            const QString when = shortTime(v.made.toLocalTime().time());
            QAction* a =
                versionMenu->addAction(QStringLiteral("Version %1: %2, %3").arg(v.number).arg(v.note, when));
            // A copy for the handler: `v` refers into the player's list, which may have changed by
            // the time the entry is chosen.
            const int number = v.number;
            connect(a, &QAction::triggered, &player, [&player, number] { player.switchTo(number); });
        }
        exportMovie->setEnabled(!StageTape::shared().exporting().has_value());
    };
    connect(&player, &TapePlayer::changed, this, refresh);
    // The export button depends on the tape store and not on the player, so the store's changes
    // must run the refresh too. With this view as the context, the connection ends when the view
    // does.
    connect(&StageTape::shared(), &StageTape::changed, this, refresh);
    // No signal has come yet, so the first texts and visibilities are set by hand.
    refresh();
    // Letter keys anywhere in the window, unless a text field has them.
    qApp->installEventFilter(this);
}

QRectF TapePlayerView::videoRect(QSizeF display, QSizeF area)
{
    if (display.width() <= 0 || display.height() <= 0) return QRectF(QPointF(0, 0), area);
    // The smaller ratio makes both sides fit. A display of 1600 by 900 in an area of 800 by 600
    // gives 0.5 and not 0.67, so the picture is 800 by 450, with 75 left above and below.
    const double s = std::min(area.width() / display.width(), area.height() / display.height());
    const QSizeF fitted(display.width() * s, display.height() * s);
    return QRectF(QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2),
                  fitted);
}

// Leaves the player alone: it returns the mark as it should look now, and the caller sets it.
std::optional<StageMark> TapePlayerView::draw(const std::optional<StageMark>& current, const TapeInfo& info,
                                              const StageController& stage, QPointF start, QPointF at,
                                              const QRectF& video)
{
    const QSizeF size = video.size();
    // fromVideo() is given positions relative to the picture's own corner, so the black margin is
    // taken off first.
    const QPointF s0 = info.fromVideo(start - video.topLeft(), size);
    const QPointF s1 = info.fromVideo(at - video.topLeft(), size);
    InkStroke::Kind kind = InkStroke::Kind::pen;
    switch (stage.tool()) {
    case StageTool::pen:
    case StageTool::highlighter:
        // Freehand strokes gather points: the press makes a stroke from start to start, and each
        // move adds one more point. The stroke keeps the kind, colour and width it began with,
        // even if the tool's settings change during the drag.
        if (current && current->ink()) {
            StageMark grown = *current;
            std::get<InkStroke>(grown.content).points.append(s1);
            return grown;
        }
        kind = stage.tool() == StageTool::pen ? InkStroke::Kind::pen : InkStroke::Kind::highlighter;
        break;
    case StageTool::line:
        // Lines, arrows and boxes are made anew at each step from the start and the present point,
        // so they always have exactly two points.
        kind = InkStroke::Kind::line;
        break;
    case StageTool::arrow:
        kind = InkStroke::Kind::arrow;
        break;
    case StageTool::box:
        kind = InkStroke::Kind::box;
        break;
    // A stamp follows the mouse and ignores where the drag began; it is left where the button is
    // released.
    case StageTool::stamp: {
        StampMark stamp;
        stamp.stampID = stage.stampID();
        stamp.center = s1;
        stamp.size = stage.stampSize();
        stamp.angle = stage.stampAngle();
        stamp.color = stage.color();
        return StageMark::make(stamp);
    }
    case StageTool::pointer:
    case StageTool::eraser:
        kind = InkStroke::Kind::pen;
        break;
    }
    InkStroke ink;
    ink.kind = kind;
    ink.color = stage.color();
    ink.width = stage.width();
    ink.points = {s0, s1};
    return StageMark::make(ink);
}

// A known key counts as used even when the state leaves it nothing to do, as with R while not
// stepped in. The filter then swallows it, so it can't reach a focused button or list.
bool TapePlayerView::key(int key)
{
    switch (key) {
    case Qt::Key_Space:
        if (!m_player.intervening()) m_player.toggle();
        return true;
    case Qt::Key_M:
        // Works while stepped in as well, marking the frozen moment.
        m_player.addChapter();
        return true;
    case Qt::Key_I:
        if (!m_player.intervening()) m_player.intervene();
        return true;
    case Qt::Key_R:
        if (m_player.intervening()) m_player.resume();
        return true;
    default:
        return false;
    }
}

bool TapePlayerView::eventFilter(QObject* watched, QEvent* event)
{
    // Key events also pass through objects that aren't widgets, such as the native window; those
    // must be let by before the cast.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // The first widget of this window to receive the key; a key used here goes no further.
    if (widget->window() != window()) return false;
    // Letters and Space belong to whatever takes typing. Returning false hands the event on
    // unchanged.
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
        qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
        (qobject_cast<QComboBox*>(widget) && static_cast<QComboBox*>(widget)->isEditable()))
        return false;
    return key(static_cast<QKeyEvent*>(event)->key());
}

// The view keeps a reference to the player, so the player must outlive the window.
QWidget* TapePlayerView::open(TapePlayer& player)
{
    return ToolWindows::show(player.info().name, QSize(960, 640), [&player](const ToolWindows::Close&) {
        return new TapePlayerView(player, StageController::shared(), StampLibrary::shared());
    });
}
