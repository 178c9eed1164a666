/*
 * Carries SIGTERM, SIGINT and SIGHUP out of the signal handler into the event loop. onSignal
 * writes the signal's number as one byte to a socket pair; the notifier at the other end reads it,
 * emits received, then quits.
 */
#include "Kettlewing/Shell/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int pipeFds[2] = {-1, -1};

void onSignal(int sig)
{
    const char c = static_cast<char>(sig);
    // Only async-signal-safe work here; the main thread does the rest.
    [[maybe_unused]] auto n = ::write(pipeFds[0], &c, 1);
}
} // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char c = 0;
        if (::read(pipeFds[1], &c, 1) == 1)
            emit received(c);
        QCoreApplication::quit();
    });
    // The handlers go in last, once the pair and notifier exist; without a pair the signals keep
    // their earlier handling.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

QuitOnSignal::~QuitOnSignal()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
}
