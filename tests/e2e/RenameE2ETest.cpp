// The Glenrow window on a real X server: opened as the file-manager request and the panel open
// it, a rule typed, the preview list following, Rename, then Undo; and the notice of a batch of
// thousands a crash cut short, as the X server shows it. Skips when the private desktop cannot
// start. Leaves a screenshot of the preview in this test's build folder.
#include "Kettlewing/Rename/RenameTool.h"
#include "Kettlewing/Rename/RenameView.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/FileRenameDisk.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/e2e/Desktop.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace fs = std::filesystem;

namespace {
// Starts a private X desktop and points this process at it through the environment, leaving either
// a display name or a reason to skip. Qt reads DISPLAY and QT_QPA_PLATFORM when the application
// object is made, so this has to be built earlier than that. Both tests check the display first,
// then give the shared RenameTool a disk and a journal folder of their own.
struct PrivateDesktop {
    Desktop desktop;
    QString skipReason;
    QByteArray display;

    PrivateDesktop()
    {
        // The raw command line is read because gtest hasn't parsed its flags this early. Listing
        // the tests then starts no X server.
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return;
        if (!desktop.start(skipReason)) return;
        // Set only after a successful start, so an empty display means there is no desktop to test
        // on.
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

// The comma expression runs desktop() during static initialisation and keeps the variable merely
// as a trigger.
const bool startedBeforeMain = (desktop(), true);

// Reads the rows from top to bottom, so a comparison checks their order as well as their names.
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
    // Sorted as plain text these would run 1, 10, 2; the checks below expect 1, 2, 10.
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
    // The typed text replaces "IMG_", and {n:2} counts the rows in two digits: IMG_10.jpg is
    // third, so it becomes "Trip 03 10.jpg".
    EXPECT_EQ(column(view->table(), 1), (QStringList{"Trip 01 1.jpg", "Trip 02 2.jpg", "Trip 03 10.jpg"}));
    EXPECT_EQ(view->statusText(), "3 of 3 will be renamed");

    // The click is delivered before mouseClick returns and nothing waits after it, so the rename
    // must be finished within the click.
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

// A batch of 3,000 whose items had all reached their hidden names when the app was killed: the
// next start puts them back and says so in a box that fits the screen, its button on it, with
// the count and the folder in its text and every path in a list of its own.
TEST(RenameE2ETest, shouldTellOfThousandsPutBackInABoxThatFitsTheScreen)
{
    if (desktop().display.isEmpty())
        KW_UNAVAILABLE() << "No private X desktop: " << desktop().skipReason.toStdString();
    const fs::path dir = TestEnvironment::freshFolder("thousands");
    const fs::path journal = TestEnvironment::freshFolder("journal");
    LinuxFileOperations files;
    QJsonArray moves;
    constexpr int count = 3000;
    for (int i = 0; i < count; ++i) {
        const fs::path from = dir / ("photo-" + std::to_string(i) + ".jpg");
        // The token in the hidden name is the one in the journal's file name and its "token"
        // field; item 7 is .kwrename-0000BEEF-7.
        const fs::path hidden = dir / (".kwrename-0000BEEF-" + std::to_string(i));
        std::ofstream(from) << i;
        // Taken under the original name: a rename within the folder keeps the inode, so the record
        // still describes the hidden file.
        const auto id = files.identity(from);
        fs::rename(from, hidden);
        // The identity numbers go in as strings, since a JSON number read as a double is exact
        // only up to 2^53.
        moves.append(QJsonObject{
            {"from", QString::fromStdString(from.native())},
            {"to", QString::fromStdString((dir / ("trip-" + std::to_string(i) + ".jpg")).native())},
            {"temp", QString::fromStdString(hidden.native())},
            {"device", QString::number(id->device)},
            {"inode", QString::number(id->inode)},
            {"birth", QString::number(id->birth)}});
    }
    // The temporary stream closes at the end of this statement, so the whole journal is written
    // before the tool gets its folder.
    std::ofstream(journal / "rename-0000BEEF.json")
        << QJsonDocument(QJsonObject{{"token", "0000BEEF"}, {"undo", false}, {"moves", moves}})
               .toJson(QJsonDocument::Compact)
               .toStdString();
    Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
    RenameTool& tools = RenameTool::shared();
    tools.setDisk(std::make_shared<FileRenameDisk>(std::make_shared<LinuxFileOperations>(), journal));
    tools.setAlert({});

    // A second client asks the X server directly instead of trusting Qt's idea of the geometry.
    // The pointer disconnects it even when an ASSERT returns early.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(desktop().display.constData(), nullptr), &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    // xcb_connect returns an object even when it fails, so the error is asked for separately.
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QRect screenRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    // Where the X server shows a window, or nothing while it isn't mapped.
    auto onScreen = [&](xcb_window_t w) -> std::optional<QRect> {
        // The caller owns each xcb reply and frees it; a failed request gives null, which free
        // accepts.
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) return std::nullopt;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        // A window's own x and y are relative to its parent, which may be the window manager's
        // frame, so its corner is translated to the root window.
        auto* at =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, screen->root, 0, 0), nullptr);
        std::optional<QRect> rect;
        if (geometry && at) rect = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(at);
        return rect;
    };

    std::optional<QRect> box, button;
    QString text, details;
    QTimer look;
    // Runs from a timer because a modal box can hold its caller in an event loop of its own, where
    // timers still fire.
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown) return;
        box = onScreen(xcb_window_t(shown->winId()));
        // Not viewable yet: the next tick, 50 ms later, looks again.
        if (!box) return;
        QAbstractButton* ok = shown->button(QMessageBox::Ok);
        // The button's offset in the box plus the box's place on the root: a box at 400,300 with
        // its button at 210,120 puts the button at 610,420. Qt's units and X's pixels agree here
        // at a device pixel ratio of 1.
        button = QRect(ok->mapTo(shown, QPoint(0, 0)) + box->topLeft(), ok->size());
        // The texts are copied before the click, which closes the box.
        text = shown->informativeText();
        details = shown->detailedText();
        look.stop();
        ok->click();
    });
    // Started before the tool, so the box can be found and closed even if start() waits for it.
    look.start(50);
    tools.start();
    QTRY_VERIFY_WITH_TIMEOUT(box.has_value(), 20000);
    EXPECT_TRUE(screenRect.contains(*box))
        << box->height() << " px tall on a screen of " << screenRect.height();
    EXPECT_TRUE(screenRect.contains(*button));
    EXPECT_TRUE(text.contains(QStringLiteral("3000 items in ") + QString::fromStdString(dir.native())))
        << text.toStdString();
    // Every path ends its line, the last included; paths merely joined by line breaks would give
    // 2,999.
    EXPECT_EQ(details.count(QLatin1Char('\n')), count);
    EXPECT_TRUE(details.contains(QString::fromStdString((dir / "photo-2999.jpg").native())));
    EXPECT_TRUE(fs::exists(dir / "photo-2999.jpg"));
    // The tool is shared by the whole process, so it lets go of this test's disk and journal.
    tools.setDisk({});
    Platform::reset();
}
