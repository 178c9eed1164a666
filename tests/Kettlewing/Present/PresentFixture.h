/*
 * Gives each test of the presentation tools a platform made of fakes and closes what it opened
 * afterwards. SetUp() installs the fakes before any tool exists; a test then opens overlays
 * through present() and openWith(), sends keys with press() and reads the views. settle() runs the
 * deferred deletions that closing windows can leave behind. Including the header also chooses the
 * Qt platform and its monitor layout for the whole test program.
 */
#pragma once

#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Present/BreakScreens.h"
#include "Kettlewing/Present/PresentTools.h"
#include "Kettlewing/Present/ZoomDrawView.h"
#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/FakeScreenGrab.h"
#include "Platform/Fake/FakeSound.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

// Fakes for the preferences, the clock, the sound, the stills and the hot keys; a controller
// over them; nothing left open between cases.
class PresentFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        Platform::install<Defaults>(prefs);
        Platform::install<Clock>(clock);
        Platform::install<Sound>(sound);
        Platform::install<ScreenGrab>(grab);
        auto probe = std::make_shared<FakePermissionProbe>();
        for (Permission p : allPermissions)
            probe->granted[p] = true;
        Platform::install<PermissionProbe>(probe);
        PermissionGate::setProbe({[](Permission) { return true; }, [](Permission) { return true; }});
        Overlay::setWatchdogSeconds(30);
        grab->setImages({quadrants(800, 600), filled(600, 400, QColor(200, 100, 50))});
    }

    void TearDown() override
    {
        // The order matters: the overlay and the break close while the fakes are still installed,
        // settle() then lets their windows go, and Platform::reset() comes last.
        if (Overlay* o = Overlay::current()) o->end();
        BreakScreens::shared().stop();
        settle();
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        tools.reset();
        settle();
        Platform::reset();
    }

    PresentTools& present()
    {
        if (!tools) tools = std::make_unique<PresentTools>(center);
        return *tools;
    }

    static void settle()
    {
        // processEvents() outside a running loop does not carry out deleteLater(), so those events
        // are sent by type. Handling one event can post another, hence three rounds.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static QImage filled(int w, int h, QColor c)
    {
        QImage image(w, h, QImage::Format_RGBA8888);
        image.fill(c);
        return image;
    }

    // Four colours, one per quarter: red, green / blue, white.
    static QImage quadrants(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGBA8888);
        // For 800 by 600 the pixel (399, 299) is red and (400, 300) white; with an odd size the
        // extra column or row goes to the right or bottom half.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelColor(x, y, quadrantColour(x < w / 2, y < h / 2));
        return image;
    }
    static QColor quadrantColour(bool left, bool top)
    {
        if (top) return left ? QColor(255, 0, 0) : QColor(0, 255, 0);
        return left ? QColor(0, 0, 255) : QColor(255, 255, 255);
    }

    // Opens an overlay with `opener` and waits for its windows.
    template <class Opener> Overlay* openWith(Opener opener)
    {
        opener();
        // A QPointer, because the overlay may be deleted while events run; the wait then ends at
        // once. The caller gets null for that, for no overlay and for no window within 5 seconds,
        // and has to check.
        QPointer<Overlay> o = Overlay::current();
        if (!o || !QTest::qWaitFor([&] { return !o || !o->windows().isEmpty(); }, 5000)) return nullptr;
        settle();
        return o;
    }

    static ZoomDrawView* viewOf(Overlay* overlay, int index)
    {
        return qobject_cast<ZoomDrawView*>(overlay->windows().value(index)->content());
    }

    // A key press sent to a widget; whether it was accepted.
    static bool press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      const QString& text = {})
    {
        QKeyEvent e(QEvent::KeyPress, key, modifiers, text);
        // A new key event counts as accepted, so without this an unhandled key would look taken.
        e.ignore();
        QCoreApplication::sendEvent(target, &e);
        return e.isAccepted();
    }

    std::shared_ptr<MemoryDefaults> prefs = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'800'000'000.0);
    std::shared_ptr<FakeSound> sound = std::make_shared<FakeSound>();
    std::shared_ptr<FakeScreenGrab> grab = std::make_shared<FakeScreenGrab>();
    std::shared_ptr<FakeGlobalHotKeys> keys = std::make_shared<FakeGlobalHotKeys>();
    // Built from keys and used by tools, so it has to stand between them: members are made in this
    // order and destroyed in reverse.
    HotKeyCenter center{keys};
    std::unique_ptr<PresentTools> tools;
};

// Chosen before the test main makes the application.
inline const bool presentMonitors = [] {
    qputenv("QT_QPA_PLATFORM",
            ("offscreen:configfile=" + TestEnvironment::besideThisBinary("present-monitors.json")).c_str());
    return true;
}();
