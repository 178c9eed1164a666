/*
 * Puts the zones settings page, the layout editor and the menu card's row over a real Zones, and
 * tests the overlay by itself. The widgets write each change through to Zones and its store, so
 * tests act on a widget and read the layouts or the stored JSON, or change Zones and read the
 * widget. The editor tests work at sizes that give round coordinates. The last overlay test
 * replaces the compositing service for the whole process and has to put it back.
 */
#include "Kettlewing/Zones/ZoneEditor.h"
#include "Kettlewing/Zones/ZoneOverlay.h"
#include "Kettlewing/Zones/Zones.h"
#include "Kettlewing/Zones/ZonesMenuRow.h"
#include "Kettlewing/Zones/ZonesOptions.h"
#include "Platform/Fake/FakeCompositing.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Platform.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class ZonesViewsTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
    // Read through the callback in make() at each call, so a test can change the list after Zones
    // has been built.
    QList<ZoneDisplay> displays{{QStringLiteral("LEFT"), QRectF(0, 0, 1280, 900)},
                                {QStringLiteral("RIGHT"), QRectF(1280, 0, 1280, 900)}};

    // Pointer, hot keys and overlay are left out: no test here calls start().
    std::unique_ptr<Zones> make()
    {
        Zones::Services s;
        s.defaults = defaults;
        s.windows = apps;
        s.displays = [this] { return displays; };
        return std::make_unique<Zones>(s);
    }

    static QStringList names(const Zones& zones)
    {
        QStringList out;
        for (const auto& l : zones.layouts())
            out << l.name;
        return out;
    }
};

TEST_F(ZonesViewsTest, theHowToNamesTheDragKey)
{
    EXPECT_TRUE(ZonesOptions::howTo(QStringLiteral("control"))
                    .startsWith(QStringLiteral(
                        "Drag a window by its title bar while holding Control. The zones appear")));
    // An unknown key is described as Shift.
    EXPECT_TRUE(ZonesOptions::howTo(QStringLiteral("hyper")).contains(QStringLiteral("holding Shift.")));
    EXPECT_TRUE(ZonesOptions::howTo(QStringLiteral("command")).contains(QStringLiteral("holding Super.")));

    auto zones = make();
    ZonesOptions page(*zones);
    // The page is already built, so its text and its picker both have to follow the change.
    zones->setModifier(QStringLiteral("option"));
    EXPECT_TRUE(page.howToLabel()->text().contains(QStringLiteral("holding Alt.")));
    EXPECT_EQ(page.modifierPicker()->currentData().toString(), QStringLiteral("option"));

    // The paragraph takes the card's width and all the lines it needs.
    page.resize(640, 1200);
    page.show();
    QCoreApplication::processEvents();
    QLabel* text = page.howToLabel();
    EXPECT_GT(text->width(), 560);
    // A label lower than heightForWidth() would cut off its last lines.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
}

// Only a tiling manager that floats windows to place them gets the sentence.
TEST_F(ZonesViewsTest, onSwayThePageSaysATiledWindowIsFloatedFirst)
{
    for (const char* manager : {"sway", "Openbox", "i3", ""}) {
        SCOPED_TRACE(manager);
        // All but Openbox are marked as tiling. i3 and the nameless manager still get no sentence,
        // so tiling alone doesn't decide it.
        apps->manager =
            WindowManagerInfo{QString::fromLatin1(manager), {}, QLatin1String(manager) != "Openbox"};
        auto zones = make();
        ZonesOptions page(*zones);
        const QString said = page.floatingLabel()->text();
        if (QLatin1String(manager) == "sway") {
            EXPECT_TRUE(said.contains(QStringLiteral("tiled window is made floating"))) << said.toStdString();
            EXPECT_FALSE(page.floatingLabel()->isHidden());
        } else {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            EXPECT_TRUE(page.floatingLabel()->isHidden());
        }
    }
}

