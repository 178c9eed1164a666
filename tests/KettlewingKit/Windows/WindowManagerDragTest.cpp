#include "KettlewingKit/Windows/WindowManagerDrag.h"

#include <gtest/gtest.h>

namespace {

QByteArray rc(const QByteArray& contexts)
{
    return R"(<?xml version="1.0"?><openbox_config xmlns="http://openbox.org/3.4/rc"><mouse>)" + contexts +
           "</mouse></openbox_config>";
}

TEST(WindowManagerDrag, openboxMovesWithTheKeysOfItsLeftDragMoveBindingsOnTheFrame)
{
    struct Case {
        const char* name;
        QByteArray xml;
        std::optional<QStringList> keys;
    };
    const Case cases[] = {
        {"openbox's own defaults: Alt anywhere, the title bar without a key",
         rc(R"(<context name="Frame"><mousebind button="A-Left" action="Drag"><action name="Move"/></mousebind>
               <mousebind button="A-Right" action="Drag"><action name="Resize"/></mousebind></context>
               <context name="Titlebar"><mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
               </context>)"),
         QStringList{"option"}},
        {"Shift and Super on the title bar",
         rc(R"(<context name="Titlebar"><mousebind button="W-Left" action="Drag"><action name="Move"/></mousebind>
               <mousebind button="S-Left" action="Drag"><action name="Move"/></mousebind></context>)"),
         QStringList{"shift", "command"}},
        {"a press, two keys, another context, another action",
         rc(R"(<context name="Frame"><mousebind button="C-Left" action="Press"><action name="Move"/></mousebind>
               <mousebind button="C-A-Left" action="Drag"><action name="Move"/></mousebind></context>
               <context name="Desktop"><mousebind button="S-Left" action="Drag"><action name="Move"/></mousebind>
               </context><context name="Frame"><mousebind button="S-Left" action="Drag">
               <action name="Raise"/></mousebind></context>)"),
         QStringList{}},
        {"no openbox configuration", "<config/>", std::nullopt},
        {"not XML at all", "<openbox_config><mouse>", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowManagerDrag::openboxMoveKeys(c.xml), c.keys) << c.name;
}

TEST(WindowManagerDrag, theAdviceNamesAKeyThatWorksOnlyWhenTheChosenOneDoesNot)
{
    EXPECT_EQ(WindowManagerDrag::advice("Openbox", {"option"}, "shift"),
              "Openbox doesn't move a window dragged with Shift held: hold Alt instead.");
    EXPECT_EQ(WindowManagerDrag::advice("Openbox", {"option"}, "option"), QString());
    // A stored key that is none of the four counts as Shift.
    EXPECT_EQ(WindowManagerDrag::advice("Openbox", {"shift"}, "hyper"), QString());
    EXPECT_EQ(WindowManagerDrag::advice("Openbox", {}, "control"),
              "Openbox moves no window dragged with a key held, so dragging can't snap here; the number "
              "keys still do.");
}

} // namespace
