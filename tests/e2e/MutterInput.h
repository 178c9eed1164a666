#pragma once

// A keyboard and a pointer of the test's own in mutter, through its remote desktop: headless
// mutter has no input devices, and a client gets the keyboard's focus only once the seat has one.
// The session lasts while this process's session-bus connection does.
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QString>

class MutterInput {
public:
    // evdev codes.
    static constexpr uint escapeKey = 1, returnKey = 28, leftShift = 42;

    bool make()
    {
        QDBusInterface remote(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                              QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                              QStringLiteral("org.gnome.Mutter.RemoteDesktop"));
        const QDBusReply<QDBusObjectPath> created = remote.call(QStringLiteral("CreateSession"));
        if (!created.isValid()) return false;
        m_path = created.value().path();
        return session().call(QStringLiteral("Start")).type() == QDBusMessage::ReplyMessage;
    }
    // Pressed and let go.
    bool press(uint key)
    {
        return session().call(QStringLiteral("NotifyKeyboardKeycode"), key, true).type() ==
                   QDBusMessage::ReplyMessage &&
               session().call(QStringLiteral("NotifyKeyboardKeycode"), key, false).type() ==
                   QDBusMessage::ReplyMessage;
    }
    bool move(double dx, double dy)
    {
        return session().call(QStringLiteral("NotifyPointerMotionRelative"), dx, dy).type() ==
               QDBusMessage::ReplyMessage;
    }

private:
    QDBusInterface session() const
    {
        return QDBusInterface(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), m_path,
                              QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"));
    }
    QString m_path;
};
