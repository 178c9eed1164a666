/*
 * Relaunches the program and reports when the X display goes away. The caller owns the watch
 * through the returned pointer, and dropping it stops the watching.
 */
#include "Platform/Linux/LinuxAppControl.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <cstdlib>
#include <utility>
#include <xcb/xcb.h>

namespace {
struct DisplayEndWatch {
    xcb_connection_t* connection = nullptr;
    std::function<void()> ended;
    std::unique_ptr<QSocketNotifier> notifier;

    // The notifier goes first, as it watches the descriptor that xcb_disconnect closes.
    ~DisplayEndWatch()
    {
        notifier.reset();
        if (connection) xcb_disconnect(connection);
    }

    void drain()
    {
        // Events are read only to be freed; reading is what makes xcb notice a closed connection.
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection))
            std::free(e);
        if (!xcb_connection_has_error(connection)) return;
        // A closed socket stays readable and would wake the notifier again and again.
        notifier->setEnabled(false);
        // Once: what it calls may let go of this watch.
        if (auto call = std::exchange(ended, {})) call();
    }
};
} // namespace

bool LinuxAppControl::resetPermissionRecord(const QStringList&)
{
    return false;
}

bool LinuxAppControl::relaunchAfterExit()
{
    return QProcess::startDetached(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--after"), QString::number(QCoreApplication::applicationPid())});
}

std::shared_ptr<void> LinuxAppControl::watchDisplayEnd(std::function<void()> ended)
{
    xcb_connection_t* c = xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr);
    auto watch = std::make_shared<DisplayEndWatch>();
    // Set before the error check: xcb wants even a failed connection disconnected, which the
    // destructor does.
    watch->connection = c;
    if (xcb_connection_has_error(c)) return {};
    watch->ended = std::move(ended);
    watch->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    // A plain pointer, since a shared one held by the watch's own notifier would keep the watch
    // alive for good.
    DisplayEndWatch* self = watch.get();
    QObject::connect(watch->notifier.get(), &QSocketNotifier::activated, [self] { self->drain(); });
    return watch;
}
