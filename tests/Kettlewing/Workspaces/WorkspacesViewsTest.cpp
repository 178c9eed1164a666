/*
 * Drives the workspaces settings page and the menu card's rows over a real Workspaces whose stored
 * values and running apps are fakes. Page and card take the same Workspaces by reference, so a
 * change made in it or through one view has to show without a refresh call. Work that Workspaces
 * puts off lands in a queue that stands still until a test drains it, which lets a test look at
 * the views halfway through an opening.
 */
#include "Kettlewing/Look/RowButton.h"
#include "Kettlewing/Workspaces/WorkspaceMenuRows.h"
#include "Kettlewing/Workspaces/Workspaces.h"
#include "Kettlewing/Workspaces/WorkspacesOptions.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class WorkspacesViewsTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
    // In the order asked for. A test that opens a workspace and leaves this alone sees the opening
    // as still under way.
    std::vector<std::function<void()>> pending;

    std::unique_ptr<Workspaces> make()
    {
        Workspaces::Services s;
        s.defaults = defaults;
        s.apps = apps;
        // The delay is dropped, only the order counts. The callback holds the fixture's this, so a
        // Workspaces may not outlive its fixture.
        s.later = [this](int, std::function<void()> work) { pending.push_back(std::move(work)); };
        return std::make_unique<Workspaces>(s);
    }

    static QStringList names(const Workspaces& spaces)
    {
        QStringList out;
        for (const auto& w : spaces.all())
            out << w.name;
        return out;
    }
};

TEST_F(WorkspacesViewsTest, anEmptyFieldSavesUnderTheNextNumberAndSpacesAreKept)
{
    auto spaces = make();
    WorkspacesOptions page(*spaces);
    EXPECT_FALSE(page.emptyLabel()->isHidden());
    page.saveButton()->click();
    page.saveButton()->click();
    EXPECT_EQ(names(*spaces), (QStringList{QStringLiteral("Workspace 1"), QStringLiteral("Workspace 2")}));
    EXPECT_TRUE(page.emptyLabel()->isHidden());
    EXPECT_EQ(page.rowTitles(), names(*spaces));
    EXPECT_EQ(page.noteLabel()->text(), QStringLiteral("Saved Workspace 2: 0 apps, 0 windows."));

    // One workspace is left, so the next number is 1 + 1 = 2: it follows the count, not the first
    // free number. Names may therefore repeat, and only the id tells two workspaces apart.
    spaces->remove(spaces->all().front().id);
    page.saveButton()->click();
    EXPECT_EQ(names(*spaces), (QStringList{QStringLiteral("Workspace 2"), QStringLiteral("Workspace 2")}));

    // Only a truly empty field gets a numbered name; three blanks are kept untrimmed.
    page.nameField()->setText(QStringLiteral("   "));
    page.saveButton()->click();
    EXPECT_EQ(names(*spaces).last(), QStringLiteral("   "));
    EXPECT_TRUE(page.nameField()->text().isEmpty());

    // Return in the field saves nothing.
    page.nameField()->setText(QStringLiteral("Typed"));
    QTest::keyClick(page.nameField(), Qt::Key_Return);
    EXPECT_EQ(spaces->all().size(), 3u);
}

TEST_F(WorkspacesViewsTest, renamingWritesEveryKeystroke)
{
    auto spaces = make();
    spaces->capture(QStringLiteral("Old"));
    WorkspacesOptions page(*spaces);
    page.startRenaming(spaces->all().front().id);
    // Looked up after startRenaming(), which adds the second field: index 0 is the name field for
    // saving, index 1 the one in the row.
    QList<QLineEdit*> fields = page.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    QLineEdit* field = fields[1];
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("New"));
    // Checked before Return is pressed, in the object and in the store, so neither waits for the
    // rename to be finished.
    EXPECT_EQ(spaces->all().front().name, QStringLiteral("New"));
    EXPECT_EQ(defaults->value(QStringLiteral("workspaces")).toArray()[0].toObject()[QStringLiteral("name")],
              QStringLiteral("New"));
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.renaming());
}

