// Advanced Paste's history on mutter, headless, as a user who is not root: GNOME offers no data
// control, so the history sees the clipboard as Xwayland does, through the app's X11 clipboard.
#include "Platform/Linux/QtClipboard.h"
#include "Platform/Linux/WaylandDataControl.h"
#include "Platform/Linux/X11RunningApps.h"
#include "tests/e2e/MutterInput.h"
#include "tests/e2e/WaylandPaste.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {
WaylandBeforeMain& mutter()
{
    static WaylandBeforeMain w([] {
        WaylandSession::Options o;
        o.compositor = WaylandSession::Compositor::mutter;
        return o;
    }());
    return w;
}
const bool startedBeforeMain = (mutter(), true);

class MutterClipboard : public WaylandPaste {
protected:
    void SetUp() override
    {
        if (!mutter().session()) KW_UNAVAILABLE() << mutter().why();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(keyboard()) << "mutter's remote desktop made no keyboard";
    }
    // Headless mutter has no input devices, and a client without data control copies and pastes
    // only with the keyboard's focus: a key sent through mutter's remote desktop makes one. The
    // session lasts while this process's bus connection does.
    static bool keyboard()
    {
        static MutterInput input;
        static const bool made = input.make() && input.press(MutterInput::leftShift);
        return made;
    }
    WaylandSession& session() { return *mutter().session(); }

    AdvancedPaste& makePaste(std::shared_ptr<Clipboard> clipboard)
    {
        return WaylandPaste::makePaste(std::move(clipboard), [](AdvancedPaste::Services& s) {
            s.copyingApp = AdvancedPaste::copyingAppOf(std::make_shared<X11RunningApps>());
        });
    }
};
} // namespace

TEST_F(MutterClipboard, aNativeClientsCopyReachesTheHistoryThroughXwaylandNamingNoApp)
{
    EXPECT_FALSE(WaylandDataControl::connect(std::make_shared<QtClipboard>()))
        << "GNOME has data control now";
    AdvancedPaste& tool = makePaste(std::make_shared<QtClipboard>());
    ASSERT_EQ(session().run({"wl-copy", "copied by a native Wayland client"}), 0) << "wl-copy couldn't copy";
    EXPECT_TRUE(waitUntil([&] {
        return texts().contains(QStringLiteral("copied by a native Wayland client"));
    })) << "mutter didn't hand the Wayland copy to Xwayland";
    ASSERT_FALSE(tool.history().items.empty());
    EXPECT_FALSE(tool.history().items.front().app);
}

TEST_F(MutterClipboard, aChoiceFromThePickerReachesNativeClients)
{
    AdvancedPaste& tool = makePaste(std::make_shared<QtClipboard>());
    ClipHistory::Item item;
    item.text = QStringLiteral("chosen in the picker");
    tool.paste(item, AdvancedPaste::Form::asCopied);
    // Mutter takes the X11 copy over as Xwayland tells it, a moment later; until then the
    // clipboard may still offer an earlier copy.
    QByteArray got;
    EXPECT_TRUE(clipboardBecomes(session(), "chosen in the picker", &got)) << got.toStdString();
}
