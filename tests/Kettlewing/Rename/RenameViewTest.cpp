/*
 * Drives the rename window through its own widgets and checks the preview table, the status line,
 * the stored options and the files on disk. Text typed into a field changes the preview at once.
 * The rename button then moves files through the tool's disk, and the tool remembers the batch so
 * that it can be undone. Windows, the undo row and the options page work on one shared tool, so
 * several tests check that a change made in one place shows in another. The last test covers a
 * batch left unfinished in the journal.
 */
#include "Kettlewing/Rename/RenameView.h"

#include "Kettlewing/Rename/RenamePanel.h"
#include "Kettlewing/Rename/RenameTool.h"
#include "Platform/Fake/FakeSystemLog.h"
#include "Platform/Fake/FaultyFileOperations.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/FileRenameDisk.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// GoogleTest builds a new fixture for each test, so the folders, defaults and alerts start afresh.
// The tool is a reference to a shared object that outlives them, so SetUp has to give it this
// test's disk and alert handler and clear its last batch.
class RenameViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::install<Defaults>(defaults);
        tools.setDisk(std::make_shared<FileRenameDisk>(std::make_shared<LinuxFileOperations>(), journal));
        // Joins the parts of an alert with " / " and drops empty details, so a test can compare a
        // whole alert with one string.
        tools.setAlert([this](const QString& m, const QString& info, const QString& details) {
            alerts << m + " / " + info + (details.isEmpty() ? QString() : " / " + details);
        });
        // A batch left by an earlier test would still be on offer for undo, and its paths belong
        // to that test's folder.
        tools.recordRename({});
        defaults->setValue(RenameTool::lastKey, QJsonValue::Undefined);
    }
    void TearDown() override
    {
        // The handler captures this fixture, and the tool lives on after it, so the handler must
        // go before the fixture is destroyed.
        tools.setAlert({});
        Platform::reset();
    }

    fs::path file(const std::string& name, const std::string& text = "x")
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. An existing file of that name is overwritten.
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    fs::path folder(const std::string& name)
    {
        fs::create_directory(dir / name);
        return dir / name;
    }
    // The window is built but not shown. That is why the tests ask isHidden(), which reflects a
    // child's own state, and not isVisible(), which would be false for every child here.
    std::unique_ptr<RenameView> open(const std::vector<fs::path>& paths)
    {
        auto v = std::make_unique<RenameView>(
            paths, [this] { ++closed; }, tools);
        v->resize(820, 560);
        return v;
    }
    // Reads one column from top to bottom in model order. Column 0 holds the current names and
    // column 1 the preview or the reason an item is left out.
    static QStringList shown(RenameView& v, int column)
    {
        QStringList out;
        auto* m = v.table()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r, column), Qt::DisplayRole).toString();
        return out;
    }

    fs::path dir = TestEnvironment::freshFolder("window");
    fs::path journal = TestEnvironment::freshFolder("journal");
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    RenameTool& tools = RenameTool::shared();
    QStringList alerts;
    int closed = 0;
};
} // namespace

TEST_F(RenameViewTest, shouldTitleByCountAndListInNameOrder)
{
    auto one = open({file("a.txt")});
    EXPECT_EQ(one->title(), "Rename 1 item");
    // Four paths give three items because the missing one is dropped. Names sort without regard to
    // case and by number value, so 10 comes after 2; plain character order would put "File 10.txt"
    // second. The counter follows this order, which makes "File 10.txt" become "3.txt".
    auto v = open({file("File 10.txt"), file("file 2.txt"), file("File 1.txt"), dir / "missing"});
    EXPECT_EQ(v->title(), "Rename 3 items");
    EXPECT_EQ(shown(*v, 0), (QStringList{"File 1.txt", "file 2.txt", "File 10.txt"}));
    QTest::keyClicks(v->replaceField(), "{n}");
    EXPECT_EQ(shown(*v, 1), (QStringList{"1.txt", "2.txt", "3.txt"}));
    EXPECT_EQ(v->statusText(), "3 of 3 will be renamed");
    EXPECT_TRUE(v->renameButton()->isEnabled());
}

