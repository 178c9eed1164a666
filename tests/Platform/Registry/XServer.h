#pragma once

#include "tests/support/XSession.h"

// An Xvfb of the test's own, optionally with openbox as its window manager. A thin face of
// XSession (tests/support/XSession.h), which new tests use directly.
class XServer : public XSession {
public:
    XServer() : XSession(small()) {}
    QByteArray error() const { return XSession::error().toUtf8(); }

private:
    static Options small()
    {
        Options o;
        o.screens = {QSize(640, 480)};
        return o;
    }
};
