#pragma once

// Stand-ins for logind's and the screen saver's inhibitors, offered on a private bus by a test
// (run under dbus-run-session) on connections of their own.
#include <QDBusContext>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

class FakeLogin : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    struct Lock {
        QStringList args;
        int readEnd = -1;
    };
    std::vector<Lock> locks;
    bool refuse = false;

    ~FakeLogin() override
    {
        for (auto& l : locks)
            ::close(l.readEnd);
    }

    // The lock is given back once every copy of the descriptor handed out is closed.
    bool released(std::size_t i) const
    {
        pollfd p{locks.at(i).readEnd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        char c;
        return (p.revents & POLLHUP) || ::read(locks.at(i).readEnd, &c, 1) == 0;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
            return {};
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        locks.push_back({{what, who, why, mode}, fds[0]});
        QDBusUnixFileDescriptor out(fds[1]); // keeps a copy of its own
        ::close(fds[1]);
        return out;
    }
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::vector<QStringList> inhibits;
    std::vector<uint> uninhibits;
    uint nextCookie = 41;

    int active() const { return int(inhibits.size()) - int(uninhibits.size()); }

public Q_SLOTS:
    uint Inhibit(const QString& app, const QString& reason)
    {
        inhibits.push_back({app, reason});
        return ++nextCookie;
    }
    void UnInhibit(uint cookie) { uninhibits.push_back(cookie); }
};