TEST_F(RenameViewTest, shouldLeaveOutFilesByTheStoredSwitchEvenWithoutTheIncludeRow)
{
    RenameOptions stored;
    stored.includeFiles = false;
    // Stored before the window opens, since the window takes its switches from the stored options.
    tools.setRenameOptions(stored);
    auto v = open({file("a.txt"), file("b.txt")});
    EXPECT_TRUE(v->includeRow()->isHidden());
    EXPECT_EQ(shown(*v, 1), (QStringList{"Left out", "Left out"}));
    // With both files left out, even a usable new name leaves nothing to rename, so the prompt
    // stays and the button is off.
    QTest::keyClicks(v->replaceField(), "x");
    EXPECT_EQ(v->statusText(), "Type something to find, or a new name.");
    EXPECT_FALSE(v->renameButton()->isEnabled());
}

TEST_F(RenameViewTest, shouldShowTheIncludeRowForAMixAndKeepFoldersOutOfTheCounts)
{
    auto v = open({file("a.txt"), folder("b"), file("c.txt")});
    EXPECT_FALSE(v->includeRow()->isHidden());
    QTest::keyClicks(v->replaceField(), "Trip {n:2}");
    EXPECT_EQ(v->statusText(), "3 of 3 will be renamed");
    v->foldersBox()->click();
    // A left-out item uses up no number: with the folder gone from the count, c.txt gets 02, not
    // 03. The total in the status still includes the folder.
    EXPECT_EQ(shown(*v, 1), (QStringList{"Trip 01.txt", "Left out", "Trip 02.txt"}));
    EXPECT_EQ(v->statusText(), "2 of 3 will be renamed");
}

TEST_F(RenameViewTest, shouldHoldRenameBackWhileTwoItemsWouldShareAName)
{
    auto v = open({file("a.txt"), file("b.txt")});
    // Both files would become "same.txt", so both count as needing another name, and neither is
    // renamed.
    QTest::keyClicks(v->replaceField(), "same");
    EXPECT_EQ(v->statusText(), "0 will be renamed \u00B7 2 need a different name");
    EXPECT_EQ(shown(*v, 1).first(), "same.txt  \u00B7 Another item would get this name");
    EXPECT_FALSE(v->renameButton()->isEnabled());

    // The box comes first so that "a(" is read as a pattern, where the open bracket has no
    // partner. The preview then falls back to the current names, although "same" is still in the
    // replace field.
    v->regexBox()->click();
    QTest::keyClicks(v->findField(), "a(");
    EXPECT_EQ(v->statusText(), "The pattern isn't valid: a(");
    EXPECT_EQ(shown(*v, 1), (QStringList{"a.txt", "b.txt"}));
    EXPECT_FALSE(v->renameButton()->isEnabled());
}