// The zone keys are written as every other page writes the ⌃⌥⌘ keys.
TEST_F(ZonesViewsTest, theZoneKeysAreWrittenInTheirGlyphs)
{
    auto zones = make();
    ZonesOptions page(*zones);
    // Texts of labels and buttons are gathered into one string, so the test doesn't depend on
    // which widget carries which phrase.
    QStringList texts;
    for (const QLabel* l : page.findChildren<QLabel*>())
        texts << l->text();
    for (const QAbstractButton* b : page.findChildren<QAbstractButton*>())
        texts << b->text();
    const QString all = texts.join(u'|');
    EXPECT_TRUE(all.contains(QStringLiteral("press ⌃⌥⌘ and a number"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("⌃⌥⌘0 puts it back"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("⌃⌥⌘ and 1 to 9 put the front window in a zone")))
        << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Control-"))) << all.toStdString();
}

TEST_F(ZonesViewsTest, copiesTakeTheFirstFreeNumberAndBecomeTheEditedLayout)
{
    // Counting starts at 2 and goes up to the first name not taken. The base name is used whole,
    // so a copy of Halves 2 is Halves 2 2 and not Halves 3.
    EXPECT_EQ(ZonesOptions::copyName(QStringLiteral("Halves"), {QStringLiteral("Halves")}),
              QStringLiteral("Halves 2"));
    EXPECT_EQ(ZonesOptions::copyName(QStringLiteral("Halves"), {QStringLiteral("Halves 2")}),
              QStringLiteral("Halves 3"));
    EXPECT_EQ(ZonesOptions::copyName(QStringLiteral("Halves 2"), {}), QStringLiteral("Halves 2 2"));

    auto zones = make();
    ZonesOptions page(*zones);
    EXPECT_EQ(page.editing(), QStringLiteral("Halves"));
    page.setSelected(1);
    // The first copy becomes the edited layout, so the second is a copy of that copy.
    page.copy();
    page.copy();
    // The five built-in layouts come first, so the copies start at index 5.
    EXPECT_EQ(names(*zones).mid(5), (QStringList{QStringLiteral("Halves 2"), QStringLiteral("Halves 2 2")}));
    EXPECT_EQ(page.editing(), QStringLiteral("Halves 2 2"));
    // Copying keeps the chosen zone, as the copy has the same columns.
    EXPECT_EQ(page.selected(), 1);
    EXPECT_EQ(zones->layouts().back().columns, ZoneLayout::builtIn().front().columns);
    EXPECT_EQ(defaults->value(QStringLiteral("zones.layouts")).toArray().size(), 7);
}

TEST_F(ZonesViewsTest, theChosenZoneSurvivesASwitchAndDrivesTheButtons)
{
    auto zones = make();
    ZonesOptions page(*zones);
    page.setEditing(QStringLiteral("Grid"));
    EXPECT_FALSE(page.removeButton()->isEnabled()); // nothing chosen
    page.setSelected(3);
    EXPECT_TRUE(page.removeButton()->isEnabled());
    // Zones are numbered by rows, 0 and 1 on top, 2 and 3 below, so zone 3 is column 1, row 1.
    EXPECT_EQ(page.pos(), (std::pair{1, 1}));

    page.setEditing(QStringLiteral("Thirds"));
    // Thirds has zones 0 to 2, so the chosen 3 has no place there and the buttons go off. The
    // number itself is kept, and on Grid it points to the same zone again.
    EXPECT_FALSE(page.pos());
    EXPECT_FALSE(page.splitColumnButton()->isEnabled());
    EXPECT_FALSE(page.removeButton()->isEnabled());
    page.setEditing(QStringLiteral("Grid"));
    EXPECT_EQ(page.pos(), (std::pair{1, 1}));

    page.splitTopAndBottom(); // the bottom right zone into two
    // Only the split row's share is halved, 0.5 into 0.25 and 0.25; the row above keeps its own.
    EXPECT_EQ(zones->layouts()[2].columns[1].rows, (std::vector<double>{0.5, 0.25, 0.25}));
    page.removeZone();
    // Removing a zone also clears the choice, so a second click can't take a neighbour.
    EXPECT_FALSE(page.selected());
    EXPECT_FALSE(page.removeButton()->isEnabled());

    // A layout of one zone can't lose it.
    ZoneLayout one{QStringLiteral("One"), {{1, {1}}}, 8};
    zones->setLayouts({one});
    page.setEditing(QStringLiteral("One"));
    page.setSelected(0);
    // The last zone can still be split; only removing it is barred.
    EXPECT_TRUE(page.splitColumnButton()->isEnabled());
    EXPECT_FALSE(page.removeButton()->isEnabled());
}

TEST_F(ZonesViewsTest, theGapStepsByTwoWithinZeroToFortyAndShowsWholePoints)
{
    ZoneLayout odd{QStringLiteral("Odd"), {{1, {1}}}, 7.5};
    defaults->setValue(QStringLiteral("zones.layouts"), QJsonArray{odd.toJson()});
    auto zones = make();
    ZonesOptions page(*zones);
    // 7.5 shows as 7: the fraction is dropped, not rounded.
    EXPECT_EQ(page.gapStepper()->value(), 7);
    EXPECT_EQ(page.gapStepper()->singleStep(), 2);
    EXPECT_EQ(page.gapStepper()->maximum(), 40);
    // A step adds or takes two points of the stored gap; the label drops the fraction.
    page.gapStepper()->stepUp();
    // The step starts from the stored 7.5, not from the 7 on show; otherwise the half would be
    // lost. Two steps down from 9.5 then give 5.5.
    EXPECT_EQ(zones->layouts()[0].gap, 9.5);
    EXPECT_EQ(page.gapStepper()->value(), 9);
    page.gapStepper()->stepDown();
    page.gapStepper()->stepDown();
    EXPECT_EQ(zones->layouts()[0].gap, 5.5);
    EXPECT_EQ(page.gapStepper()->value(), 5);
    // Three steps down from 5.5 would be -0.5, so the result is held at 0.
    page.gapStepper()->stepBy(-3);
    EXPECT_EQ(zones->layouts()[0].gap, 0) << "not below nothing";
    // A value set outright is stored as it is; from 40 a step up has nowhere to go.
    page.gapStepper()->setValue(40);
    EXPECT_EQ(zones->layouts()[0].gap, 40);
    page.gapStepper()->stepUp();
    EXPECT_EQ(zones->layouts()[0].gap, 40);
}

TEST_F(ZonesViewsTest, withNoLayoutsThereIsNothingToEdit)
{
    defaults->setValue(QStringLiteral("zones.layouts"), QJsonArray{});
    auto zones = make();
    ZonesOptions page(*zones);
    // The name still falls back to Halves although no such layout exists, so code using editing()
    // can't take it as proof of one. copy() finds nothing and adds nothing.
    EXPECT_EQ(page.editing(), QStringLiteral("Halves"));
    page.copy();
    EXPECT_TRUE(zones->layouts().empty());
    EXPECT_EQ(page.editingPicker()->count(), 0);
}

TEST_F(ZonesViewsTest, eachDisplaysPickerShowsAndStoresItsChoice)
{
    auto zones = make();
    ZonesOptions page(*zones);
    ASSERT_EQ(page.displayPickers().size(), 2);
    EXPECT_EQ(page.displayPickers()[1]->currentText(), QStringLiteral("Halves"));
    QComboBox* rightPicker = page.displayPickers()[1];
    rightPicker->setCurrentIndex(2);
    // setCurrentIndex() doesn't emit activated(), which Qt sends only for a user's choice, so the
    // test emits it itself.
    Q_EMIT rightPicker->activated(2);
    EXPECT_EQ(zones->byScreen().value(QStringLiteral("RIGHT")), QStringLiteral("Grid"));
    // Only the display that was chosen for is written; LEFT gets no entry.
    EXPECT_EQ(defaults->value(QStringLiteral("zones.byScreen")).toObject(), (QJsonObject{{"RIGHT", "Grid"}}));
}

TEST_F(ZonesViewsTest, theEditorDrawsSixPointGapsAndDragsDividers)
{
    auto zones = make();
    ZoneEditor editor(*zones);
    editor.setLayoutIndex(2); // Grid
    // An aspect of 2 fits 400 by 200 exactly, so the drawing fills the widget and the numbers
    // below need no offset.
    editor.setAspect(2);
    editor.resize(400, 200);
    const auto rects = editor.zoneRects();
    ASSERT_EQ(rects.size(), 4u);
    // A cell is 200 by 100, and half of the six-point gap comes off each side: 194 by 94 from (3,
    // 3).
    EXPECT_EQ(rects[0], QRectF(3, 3, 194, 94));

    auto handles = editor.handles();
    ASSERT_EQ(handles.size(), 3u); // two row lines and one column line
    // Found by its direction, so the order of the handles doesn't matter.
    const auto column =
        std::find_if(handles.begin(), handles.end(), [](const auto& h) { return h.vertical; });
    ASSERT_NE(column, handles.end());
    EXPECT_EQ(column->strip.center().x(), 200);

    // Past the drag threshold, the line follows the pointer.
    const QPoint start(200, 40);
    QTest::mousePress(&editor, Qt::LeftButton, {}, start);
    // No button changes in a move, so the left one is given only as held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(40, 0)), QPointF(start + QPoint(40, 0)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&editor, &move);
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, start + QPoint(40, 0));
    // The line now stands at 240 of 400.
    EXPECT_DOUBLE_EQ(zones->layouts()[2].columns[0].width, 0.6);

    // Clicking a zone chooses it.
    QTest::mouseClick(&editor, Qt::LeftButton, {}, QPoint(300, 150));
    // (300, 150) is right of the moved line at 240 and below the row line at 100: zone 3.
    EXPECT_EQ(editor.selected(), 3);
}

// A drag that goes on after the editor has shrunk to nothing (the page collapsed under the
// pointer): each step would divide by a zero width or height. The layout stays as it was,
// nothing is stored, and the editor still works once it has room again.
TEST_F(ZonesViewsTest, aDividerDragOnAnEditorShrunkToNothingChangesNothing)
{
    // Each case grabs a line at full size and then takes away width, height or both. (200, 40) is
    // on the line between the columns, (100, 100) on the one between the left column's rows.
    struct Case {
        const char* name;
        QPoint press; // on a handle of "Grid" at 400 × 200
        QSize shrunk;
    };
    const Case cases[] = {
        {"column line, no room", QPoint(200, 40), QSize(0, 0)},
        {"column line, no width", QPoint(200, 40), QSize(0, 200)},
        {"column line, no height", QPoint(200, 40), QSize(400, 0)},
        {"row line, no room", QPoint(100, 100), QSize(0, 0)},
        {"row line, no width", QPoint(100, 100), QSize(0, 200)},
        {"row line, no height", QPoint(100, 100), QSize(400, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store, so that the check for a stored list sees only this case.
        defaults = std::make_shared<MemoryDefaults>();
        auto zones = make();
        const ZoneLayout before = zones->layouts()[2];
        ZoneEditor editor(*zones);
        editor.setLayoutIndex(2); // Grid
        editor.setAspect(2);
        editor.resize(400, 200);
        ASSERT_EQ(editor.handles().size(), 3u);

        // Pressed before shrinking, because the line has to be grabbed while it still has a place.
        QTest::mousePress(&editor, Qt::LeftButton, {}, c.press);
        // As built, the editor's minimum size keeps it from getting this small; lifted here to
        // reach the case the guard is for.
        editor.setMinimumSize(0, 0);
        editor.resize(c.shrunk);
        ASSERT_EQ(editor.size(), c.shrunk);
        // Moves to either side, and one that doesn't leave the press point.
        for (const QPoint by : {QPoint(40, 30), QPoint(-90, -70), QPoint(0, 0)}) {
            const QPointF at = QPointF(c.press + by);
            QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&editor, &move);
        }
        QTest::mouseRelease(&editor, Qt::LeftButton, {}, c.press);
        EXPECT_EQ(zones->layouts()[2], before);
        // Equal layouts alone wouldn't show a needless write of the same values.
        EXPECT_FALSE(defaults->contains(QStringLiteral("zones.layouts")));

        // Given room again, the same drag moves the line.
        editor.resize(400, 200);
        QTest::mousePress(&editor, Qt::LeftButton, {}, QPoint(200, 40));
        QMouseEvent move(QEvent::MouseMove, QPointF(240, 40), QPointF(240, 40), Qt::NoButton, Qt::LeftButton,
                         {});
        QCoreApplication::sendEvent(&editor, &move);
        QTest::mouseRelease(&editor, Qt::LeftButton, {}, QPoint(240, 40));
        EXPECT_DOUBLE_EQ(zones->layouts()[2].columns[0].width, 0.6);
    }
}

TEST_F(ZonesViewsTest, theEditorPlacesLinesAtSharesOverTheirSum)
{
    // The shares 2 and 1 add up to 3, not 1, so the line belongs at 300 * 2 / 3 = 200. Each column
    // has a single row, so this line is the only handle.
    ZoneLayout wide{QStringLiteral("Wide"), {{2, {1}}, {1, {1}}}, 8};
    defaults->setValue(QStringLiteral("zones.layouts"), QJsonArray{wide.toJson()});
    auto zones = make();
    ZoneEditor editor(*zones);
    editor.setLayoutIndex(0);
    editor.setAspect(3);
    editor.resize(300, 100);
    const auto handles = editor.handles();
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_DOUBLE_EQ(handles[0].strip.center().x(), 200);
}

TEST_F(ZonesViewsTest, theCardRowSetsTheMainDisplaysLayoutEvenWhenUnchanged)
{
    defaults->setValue(QStringLiteral("zones.byScreen"), QJsonObject{{"RIGHT", "Thirds"}});
    auto zones = make();
    // make() hands over a plain pointer, which the test owns from here on.
    std::unique_ptr<ZonesMenuRow> row(ZonesMenuRow::make(*zones));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->picker()->currentText(), QStringLiteral("Halves"));
    // Halves was shown only for want of a choice. Choosing it still writes an entry for LEFT, and
    // the one for RIGHT stays.
    row->choose(QStringLiteral("Halves"));
    EXPECT_EQ(defaults->value(QStringLiteral("zones.byScreen")).toObject(),
              (QJsonObject{{"LEFT", "Halves"}, {"RIGHT", "Thirds"}}));

    displays.clear();
    // Without a display there is no main one to choose for, so a caller has to expect null.
    EXPECT_EQ(ZonesMenuRow::make(*zones), nullptr);
}
} // namespace

