#pragma once

#include "tests/support/XSession.h"

#include <QFile>
#include <QSize>
#include <string>

// An Xvfb with openbox for a whole test binary, started before the test main makes the
// application (which connects to the display it finds then). `why` says why it is not there.
struct DesktopBeforeMain {
    XSession server{options()};
    std::string why;

    // Started unless `notStarted` is a reason not to; the test listing never starts it.
    explicit DesktopBeforeMain(std::string notStarted = {})
    {
        if (listingTests()) notStarted = "not started for the test listing";
        if (!notStarted.empty()) {
            why = std::move(notStarted);
            return;
        }
        if (!server.start()) {
            why = "couldn't start Xvfb with openbox: " + server.error().toStdString();
            return;
        }
        server.exportToProcess();
    }

    static XSession::Options options()
    {
        XSession::Options o;
        o.screens = {QSize(1280, 800)};
        o.windowManager = true;
        return o;
    }

    static bool listingTests()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests");
    }
};