TEST_F(RenameViewTest, shouldRenameThenUndo)
{
    auto v = open({file("a.jpg"), file("b.jpg"), file("c.jpg")});
    QTest::keyClicks(v->replaceField(), "Trip {n:2}");
    v->renameButton()->click();
    EXPECT_EQ(v->statusText(), "Renamed 3 items.");
    EXPECT_TRUE(v->renameButton()->isHidden());
    EXPECT_FALSE(v->undoButton()->isHidden());
    EXPECT_TRUE(v->doneButton()->isDefault());
    // Success empties the replace field and its stored copy. This is also why the status after the
    // undo is the opening prompt and not a new preview.
    EXPECT_TRUE(v->replaceField()->text().isEmpty());
    EXPECT_EQ(shown(*v, 0), (QStringList{"Trip 01.jpg", "Trip 02.jpg", "Trip 03.jpg"}));
    EXPECT_TRUE(fs::exists(dir / "Trip 02.jpg"));
    ASSERT_TRUE(tools.lastRename());
    EXPECT_EQ(tools.lastRename()->size(), 3u);
    EXPECT_EQ(RenameOptions::fromJson(defaults->value(RenameTool::optionsKey))->replace, "");
    EXPECT_TRUE(defaults->value(RenameTool::lastKey).isArray());

    v->undoButton()->click();
    EXPECT_EQ(shown(*v, 0), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_TRUE(fs::exists(dir / "a.jpg"));
    EXPECT_FALSE(tools.lastRename());
    EXPECT_TRUE(defaults->value(RenameTool::lastKey).isUndefined());
    EXPECT_FALSE(v->renameButton()->isHidden());
    EXPECT_EQ(v->statusText(), "Type something to find, or a new name.");
}

TEST_F(RenameViewTest, shouldReturnToEditingWhenTheBatchWasUndoneElsewhere)
{
    auto v = open({file("a.txt")});
    QTest::keyClicks(v->replaceField(), "b");
    v->renameButton()->click();
    // The undo goes through the tool, behind the window's back. With no batch left, the window's
    // own button has to bring back the editing state without an alert.
    ASSERT_TRUE(tools.undoLastRename());
    v->undoButton()->click();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
    EXPECT_EQ(shown(*v, 0), QStringList{"a.txt"});
    EXPECT_FALSE(v->done());
}

TEST_F(RenameViewTest, shouldNotUndoAnotherWindowsBatch)
{
    auto first = open({file("a.txt")});
    QTest::keyClicks(first->replaceField(), "b");
    first->renameButton()->click();
    auto second = open({file("c.txt")});
    QTest::keyClicks(second->replaceField(), "d");
    second->renameButton()->click();

    // The tool remembers one batch, and by now it is the second window's c to d. Undoing whatever
    // came last would put back the wrong file, so the first window raises an alert, leaves b and d
    // alone and stays in its done state.
    first->undoButton()->click();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(fs::exists(dir / "b.txt"));
    EXPECT_TRUE(fs::exists(dir / "d.txt"));
    EXPECT_TRUE(first->done());
    EXPECT_EQ(tools.lastRename(), second->done());
}

TEST_F(RenameViewTest, shouldKeepShowingAFailedRenameUntilOneSucceeds)
{
    auto faulty = std::make_shared<FaultyFileOperations>(std::make_shared<LinuxFileOperations>());
    tools.setDisk(std::make_shared<FileRenameDisk>(faulty, journal));
    // Makes a move fail while the batch is being carried out. Finding a.txt under its old name
    // afterwards shows that a failed batch leaves no item renamed.
    faulty->failCall(FaultyFileOperations::Op::move, 2);
    auto v = open({file("a.txt"), file("b.txt")});
    QTest::keyClicks(v->replaceField(), "new {name}");
    v->renameButton()->click();
    EXPECT_EQ(v->statusText(), "Nothing was renamed: Injected failure.");
    EXPECT_TRUE(fs::exists(dir / "a.txt"));
    EXPECT_FALSE(tools.lastRename());

    // Further typing keeps the failure message but still changes the name, now "new {name}!". A
    // bad pattern takes precedence over that message, and a successful rename replaces it.
    QTest::keyClicks(v->replaceField(), "!");
    EXPECT_EQ(v->statusText(), "Nothing was renamed: Injected failure.");
    EXPECT_TRUE(v->renameButton()->isEnabled());
    v->regexBox()->click();
    QTest::keyClicks(v->findField(), "(");
    EXPECT_EQ(v->statusText(), "The pattern isn't valid: (");
    v->findField()->clear();

    faulty->fault = nullptr;
    v->renameButton()->click();
    EXPECT_EQ(v->statusText(), "Renamed 2 items.");
    EXPECT_TRUE(fs::exists(dir / "new a!.txt"));
}

TEST_F(RenameViewTest, shouldStoreOptionsOnlyWhenChanged)
{
    // Counted after SetUp, which writes to the defaults itself.
    const int before = defaults->writes();
    auto v = open({file("a.txt")});
    v.reset();
    EXPECT_EQ(defaults->writes(), before);
    EXPECT_TRUE(defaults->value(RenameTool::optionsKey).isUndefined());

    v = open({file("b.txt")});
    QTest::keyClicks(v->findField(), "b");
    EXPECT_EQ(RenameOptions::fromJson(defaults->value(RenameTool::optionsKey))->find, "b");

    // The spin boxes pull values into range: the start into 0 to 99999, the step into 1 to 1000. A
    // step of 0 would give every item the same number.
    v->counterStartField()->setValue(-5);
    EXPECT_EQ(v->counterStartField()->value(), 0);
    v->counterStartField()->setValue(100000);
    EXPECT_EQ(v->counterStartField()->value(), 99999);
    v->counterStepField()->setValue(0);
    EXPECT_EQ(v->counterStepField()->value(), 1);
    v->counterStepField()->setValue(1001);
    EXPECT_EQ(v->counterStepField()->value(), 1000);

    // The next window keeps the switches but not the words.
    v = open({file("c.txt")});
    // The new window is built before the assignment destroys the old one, so the switches must
    // have been handed over when they changed, not on closing.
    EXPECT_TRUE(v->findField()->text().isEmpty());
    EXPECT_EQ(v->options().counterStart, 99999);
}

TEST_F(RenameViewTest, shouldOpenNoWindowForNoItems)
{
    // Callers have to allow for a null result when there is nothing to rename.
    EXPECT_EQ(tools.openRename({}), nullptr);
}

TEST_F(RenameViewTest, shouldOfferTheUndoInThePanelAndOnThePaneWhileThereIsOne)
{
    // Both are created before the rename, so they have to follow the tool's later changes and not
    // just read its state once.
    RenameUndoRow rows(tools);
    RenameOptionsPage page(tools);
    EXPECT_TRUE(rows.isHidden());
    EXPECT_EQ(page.lastLine()->text(), "Nothing to undo.");

    auto v = open({file("a.txt")});
    QTest::keyClicks(v->replaceField(), "b");
    v->renameButton()->click();
    EXPECT_FALSE(rows.isHidden());
    EXPECT_EQ(rows.undoButton()->text(), "Undo Rename (1 item)");
    EXPECT_EQ(page.lastLine()->text(), "Last rename: 1 item");

    // Deleted meanwhile: the undo fails, says why, and stays on offer.
    fs::remove(dir / "b.txt");
    page.undoButton()->click();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0],
              "Couldn't undo the rename / b.txt isn't where Glenrow left it, so nothing was put back.");
    EXPECT_EQ(page.lastLine()->text(), "Last rename: 1 item");

    file("b.txt");
    // Copied first, because recording a batch replaces the remembered one. The new b.txt is not
    // the file that was renamed, so the same paths are recorded again with the third field empty.
    const auto moved = *tools.lastRename();
    tools.recordRename({{moved[0].from, moved[0].to, std::nullopt}});
    rows.undoButton()->click();
    EXPECT_TRUE(rows.isHidden());
    EXPECT_EQ(page.lastLine()->text(), "Nothing to undo.");
    EXPECT_TRUE(fs::exists(dir / "a.txt"));
}

