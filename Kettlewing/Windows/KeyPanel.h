#pragma once

#include <QWidget>

// The window of the keyboard-driven pop-ups (the clipboard picker, the launcher): frameless,
// above other windows, drawing nothing of its own (the content draws its rounded background),
// and able to take typing while it floats over another application. Built anew each time its
// pop-up opens and never shown again once closed.
class KeyPanel : public QWidget {
    Q_OBJECT
public:
    // `content` becomes the panel's only child, filling it. `allDesktops` keeps it on every
    // virtual desktop (the launcher's).
    KeyPanel(QWidget* content, QSize size, bool allDesktops = false);

    // Shows the panel and makes it the active window, naming the time of the key press that
    // opened it (0 when unknown) so that the window manager lets it take the keyboard.
    void present(quint32 userTime = 0);

    QWidget* content() const { return m_content; }

Q_SIGNALS:
    // The panel hid because the app stopped being the active one (the user clicked into
    // another app), as such panels do; its pop-up counts as closed.
    void hiddenOnDeactivation();

private:
    QWidget* m_content;
    bool m_allDesktops;
    bool m_appWasActive = false;
};
