// The Glenrow window on a real X server: opened as the file-manager request and the panel open
// it, a rule typed, the preview list following, Rename, then Undo. Skips when the private
// desktop cannot start. Leaves a screenshot of the preview in this test's build folder.
#include "Kettlewing/Rename/RenameTool.h"
#include "Kettlewing/Rename/RenameView.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/FileRenameDisk.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/e2e/Desktop.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
struct PrivateDesktop {
    Desktop desktop;
    QString skipReason;
    QByteArray display;

    PrivateDesktop()
    {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        if (!desktop.start(skipReason)) return;
        display = desktop.display.toLatin1();
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
};

PrivateDesktop& desktop()
{
    static PrivateDesktop d;
    return d;
}

const bool startedBeforeMain = (desktop(), true);

QStringList column(QTableView* table, int c)
{
    QStringList out;
    auto* m = table->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->data(m->index(r, c), Qt::DisplayRole).toString();
    return out;
}
} // namespace

TEST(RenameE2ETest, shouldPreviewRenameAndUndoInTheWindow)
{
    if (desktop().display.isEmpty())
        KW_UNAVAILABLE() << "No private X desktop: " << desktop().skipReason.toStdString();
    const fs::path dir = TestEnvironment::freshFolder("photos");
    for (const char* name : {"IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg"})
        std::ofstream(dir / name) << name;
    Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    RenameTool& tools = RenameTool::shared();
    tools.setDisk(std::make_shared<FileRenameDisk>(std::make_shared<LinuxFileOperations>(),
                                                   TestEnvironment::freshFolder("journal")));

    QWidget* window = tools.openRename({dir / "IMG_10.jpg", dir / "IMG_2.jpg", dir / "IMG_1.jpg"});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "Glenrow");
    auto* view = window->findChild<RenameView*>();
    ASSERT_NE(view, nullptr);

    QTest::mouseClick(view->findField(), Qt::LeftButton);
    QTest::keyClicks(view->findField(), "IMG_");
    QTest::keyClicks(view->replaceField(), "Trip {n:2} ");
    EXPECT_EQ(column(view->table(), 1), (QStringList{"Trip 01 1.jpg", "Trip 02 2.jpg", "Trip 03 10.jpg"}));
    EXPECT_EQ(view->statusText(), "3 of 3 will be renamed");

    QTest::mouseClick(view->renameButton(), Qt::LeftButton);
    EXPECT_EQ(view->statusText(), "Renamed 3 items.");
    EXPECT_TRUE(fs::exists(dir / "Trip 03 10.jpg"));
    EXPECT_EQ(column(view->table(), 0), (QStringList{"Trip 01 1.jpg", "Trip 02 2.jpg", "Trip 03 10.jpg"}));

    QTest::mouseClick(view->undoButton(), Qt::LeftButton);
    EXPECT_TRUE(fs::exists(dir / "IMG_10.jpg"));
    EXPECT_FALSE(fs::exists(dir / "Trip 03 10.jpg"));
    EXPECT_EQ(column(view->table(), 0), (QStringList{"IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg"}));

    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    Platform::reset();
}