TEST_F(RenameViewTest, shouldSettleABatchCutShortAtStartAndSaySo)
{
    // A batch whose first item reached its hidden name before the app stopped.
    const auto a = file("a.txt", "A");
    const auto hidden = dir / ".kwrename-0000ABCD-0";
    // Taken before the move; a rename within one file system keeps the device and inode, so the
    // identity still matches the file under its hidden name.
    const auto identity = LinuxFileOperations().identity(a);
    fs::rename(a, hidden);
    FileRenameDisk disk(std::make_shared<LinuxFileOperations>(), journal);
    // Describes a batch of one, a.txt to b.txt, with the file waiting at its temporary name. The
    // identity numbers are strings because a JSON number read as a double is exact only up to 2 to
    // the power 53.
    const QJsonObject record{
        {"token", "0000ABCD"},
        {"undo", false},
        {"moves", QJsonArray{QJsonObject{{"from", QString::fromStdString(a.native())},
                                         {"to", QString::fromStdString((dir / "b.txt").native())},
                                         {"temp", QString::fromStdString(hidden.native())},
                                         {"device", QString::number(identity->device)},
                                         {"inode", QString::number(identity->inode)},
                                         {"birth", QString::number(identity->birth)}}}}};
    // An empty result means success. The record goes into the same journal folder that the tool's
    // disk uses, which is how start() finds it.
    ASSERT_TRUE(disk.writeJournal("0000ABCD", QJsonDocument(record).toJson()).isEmpty());
    auto log = std::make_shared<FakeSystemLog>();
    Platform::install<SystemLog>(log);

    tools.start();
    EXPECT_EQ(log->lines, QStringList{"Kettlewing: Glenrow settled a rename cut short"}) << "the prefix once";
    // The file goes back to its old name and does not go on to b.txt.
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(hidden));
    // The alert may arrive through the event loop after start() has returned, so this waits up to
    // five seconds for it.
    QTRY_COMPARE_WITH_TIMEOUT(alerts.size(), 1, 5000);
    EXPECT_TRUE(alerts[0].contains(QString::fromStdString(a.native()))) << alerts[0].toStdString();
}
