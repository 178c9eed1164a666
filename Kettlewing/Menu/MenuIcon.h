#pragma once

#include <QIcon>
#include <QObject>
#include <functional>

class TrayLook;

// The tray icon's look, which shows what a tool put in the TrayLook, and its start-up jobs:
// hand the window opener to code outside the views and, until the welcome is done, open it.
class MenuIcon : public QObject {
    Q_OBJECT
public:
    // `openWindow` opens a window by identifier; `bringToFront` raises the app first.
    MenuIcon(TrayLook& look, std::function<void(const QString&)> openWindow,
             std::function<void()> bringToFront = {}, QObject* parent = nullptr);

    // The current tool look's symbol, else "wrench.and.screwdriver".
    QString symbol() const;
    // The current tool look's label, else "Kettlewing".
    QString label() const;
    QIcon icon() const;

    // Runs the start-up jobs the first time only.
    void shown();

signals:
    // The symbol or label changed.
    void changed();

private:
    TrayLook& m_look;
    std::function<void(const QString&)> m_openWindow;
    std::function<void()> m_bringToFront;
    bool m_opened = false;
};
