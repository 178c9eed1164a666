#pragma once

#include "KettlewingKit/Core/Shortcut.h"

#include <QWidget>
#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QToolButton;

// The control that sets a global shortcut: a button showing the shortcut that, once
// clicked, takes the next acceptable key press of its own field as the new shortcut.
// While recording it holds the keyboard; every way out (a key, Esc, a click on the button
// or elsewhere, hiding or closing the page) hands it back and reports the end once.
// Applying the shortcut is the caller's business: it listens to shortcutChanged and
// recordingChanged (suspending the tool hot keys while recording is true).
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutRecorder(QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    std::optional<Shortcut> shortcut() const { return m_shortcut; }
    // Shows the value; does not emit shortcutChanged.
    void setShortcut(std::optional<Shortcut> shortcut);

    bool isRecording() const { return m_recording; }
    QString hint() const;

    // Turns on recording, as a click on the idle button does.
    void start();
    // Ends recording, as a second click does; does nothing when idle.
    void stop();

    QPushButton* button() const { return m_button; }
    QToolButton* removeButton() const { return m_remove; }

signals:
    // The user recorded a new shortcut, or cleared it (none).
    void shortcutChanged(std::optional<Shortcut> shortcut);
    // True when recording starts and false when it ends, once each.
    void recordingChanged(bool recording);
    // A key press that cannot be a shortcut was refused with the system beep.
    void keyRefused();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void handleKey(QKeyEvent* event);
    void setValue(std::optional<Shortcut> shortcut);
    void refresh();

    std::optional<Shortcut> m_shortcut;
    bool m_recording = false;
    QPushButton* m_button;
    QToolButton* m_remove;
    QLabel* m_hint;
};
