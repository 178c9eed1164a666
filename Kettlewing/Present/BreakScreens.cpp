#include "Kettlewing/Present/BreakScreens.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Screen/SeeThrough.h"
#include "KettlewingKit/Core/ShortTime.h"
#include "KettlewingKit/Present/Drawing.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"
#include "Platform/Sound.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace {
constexpr int focusRetryMs = 50;
constexpr int focusTries = 100;

double clockNow()
{
    return Platform::get<Clock>().now();
}
} // namespace

BreakScreens::BreakScreens(QObject* parent) : QObject(parent), m_now(clockNow())
{
    m_tick.setInterval(tickMs);
    connect(&m_tick, &QTimer::timeout, this, &BreakScreens::update);
    m_focusRetry.setSingleShot(true);
    m_focusRetry.setInterval(focusRetryMs);
    connect(&m_focusRetry, &QTimer::timeout, this, &BreakScreens::takeFocus);
    // The window manager may hand the focus to a window of its own after ours took it; without
    // the focus the arrows and Esc would go nowhere while the break covers every display.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
        if (now || m_windows.isEmpty() || m_focusRetry.isActive()) return;
        m_focusTries = 0;
        m_focusRetry.start();
    });
}

BreakScreens::~BreakScreens()
{
    stop();
}

BreakScreens& BreakScreens::shared()
{
    static QPointer<BreakScreens> screens;
    return SharedObjects::one(screens, [] { return new BreakScreens; });
}

void BreakScreens::start(double minutes)
{
    // A break that replaces one on screen keeps the window active before the first.
    if (m_windows.isEmpty()) m_focus.remember();
    m_now = clockNow();
    m_timer = BreakTimer::starting(PresentLimits::breakMinutes(minutes), m_now);
    m_rang = false;
    // Where nothing blends windows the desktop shows through in a still of it, taken before
    // any break window covers it; a break that replaces one keeps the stills of the first.
    const bool blended = SeeThrough::shared().blended();
    QList<QImage> stills;
    if (!blended) {
        if (m_stills.size() == QGuiApplication::screens().size()) {
            stills = m_stills;
        } else {
            for (QScreen* screen : QGuiApplication::screens())
                stills << SeeThrough::still(screen);
        }
    }
    closeWindows();
    m_stills = stills;
    for (QScreen* screen : QGuiApplication::screens()) {
        // The first one takes the focus (takeFocus).
        auto* window = new OverlayWindow(nullptr, m_windows.isEmpty());
        if (blended) window->setSeeThrough();
        window->setWindowTitle(QStringLiteral("Kettlewing break"));
        window->setGeometry(screen->geometry());
        window->winId();
        if (QWindow* handle = window->windowHandle()) handle->setScreen(screen);
        window->setContent(new BreakView(*this, m_stills.value(int(m_windows.size()))));
        window->setKeyHandler([this](QKeyEvent* event) { return key(event); });
        window->setGeometry(screen->geometry());
        m_windows.append(window);
    }
    for (OverlayWindow* window : std::as_const(m_windows)) {
        window->show();
        window->raise();
    }
    // Focus, not a keyboard grab: a grab would keep the break key itself from starting a
    // new break. The windows bypass the window manager, so the focus is set directly.
    m_focusTries = 0;
    takeFocus();
    m_tick.start();
    emit changed();
}

void BreakScreens::takeFocus()
{
    if (m_windows.isEmpty()) return;
    OverlayWindow* first = m_windows.first();
    if (first->isActiveWindow()) return;
    first->activateWindow();
    first->setFocus(Qt::OtherFocusReason);
    // A window not mapped yet cannot take the focus; ask again until it has it.
    if (++m_focusTries < focusTries) m_focusRetry.start();
}

void BreakScreens::stop()
{
    const bool shown = !m_windows.isEmpty();
    closeWindows();
    m_stills.clear();
    if (shown) m_focus.giveBack();
    const bool had = m_timer.has_value();
    m_timer.reset();
    if (had) emit changed();
}