TEST_F(WorkspacesViewsTest, whileOneOpensEveryOpenButtonWaits)
{
    auto spaces = make();
    spaces->capture(QStringLiteral("A"));
    spaces->capture(QStringLiteral("B"));
    WorkspacesOptions page(*spaces);
    WorkspaceMenuRows rows(*spaces);
    spaces->open(spaces->all()[0]);
    ASSERT_EQ(page.openButtons().size(), 2);
    EXPECT_EQ(page.openButtons()[0]->text(), QStringLiteral("Opening…"));
    EXPECT_EQ(page.openButtons()[1]->text(), QStringLiteral("Open"));
    EXPECT_FALSE(page.openButtons()[0]->isEnabled());
    EXPECT_FALSE(page.openButtons()[1]->isEnabled());
    // The card's rows stay live and show the spinner on the one opening.
    ASSERT_EQ(rows.rows().size(), 2);
    EXPECT_TRUE(rows.rows()[1]->isEnabled());
    EXPECT_TRUE(rows.rows()[0]->findChild<QWidget*>(QStringLiteral("spinner")));
    EXPECT_FALSE(rows.rows()[1]->findChild<QWidget*>(QStringLiteral("spinner")));

    // Each step is moved out and erased before it runs, since it may queue another one and so move
    // the vector's contents.
    while (!pending.empty()) {
        auto step = std::move(pending.front());
        pending.erase(pending.begin());
        step();
    }
    EXPECT_TRUE(page.openButtons()[1]->isEnabled());
    EXPECT_EQ(page.noteLabel()->text(), QStringLiteral("A: 0 windows in place."));
}

TEST_F(WorkspacesViewsTest, theCardShowsTheFirstFiveOrAHint)
{
    auto spaces = make();
    WorkspaceMenuRows rows(*spaces);
    EXPECT_TRUE(rows.showsHint());
    EXPECT_TRUE(rows.rows().isEmpty());
    // The rows were built while there was nothing to show, so these captures also test that they
    // follow along: of seven, W1 to W5 appear.
    for (int i = 1; i <= 7; ++i)
        spaces->capture(QStringLiteral("W%1").arg(i));
    EXPECT_FALSE(rows.showsHint());
    ASSERT_EQ(rows.rows().size(), 5);
    EXPECT_EQ(rows.rows()[0]->text(), QStringLiteral("Open W1"));
    EXPECT_EQ(rows.rows()[4]->text(), QStringLiteral("Open W5"));
    // Row 2 is W3. The queue is not drained, so opening() still holds its id.
    rows.rows()[2]->click();
    EXPECT_EQ(spaces->opening(), spaces->all()[2].id);
}

TEST_F(WorkspacesViewsTest, theCardsRowsAreTheSharedRowALongNameGivesWayAndTheSpinnerEndsTheRow)
{
    auto spaces = make();
    const QString longName = QStringLiteral("Everything for the quarterly report, its slides and its sums");
    spaces->capture(longName);
    spaces->capture(QStringLiteral("B"));
    WorkspaceMenuRows rows(*spaces);
    spaces->open(spaces->all()[1]);
    ASSERT_EQ(rows.rows().size(), 2);
    auto* first = qobject_cast<RowButton*>(rows.rows()[0]);
    ASSERT_TRUE(first) << "the card's row is the shared one";
    EXPECT_EQ(first->title(), QStringLiteral("Open ") + longName);
    EXPECT_LT(first->minimumSizeHint().width(), first->fontMetrics().horizontalAdvance(first->title()))
        << "a long name is cut short instead of widening the card";

    // Widths and positions are settled only once the widget is shown and its layout events have
    // run.
    rows.resize(300, rows.sizeHint().height());
    rows.show();
    QCoreApplication::processEvents();
    QAbstractButton* opening = rows.rows()[1];
    auto* spinner = opening->findChild<QWidget*>(QStringLiteral("spinner"));
    ASSERT_TRUE(spinner);
    EXPECT_EQ(opening->width(), 300);
    // The spinner's right edge, in the row's own coordinates, has to fall on 300.
    EXPECT_EQ(spinner->mapTo(opening, QPoint(spinner->width(), 0)).x(), opening->width())
        << "where the key text of any other row ends";
}
} // namespace
