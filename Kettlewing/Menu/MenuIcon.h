#pragma once

#include <QIcon>
#include <QObject>
#include <functional>

class AwakeController;

// The tray icon's look, which tells whether the computer is kept awake, and its start-up jobs:
// hand the window opener to code outside the views and, until the welcome is done, open it.
class MenuIcon : public QObject {
    Q_OBJECT
public:
    // `openWindow` opens a window by identifier; `bringToFront` raises the app first.
    MenuIcon(AwakeController& awake, std::function<void(const QString&)> openWindow,
             std::function<void()> bringToFront = {}, QObject* parent = nullptr);

    // "cup.and.saucer.fill" while a plan runs and something holds the computer awake, else
    // "wrench.and.screwdriver".
    QString symbol() const;
    // "Kettlewing, computer kept awake" (on the same terms) or "Kettlewing".
    QString label() const;
    QIcon icon() const;

    // Runs the start-up jobs the first time only.
    void shown();

signals:
    // The symbol or label changed.
    void changed();

private:
    bool keptAwake() const;

    AwakeController& m_awake;
    std::function<void(const QString&)> m_openWindow;
    std::function<void()> m_bringToFront;
    bool m_opened = false;
};
