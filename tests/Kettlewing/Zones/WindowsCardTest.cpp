/*
 * Registers zones and workspaces in the fixture's table and checks what a Windows card built from
 * it holds as tools go on and off. The tools add whole widgets, so the tests look for them among
 * the card's children.
 */
#include "Kettlewing/Menu/MenuCards.h"
#include "Kettlewing/Menu/SectionCard.h"
#include "Kettlewing/Workspaces/WorkspaceMenuRows.h"
#include "Kettlewing/Workspaces/WorkspacesTool.h"
#include "Kettlewing/Zones/ZonesMenuRow.h"
#include "Kettlewing/Zones/ZonesTool.h"
#include "tests/Kettlewing/Menu/MenuFixture.h"

#include <QLabel>

// The Windows card of the panel: the rows zones and workspaces plug in through their
// registrations, each while its tool is on.
class WindowsCardTest : public MenuFixture {
protected:
    // The base fixture is set up first, then both tools enter its table.
    void SetUp() override
    {
        MenuFixture::SetUp();
        registerZones(table);
        registerWorkspaces(table);
    }
};

TEST_F(WindowsCardTest, eachToolsRowsShowWhileItIsOn)
{
    EXPECT_TRUE(MenuCards::visibleSections({QStringLiteral("Windows")}, {ToolID::workspaces}, table)
                    .contains(QStringLiteral("Windows")));
    // With no tool on, the section drops out though it was asked for.
    EXPECT_FALSE(MenuCards::visibleSections({QStringLiteral("Windows")}, {}, table)
                     .contains(QStringLiteral("Windows")));

    auto& c = makeCaddow({"zones", "workspaces"});
    SectionCard both(QStringLiteral("Windows"), c, table);
    // Widgets that tools plug in are not counted in rows().
    EXPECT_TRUE(both.rows().isEmpty());
    const auto labels = both.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->text(), QStringLiteral("Windows"));
    EXPECT_NE(both.findChild<ZonesMenuRow*>(), nullptr); // the offscreen platform has a main display
    auto* spaces = both.findChild<WorkspaceMenuRows*>();
    ASSERT_NE(spaces, nullptr);

    c.setOn(ToolID::zones, false);
    // A new card is built after the switch; nothing is asked of the earlier one.
    SectionCard one(QStringLiteral("Windows"), c, table);
    EXPECT_EQ(one.findChild<ZonesMenuRow*>(), nullptr);
    EXPECT_NE(one.findChild<WorkspaceMenuRows*>(), nullptr);
}
