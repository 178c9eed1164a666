#pragma once

// What the Wayland clipboard tests share: waiting with the event loop running (the app answers
// other clients' reads from it), and Advanced Paste over a real clipboard with the rest faked.
#include "Kettlewing/Paste/AdvancedPaste.h"
#include "Platform/Fake/FakeClock.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaylandSession.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

inline bool waitUntil(const std::function<bool()>& done, int ms = 5000)
{
    return WaylandSession::waitUntil(done, ms);
}

// What wl-paste prints in `session`, run while this process (the owner when the app copied)
// answers. The session reaps what it starts: the file's arrival says it ended.
inline QByteArray wlPasted(WaylandSession& session, const std::string& arguments = {})
{
    const std::string out = TestEnvironment::freshFolder("wl-pasted") + "/out";
    session.spawn(
        {"sh", "-c", "wl-paste --no-newline " + arguments + " > \"$0.part\" && mv \"$0.part\" \"$0\"", out});
    QFile f(QString::fromStdString(out));
    if (!waitUntil([&] { return f.exists(); }, 10000)) return "(no answer)";
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unread)");
}

// Whether wl-paste in `session` comes to print `text`: a copy the app made through Xwayland
// reaches the Wayland clipboard a moment later. `last`: what it printed last.
inline bool clipboardBecomes(WaylandSession& session, const QByteArray& text, QByteArray* last)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if ((*last = wlPasted(session)) == text) return true;
        waitUntil([] { return false; }, 100);
    }
    return false;
}

class WaylandPaste : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (paste) paste->flush();
        paste.reset();
    }

    // Started; `more` changes the services first.
    AdvancedPaste& makePaste(std::shared_ptr<Clipboard> clipboard,
                             const std::function<void(AdvancedPaste::Services&)>& more = {})
    {
        AdvancedPaste::Services s;
        s.defaults = std::make_shared<MemoryDefaults>();
        s.clipboard = std::move(clipboard);
        s.clock = std::make_shared<FakeClock>();
        s.files = std::make_shared<LinuxFileOperations>();
        s.supportFolder = TestEnvironment::freshFolder("wayland-paste");
        s.copyingApp = AdvancedPaste::copyingAppOf(nullptr);
        s.readDelayMs = 20;
        s.pasteDelayMs = 10;
        if (more) more(s);
        paste = std::make_unique<AdvancedPaste>(std::move(s));
        paste->start();
        return *paste;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto& item : paste->history().items)
            out << item.text;
        return out;
    }

    std::unique_ptr<AdvancedPaste> paste;
};