namespace {
TEST(ZoneOverlayTest, coversTheAreaLetsClicksThroughAndDrawsEveryZone)
{
    ZoneOverlay overlay(QRectF(1280, 30, 1280, 870));
    EXPECT_EQ(overlay.geometry(), QRect(1280, 30, 1280, 870));
    EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(overlay.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_ShowWithoutActivating));
    // In the overlay's own coordinates, so it starts at (0, 0) although the window sits at (1280,
    // 30).
    const auto zones = ZoneLayout::builtIn()[2].zones(QRectF(0, 0, 1280, 870));
    // Called through the base class, because the two-argument show() belongs to its interface and
    // QWidget has a show() of its own.
    static_cast<ZoneOverlayPanel&>(overlay).show(zones, 1);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.zones().size(), 4u);
    EXPECT_EQ(overlay.highlight(), 1);
    const QImage picture = overlay.grab().toImage();
    // The lit zone is brass-tinted, an unlit one only darkened.
    const QColor lit = picture.pixelColor(zones[1].center().toPoint() + QPoint(0, 60));
    const QColor plain = picture.pixelColor(zones[2].center().toPoint() + QPoint(0, 60));
    EXPECT_GT(lit.red(), lit.blue());
    EXPECT_NE(lit, plain);
}
} // namespace

