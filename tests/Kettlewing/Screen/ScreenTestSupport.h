/*
 * Gives tests of the screen tools a platform made of fakes, so a case can prepare preferences,
 * stills, recognized text and clipboard beforehand and inspect them afterwards through the
 * fixture's own pointers. SetUp installs the services first and builds the controller last.
 * TearDown goes the other way: it ends the overlay, removes the toast and windows, and resets the
 * platform at the very end. Cases start an overlay through openWith, and settle drains the event
 * queue wherever work may still be pending.
 */
#pragma once

#include "Kettlewing/Screen/Overlay.h"
#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/HUDView.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Platform/Fake/FakeClipboard.h"
#include "Platform/Fake/FakeCompositing.h"
#include "Platform/Fake/FakeResidentMemory.h"
#include "Platform/Fake/FakeScreenGrab.h"
#include "Platform/Fake/FakeTextRecognizer.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

// Fakes for the preferences, the stills and the text recognition, a fresh controller, and
// nothing left open between cases.
class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::reset();
        Platform::install<Defaults>(store);
        Platform::install<ScreenGrab>(grab);
        Platform::install<TextRecognizer>(recognizer);
        Platform::install<Clipboard>(clipboard);
        Platform::install<ResidentMemory>(memory);
        // A compositing desktop, as most are; the toast's cut shape has a case of its own.
        Platform::install<Compositing>(std::make_shared<FakeCompositing>());
        grantScreen(true);
        Overlay::setWatchdogSeconds(30);
        clipboard->setText(QStringLiteral("before"));
        // Built last because the controller loads its settings from the installed store on
        // construction.
        tools = std::make_unique<ScreenTools>();
    }

    void TearDown() override
    {
        if (Overlay* o = Overlay::current()) o->end();
        if (HUDView* toast = HUD::panel()) delete toast;
        settle();
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        tools.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow() && w->isVisible()) w->close();
        settle();
        Platform::reset();
    }

    // Lets queued continuations and deferred deletions run.
    static void settle()
    {
        // Work done in one round may queue more, hence three rounds. Deferred deletions are sent
        // explicitly because processEvents alone does not reliably deliver them.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Begins an overlay with `opener` and waits until its windows are shown.
    template <class Opener> Overlay* openWith(Opener opener)
    {
        // The opener must start the overlay synchronously, or this returns null at once. The
        // overlay may also end while events run: the guard then turns null, which stops the wait
        // early and makes the result null.
        opener();
        Overlay* o = Overlay::current();
        if (!o) return nullptr;
        QPointer<Overlay> guard = o;
        if (!QTest::qWaitFor([&] { return !guard || !guard->windows().isEmpty(); }, 2000)) return nullptr;
        settle();
        return guard;
    }

    // What the permission probe answers for screen recording; every question is counted.
    void grantScreen(bool granted)
    {
        // The first function gives the same answer for every permission it is asked about. Calling
        // this again changes the answer but keeps the questions already recorded.
        PermissionGate::setProbe({[this, granted](Permission p) {
                                      asked.append(p);
                                      return granted;
                                  },
                                  [](Permission) { return true; }});
    }

    QString clipboardText() const { return clipboard->text(); }

    static QImage filled(int w, int h, QColor c)
    {
        QImage image(w, h, QImage::Format_RGBA8888);
        image.fill(c);
        return image;
    }

    std::shared_ptr<MemoryDefaults> store = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeScreenGrab> grab = std::make_shared<FakeScreenGrab>();
    std::shared_ptr<FakeTextRecognizer> recognizer = std::make_shared<FakeTextRecognizer>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeResidentMemory> memory = std::make_shared<FakeResidentMemory>();
    std::unique_ptr<ScreenTools> tools;
    QList<Permission> asked;
};
