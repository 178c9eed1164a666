#pragma once

#include "Kettlewing/Screen/Overlay.h"

#include <QWidget>

// A frameless window over one monitor, on top of everything and on every workspace, holding
// one tool's view. Keys go to the installed handler first; Esc then ends the current overlay.
class OverlayWindow : public QWidget {
    Q_OBJECT
public:
    // `takesKeys`: the one window of an overlay that the keyboard goes to. In a Wayland session
    // it is a full-screen window the compositor manages (the only way an Xwayland window gets
    // the keyboard there); the others bypass it, as every one does on X11, so each stays on its
    // own monitor.
    explicit OverlayWindow(QWidget* parent = nullptr, bool takesKeys = true);

    // Takes over `content` and lays it out over the whole window.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Lets what the content leaves clear show the desktop through, where a compositor blends
    // windows. Before the window is first made.
    void setSeeThrough();

    void setKeyHandler(Overlay::KeyHandler handler) { m_keyHandler = std::move(handler); }
    bool hasKeyHandler() const { return bool(m_keyHandler); }

signals:
    void painted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_content = nullptr;
    Overlay::KeyHandler m_keyHandler;
    bool m_seeThrough = false;
};
