#pragma once

#include "tests/support/XSession.h"

#include <QFile>
#include <QSize>
#include <string>
#include <vector>

// An Xvfb with a window manager (openbox unless named) for a whole test binary, started before the test main
// makes the application (which connects to the display it finds then). `why` says why it is not there.
struct DesktopBeforeMain {
    XSession server;
    std::string why;

    // Started unless `notStarted` is a reason not to; the test listing never starts it. One
    // screen each of `screens`.
    explicit DesktopBeforeMain(std::string notStarted = {}, std::vector<QSize> screens = {QSize(1280, 800)},
                               XSession::Manager manager = XSession::Manager::openbox)
        : server(options(std::move(screens), manager))
    {
        if (listingTests()) notStarted = "not started for the test listing";
        if (!notStarted.empty()) {
            why = std::move(notStarted);
            return;
        }
        if (!server.start()) {
            why = std::string("couldn't start Xvfb with ") + XSession::name(manager) + ": " +
                  server.error().toStdString();
            return;
        }
        server.exportToProcess();
    }

    static XSession::Options options(std::vector<QSize> screens, XSession::Manager manager)
    {
        XSession::Options o;
        o.screens = std::move(screens);
        o.windowManager = true;
        o.manager = manager;
        return o;
    }

    static bool listingTests()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests");
    }
};