void BreakScreens::closeWindows()
{
    m_tick.stop();
    m_focusRetry.stop();
    const QList<OverlayWindow*> windows = std::exchange(m_windows, {});
    for (OverlayWindow* window : windows) {
        window->hide();
        window->close();
        // Esc arrives inside the window's own key handler.
        window->deleteLater();
    }
}

void BreakScreens::update()
{
    m_now = clockNow();
    if (m_timer && m_timer->finished(m_now) && !m_rang) {
        m_rang = true;
        Platform::get<Sound>().play(QString::fromLatin1(endSound));
    }
    // Once time is up nothing changes on screen until a key: no tick meanwhile.
    if (!m_timer || (m_rang && m_timer->finished(m_now))) m_tick.stop();
    emit changed();
}

bool BreakScreens::key(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        m_now = clockNow();
        if (m_timer) {
            m_timer->adjust(event->key() == Qt::Key_Up ? 1 : -1, m_now);
            if (!m_tick.isActive()) m_tick.start();
        }
        emit changed();
        return true;
    case Qt::Key_Escape:
        stop();
        return true;
    default:
        return false;
    }
}

BreakView::BreakView(BreakScreens& model, QImage still, QWidget* parent)
    : QWidget(parent), m_model(model), m_still(std::move(still))
{
    setAttribute(Qt::WA_OpaquePaintEvent, !m_still.isNull());
    connect(&model, &BreakScreens::changed, this, &BreakView::refresh);
    m_shown = heading() + clock() + backAt();
}

QString BreakView::heading() const
{
    return m_model.left() > 0 ? QStringLiteral("Break") : QStringLiteral("Time's up");
}

QString BreakView::clock() const
{
    return BreakTimer::clock(m_model.left());
}

QString BreakView::backAt() const
{
    if (!m_model.timer() || m_model.left() <= 0) return {};
    const QDateTime ends = QDateTime::fromMSecsSinceEpoch(qint64(m_model.timer()->ends * 1000));
    return QStringLiteral("Back at ") + shortTime(ends.time(), QLocale::system());
}

QString BreakView::hint()
{
    return QStringLiteral("↑ ↓ add or take a minute · Esc to end");
}

void BreakView::refresh()
{
    const QString shown = heading() + clock() + backAt();
    if (shown == m_shown) return;
    m_shown = shown;
    QWidget::update();
}

void BreakView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor dim = QColor::fromRgbF(0, 0, 0, float(dimming));
    if (m_still.isNull()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), dim);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.drawImage(rect(), m_still);
        p.fillRect(rect(), dim);
    }
    p.setRenderHint(QPainter::TextAntialiasing);

    const bool running = m_model.left() > 0;
    struct Line {
        QString text;
        QFont font;
        QColor color;
        int gapAbove;
    };
    auto font = [this](int px, QFont::Weight weight) {
        QFont f = this->font();
        f.setPixelSize(px);
        f.setWeight(weight);
        return f;
    };
    QFont clockFont = font(160, QFont::Bold);
    clockFont.setStyleHint(QFont::SansSerif);
    QList<Line> lines{
        {heading(), font(34, QFont::DemiBold), QColor::fromRgbF(1, 1, 1, 0.8f), 0},
        {clock(), clockFont, running ? QColor(Qt::white) : Theme::brass(), 18},
    };
    if (running) lines.append({backAt(), font(22, QFont::Normal), QColor::fromRgbF(1, 1, 1, 0.7f), 18});
    lines.append({hint(), font(16, QFont::Normal), QColor::fromRgbF(1, 1, 1, 0.5f), 18 + 24});

    int total = 0;
    for (const Line& line : lines)
        total += line.gapAbove + QFontMetrics(line.font).height();
    int y = (height() - total) / 2;
    for (const Line& line : lines) {
        y += line.gapAbove;
        const int h = QFontMetrics(line.font).height();
        p.setFont(line.font);
        p.setPen(line.color);
        p.drawText(QRect(0, y, width(), h), Qt::AlignCenter, line.text);
        y += h;
    }
}