namespace {
// Without a compositor the zones' dimming would black out the desktop, the dragged window too:
// only a thin stipple of it, the outlines and the numbers show.
TEST(ZoneOverlayTest, withoutACompositorTheDesktopStaysVisibleAroundTheZones)
{
    auto compositing = std::make_shared<FakeCompositing>();
    // Set before the overlay is built, so it starts out without blending.
    compositing->blending = false;
    Platform::install<Compositing>(compositing);
    {
        ZoneOverlay overlay(QRectF(0, 30, 1280, 870));
        const auto zones = ZoneLayout::builtIn()[2].zones(QRectF(0, 0, 1280, 870));
        static_cast<ZoneOverlayPanel&>(overlay).show(zones, 1);
        overlay.setLit(1);
        const QRegion shape = overlay.mask();
        ASSERT_FALSE(shape.isEmpty());
        // The part of an area that the mask lets show. A region's rectangles don't overlap, so
        // their sizes can be added up: 15 pixels within an area of 10 by 6 give 0.25.
        const auto share = [&](QRectF area) {
            const QRect r = area.toAlignedRect();
            qsizetype n = 0;
            for (const QRect& k : shape.intersected(r))
                n += qsizetype(k.width()) * k.height();
            return double(n) / (r.width() * r.height());
        };
        const QRectF plain = zones[2];
        // Inside a zone, away from its number: most of the desktop shows.
        EXPECT_LT(share(QRectF(plain.left() + 30, plain.top() + 30, plain.width() - 60, 60)), 0.25);
        // Few pixels, but some: a mask of just outlines and numbers would fail here.
        EXPECT_GT(share(QRectF(plain.left() + 30, plain.top() + 30, plain.width() - 60, 60)), 0.0);
        // Its outline, at 0.6 over the dimming, keeps two pixels of three.
        EXPECT_GT(share(QRectF(plain.left() + 40, plain.top() + 3, plain.width() - 80, 1)), 0.6);
        // The lit zone's brass is denser than an unlit zone's dimming.
        const QRectF lit = zones[1];
        EXPECT_GT(share(QRectF(lit.left() + 30, lit.top() + 30, lit.width() - 60, 60)), 0.3);
        // A compositor that starts blends it all again.
        compositing->set(true);
        // In Qt an empty mask means no mask, so the whole window is drawn again.
        EXPECT_TRUE(overlay.mask().isEmpty());
    }
    // The service is shared by the whole process, so the fake must not stay for later tests.
    Platform::install<Compositing>(nullptr);
}
} // namespace
