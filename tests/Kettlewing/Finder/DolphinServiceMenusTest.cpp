/*
 * Runs DolphinServiceMenus on a real temporary folder and checks which .desktop files are there
 * after each update(). The folder goes through three states: two tools on, one of them switched
 * off, and Dolphin absent. A file that does not belong to Kettlewing has to survive them all.
 */
#include "Kettlewing/Finder/DolphinServiceMenus.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Platform/Fake/FakeGlobalHotKeys.h"
#include "Platform/Fake/FakePermissionProbe.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(DolphinServiceMenus, shouldFollowTheToolsOnAndLeaveOthersFilesAlone)
{
    Platform::reset();
    auto prefs = std::make_shared<MemoryDefaults>();
    Platform::install<Defaults>(prefs);
    Platform::install<PermissionProbe>(std::make_shared<FakePermissionProbe>());
    Platform::install<FileOperations>(std::make_shared<LinuxFileOperations>());
    prefs->setTextList(QStringLiteral("tools.enabled"), {QStringLiteral("glenrow"), QStringLiteral("print")});
    HotKeyCenter center{std::make_shared<FakeGlobalHotKeys>()};
    ToolRegistry table;
    {
        // The inner scope ends the Caddow before the services are reset at the bottom.
        Caddow caddow(center, table);
        const fs::path folder = fs::path(TestEnvironment::freshFolder("menus")) / "kio" / "servicemenus";
        fs::create_directories(folder);
        // One leftover with the kettlewing prefix that matches no menu, and one foreign file:
        // update() has to delete the first and keep the second.
        std::ofstream(folder / "kettlewing-old.desktop") << "stale";
        std::ofstream(folder / "someone-else.desktop") << "theirs";

        DolphinServiceMenus menus(caddow, folder, "/usr/bin/kettlewing", true);
        menus.update();
        EXPECT_TRUE(fs::exists(folder / "kettlewing-2-rename.desktop"));
        EXPECT_TRUE(fs::exists(folder / "kettlewing-1-print.desktop"));
        EXPECT_FALSE(fs::exists(folder / "kettlewing-old.desktop"));
        EXPECT_TRUE(fs::exists(folder / "someone-else.desktop"));
        struct stat st {};
        ASSERT_EQ(::stat((folder / "kettlewing-1-print.desktop").c_str(), &st), 0);
        // The mask drops the file type from st_mode and keeps the permission bits.
        EXPECT_EQ(st.st_mode & 0777, 0755u)
            << "Dolphin runs a user's service menu only when it may be executed";

        caddow.setOn(ToolID::glenrow, false);
        // The files follow the tools at this call; the test does not expect setOn() alone to
        // change the folder.
        menus.update();
        EXPECT_FALSE(fs::exists(folder / "kettlewing-2-rename.desktop"));
        // The rename menu must leave no numbered companion behind either, while print, still on,
        // keeps its file.
        EXPECT_FALSE(fs::exists(folder / "kettlewing-2-rename-07.desktop"));
        EXPECT_TRUE(fs::exists(folder / "kettlewing-1-print.desktop"));

        // Without Dolphin, ours go and nothing is written.
        DolphinServiceMenus(caddow, folder, "/usr/bin/kettlewing", false).update();
        EXPECT_FALSE(fs::exists(folder / "kettlewing-1-print.desktop"));
        EXPECT_TRUE(fs::exists(folder / "someone-else.desktop"));
    }
    Platform::reset();
}
