/*
 * Records a key combination through a button that changes between idle and recording. start()
 * grabs the keyboard for the button, eventFilter() sees the button's events and hands key presses
 * to handleKey(), and that either refuses the key and keeps recording or ends through stop().
 * m_recording and m_shortcut hold the whole state, and refresh() derives the look from them, so it
 * has to run after each change. A value the user sets goes through setValue(), which emits; one
 * set by the caller goes through setShortcut(), which doesn't.
 */
#include "Kettlewing/Keys/ShortcutRecorder.h"

#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Theme.h"
#include "Platform/KeyLayout.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

// Compared with the codes KeyLayout returns, not with Qt::Key values.
constexpr quint32 escapeKey = 53;
constexpr quint32 deleteKey = 51;
constexpr quint32 forwardDeleteKey = 117;

constexpr quint64 shiftFlag = 0x20000;
constexpr quint64 controlFlag = 0x40000;
constexpr quint64 optionFlag = 0x80000;
constexpr quint64 commandFlag = 0x100000;

// Super is Command on this desktop, as for the global keys.
quint64 eventFlags(Qt::KeyboardModifiers modifiers)
{
    // Each modifier has its own bit, so they combine by OR: Ctrl+Shift gives 0x40000 | 0x20000 =
    // 0x60000.
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= shiftFlag;
    if (modifiers & Qt::ControlModifier) flags |= controlFlag;
    if (modifiers & Qt::AltModifier) flags |= optionFlag;
    if (modifiers & Qt::MetaModifier) flags |= commandFlag;
    return flags;
}

// A modifier pressed alone is no key press yet.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorder::ShortcutRecorder(QWidget* parent)
    : QWidget(parent), m_button(new QPushButton(this)), m_remove(new QToolButton(this)),
      m_hint(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_button->setMinimumWidth(128);
    // The button has the focus and the keyboard grab, so key events go to it and this widget sees
    // them only through the filter.
    m_button->installEventFilter(this);
    setFocusProxy(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] { m_recording ? stop() : start(); });

    m_remove->setAutoRaise(true);
    m_remove->setIcon(
        Symbols::icon(QStringLiteral("xmark.circle.fill"), palette().color(QPalette::PlaceholderText)));
    m_remove->setToolTip(QStringLiteral("Remove this shortcut"));
    m_remove->setFocusPolicy(Qt::TabFocus);
    // Needs no stop(): refresh() hides this button while recording.
    connect(m_remove, &QToolButton::clicked, this, [this] { setValue(std::nullopt); });

    QFont caption = m_hint->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_hint->setFont(caption);
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, hintPalette.color(QPalette::PlaceholderText));
    m_hint->setPalette(hintPalette);

    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // The child widgets still exist here, since QWidget's destructor deletes them later, so the
    // grab can be released and the end reported.
    stop();
}

void ShortcutRecorder::setShortcut(std::optional<Shortcut> shortcut)
{
    m_shortcut = shortcut;
    refresh();
}

QString ShortcutRecorder::hint() const
{
    return m_hint->text();
}

void ShortcutRecorder::start()
{
    if (m_recording) return;
    m_recording = true;
    // Set before refresh(), which shows the hint label only when it has text.
    m_hint->setText(QStringLiteral("Use Super, Ctrl or Alt (or an F-key). Esc cancels."));
    refresh();
    emit recordingChanged(true);
    // The page may have been closed by whoever heard the start.
    if (!m_recording) return;
    m_button->setFocus(Qt::OtherFocusReason);
    m_button->grabKeyboard();
}

void ShortcutRecorder::stop()
{
    // stop() also runs when idle, on hiding and destruction, so the grab is released only if this
    // button has it.
    if (QWidget::keyboardGrabber() == m_button) m_button->releaseKeyboard();
    const bool wasRecording = m_recording;
    // Cleared before the signal goes out, so a listener that calls stop() again causes no second
    // report.
    m_recording = false;
    m_hint->clear();
    refresh();
    if (wasRecording) emit recordingChanged(false);
}

void ShortcutRecorder::setValue(std::optional<Shortcut> shortcut)
{
    m_shortcut = shortcut;
    refresh();
    emit shortcutChanged(shortcut);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_button || !m_recording) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Keeps the window's own shortcuts from taking the key.
        event->accept();
        return true;
    case QEvent::KeyPress:
        handleKey(static_cast<QKeyEvent*>(event));
        return true;
    // Swallowed like the press, so the button doesn't act on a key meant for the recording.
    case QEvent::KeyRelease:
        return true;
    case QEvent::FocusOut:
        // A click elsewhere, or another window taking the keyboard.
        stop();
        // The button still has to handle its own loss of focus.
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void ShortcutRecorder::handleKey(QKeyEvent* event)
{
    // Waits without a beep, so the user can hold Ctrl first and add the real key after it.
    if (isModifierKey(event->key())) return;
    const quint64 flags = eventFlags(event->modifiers());
    const std::optional<quint32> code = Platform::get<KeyLayout>().keyCode(event->nativeScanCode());
    if (!code) {
        // A key without a virtual key code cannot be stored.
        QApplication::beep();
        emit keyRefused();
        return;
    }
    const quint32 key = *code;
    // Only a bare Esc cancels. With Ctrl, Alt or Super held it goes on and is recorded like
    // another key.
    if (key == escapeKey && flags == 0) {
        stop();
        return;
    }
    if ((key == deleteKey || key == forwardDeleteKey) && flags == 0) {
        setValue(std::nullopt);
        stop();
        return;
    }
    // Shift alone doesn't count. Shift+A gives flags 0x20000, so it is refused unless the key is a
    // function key, while Ctrl+Shift+A gives 0x60000 and is accepted. After a refusal recording
    // goes on.
    const bool hasCommandKey = flags & (controlFlag | optionFlag | commandFlag);
    if (!hasCommandKey && !Shortcut::functionKeys().contains(key)) {
        QApplication::beep();
        emit keyRefused();
        return;
    }
    // The value goes out before the end of recording, so a listener already has the new shortcut
    // when recordingChanged(false) arrives.
    setValue(Shortcut{key, Shortcut::carbonModifiers(flags)});
    stop();
}

void ShortcutRecorder::hideEvent(QHideEvent* event)
{
    stop();
    QWidget::hideEvent(event);
}

void ShortcutRecorder::changeEvent(QEvent* event)
{
    // refresh() copies colours out of the palette, so they have to be taken again when it changes.
    // It sets the button's palette, not this widget's, and so doesn't bring the event back here.
    if (event->type() == QEvent::PaletteChange) refresh();
    QWidget::changeEvent(event);
}

void ShortcutRecorder::refresh()
{
    QPalette p = palette();
    QColor colour;
    // Recording comes before the value, so setShortcut() during a recording leaves the prompt in
    // place.
    if (m_recording) {
        m_button->setText(QStringLiteral("Press a shortcut…"));
        colour = Theme::brass();
    } else if (m_shortcut) {
        m_button->setText(m_shortcut->display());
        colour = p.color(QPalette::ButtonText);
    } else {
        m_button->setText(QStringLiteral("Record Shortcut"));
        colour = p.color(QPalette::PlaceholderText);
    }
    QPalette buttonPalette = m_button->palette();
    buttonPalette.setColor(QPalette::ButtonText, colour);
    m_button->setPalette(buttonPalette);
    m_remove->setVisible(m_shortcut.has_value() && !m_recording);
    m_hint->setVisible(!m_hint->text().isEmpty());
}
