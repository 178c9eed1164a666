// Windows and cards that must show whole what they hold, read from the widgets as laid out once
// the window manager has them on screen: a 1920 × 1080 Xvfb at scale 1 with openbox. The Image
// Resizer's buttons and the wheel over its slider, the lines across cards, the Stage page's
// stamps and guests cards at the settings window's sizes and in a narrower tile, the File
// Journal at its least width, and the Lesson Tape player and panel at their least sizes. Leaves
// screenshots of them in this test's build folder.
#include "Kettlewing/Journal/FileJournalTool.h"
#include "Kettlewing/Journal/JournalView.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Resize/ResizeTool.h"
#include "Kettlewing/Resize/ResizeView.h"
#include "Kettlewing/Settings/SettingsWindow.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageOptions.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "Kettlewing/Tape/TapePanel.h"
#include "Kettlewing/Tape/TapePlayer.h"
#include "Kettlewing/Tape/TapePlayerWindow.h"
#include "Kettlewing/Tape/TapeStore.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "Platform/Fake/FakeImageResizer.h"
#include "Platform/Fake/FakePointerEvents.h"
#include "Platform/Fake/FakeRunningApps.h"
#include "Platform/Fake/FakeTrash.h"
#include "Platform/Fake/MemoryDefaults.h"
#include "Platform/Linux/LinuxFileOperations.h"
#include "Platform/Platform.h"
#include "tests/Kettlewing/Journal/JournalFixture.h"
#include "tests/Kettlewing/Settings/PageCuts.h"
#include "tests/Kettlewing/Settings/SettingsFixture.h"
#include "tests/Kettlewing/Tape/TapeFixture.h"
#include "tests/e2e/DesktopBeforeMain.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWindow>
#include <fstream>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

struct Screen1080 {
    XSession session{options()};
    std::string why = "not started for the test listing";

    Screen1080()
    {
        if (DesktopBeforeMain::listingTests()) return;
        if (!session.start()) {
            why = "couldn't start Xvfb with openbox: " + session.error().toStdString();
            return;
        }
        session.exportToProcess();
        why.clear();
    }
    static XSession::Options options()
    {
        XSession::Options o;
        o.screens = {QSize(1920, 1080)};
        o.windowManager = true;
        o.xftDpi = 96;
        return o;
    }
};

Screen1080& desktop()
{
    static Screen1080 d;
    return d;
}

// Started before the test main makes the application, so that Qt connects to it.
const bool startedBeforeMain = (desktop(), true);

#define NEEDS_DESKTOP()                                                                                      \
    if (!desktop().why.empty()) KW_UNAVAILABLE() << desktop().why

QString describe(const QWidget* w)
{
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), text.simplified().left(40));
}

// The part of `w` its window shows: its rectangle cut by every widget it is inside.
QRect seen(const QWidget* w)
{
    const QWidget* window = w->window();
    QRect r(w->mapTo(window, QPoint()), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        r &= QRect(p->mapTo(window, QPoint()), p->size());
    return r & window->rect();
}

bool wholeInView(const QWidget* w)
{
    return w->isVisible() && seen(w).size() == w->size();
}

// Visible siblings under `root` that lie over each other.
QStringList overlaps(const QWidget* root)
{
    QStringList out;
    QList<const QWidget*> parents{root};
    for (const QWidget* w : root->findChildren<QWidget*>())
        parents << w;
    for (const QWidget* parent : parents) {
        QList<const QWidget*> shown;
        for (const QObject* o : parent->children())
            if (o->isWidgetType()) {
                auto* w = static_cast<const QWidget*>(o);
                if (w->isVisible() && !w->isWindow() && !w->rect().isEmpty()) shown << w;
            }
        for (qsizetype i = 0; i < shown.size(); ++i)
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                if (shown[i]->geometry().intersects(shown[j]->geometry()))
                    out << describe(shown[i]) + QStringLiteral(" lies over ") + describe(shown[j]);
    }
    return out;
}

// The texts under `root` a user sees cut: a line narrower than its text that doesn't say itself
// whole in its tooltip, wrapped lines given less height than they take, a button narrower than
// its words, or any of them past the widget it is in.
QStringList cutTexts(const QWidget* root)
{
    QStringList out;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow()) continue;
        // What a scroll area holds may be larger than its view: it scrolls.
        const QWidget* holder = w->parentWidget();
        const auto* area = qobject_cast<const QAbstractScrollArea*>(holder->parentWidget());
        const bool scrolls = area && area->viewport() == holder;
        if (!scrolls && !w->rect().isEmpty() && !holder->rect().contains(w->geometry()))
            out << describe(w) + QStringLiteral(" reaches past the %1 it is in")
                                     .arg(QString::fromLatin1(holder->metaObject()->className()));
        if (auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty()) {
            if (l->wordWrap() && l->height() < l->heightForWidth(l->width()))
                out << describe(w) + QStringLiteral(" is %1 tall for its lines' %2")
                                         .arg(l->height())
                                         .arg(l->heightForWidth(l->width()));
            if (!l->wordWrap() && l->width() < l->sizeHint().width() && l->toolTip() != l->text())
                out << describe(w) + QStringLiteral(" is %1 wide for %2 and says nothing more")
                                         .arg(l->width())
                                         .arg(l->sizeHint().width());
        } else if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty()) {
            if (b->hasHeightForWidth()) continue;
            const int needs = b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))) +
                              (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
            if (b->width() < needs)
                out << describe(w) + QStringLiteral(" is %1 wide for %2").arg(b->width()).arg(needs);
        }
    }
    return out;
}

// The scroll areas under `root` that scroll sideways.
QStringList sideways(const QWidget* root)
{
    QStringList out;
    for (const QScrollArea* area : root->findChildren<QScrollArea*>())
        if (area->isVisible() && area->horizontalScrollBar()->maximum() > 0)
            out << QStringLiteral("a %1 scrolls sideways by %2")
                       .arg(QString::fromLatin1(area->metaObject()->className()))
                       .arg(area->horizontalScrollBar()->maximum());
    return out;
}

// A picture of the window in this test's build folder, the font's name before `name`.
void screenshot(QWidget* window, const QString& name)
{
    const QString path = QDir::current().filePath(QFontInfo(QApplication::font()).family().remove(' ') +
                                                  QLatin1Char('-') + name + QStringLiteral(".png"));
    window->grab().save(path);
    ::testing::Test::RecordProperty(name.toStdString(), path.toStdString());
}

// What `faults` finds once the layouts have run: nothing, or what is still there after two seconds.
QStringList settled(const std::function<QStringList()>& faults)
{
    QStringList found;
    static_cast<void>(QTest::qWaitFor([&] { return (found = faults()).isEmpty(); }, 2000));
    return found;
}

QString joined(const QStringList& list)
{
    return list.join(QStringLiteral("\n  "));
}

// Shown and framed by the window manager, and quiet again after its first layouts.
void settle(QWidget* window)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    static_cast<void>(
        QTest::qWaitFor([&] { return !window->windowHandle()->frameMargins().isNull(); }, 5000));
    QTest::qWait(100);
}

// As the user drags it to, or a tiling manager gives it.
void resizeTo(QWidget* window, QSize size)
{
    window->windowHandle()->resize(size);
    static_cast<void>(QTest::qWaitFor([&] { return window->size() == size; }, 5000));
    QTest::qWait(100);
}

// A turn of the wheel under the pointer, through the X server: down is towards the user.
void wheel(bool down, int notches)
{
    xcb_connection_t* c = xcb_connect(desktop().session.display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint8_t button = down ? 5 : 4;
    for (int i = 0; i < notches; ++i) {
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root, 0, 0, 0);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

void pointAt(const QWidget* w)
{
    xcb_connection_t* c = xcb_connect(desktop().session.display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const QPoint at = w->mapToGlobal(w->rect().center());
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()),
                        std::int16_t(at.y()), 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

QScrollArea* scrollingAround(const QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
    return nullptr;
}

// What a card has for its content.
QRect inside(const Card* card)
{
    return card->rect().marginsRemoved(card->contentLayout()->contentsMargins());
}

// The lines across cards that don't span the card they are in.
QStringList shortDividers(const QWidget* root)
{
    QStringList out;
    for (const QFrame* line : root->findChildren<QFrame*>()) {
        if (line->frameShape() != QFrame::HLine || !line->isVisible()) continue;
        const Card* card = nullptr;
        for (const QWidget* p = line->parentWidget(); p && !card; p = p->parentWidget())
            card = qobject_cast<const Card*>(p);
        if (line->height() <= 0 || line->width() <= 0)
            out << QStringLiteral("a line of %1 x %2").arg(line->width()).arg(line->height());
        else if (card && line->width() != inside(card).width())
            out << QStringLiteral("a line %1 wide in a card of %2")
                       .arg(line->width())
                       .arg(inside(card).width());
    }
    return out;
}

class ImageResizerOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        NEEDS_DESKTOP();
        Platform::install<Defaults>(std::make_shared<MemoryDefaults>());
        Platform::install<ImageResizer>(std::make_shared<FakeImageResizer>());
        Platform::install<FileOperations>(std::make_shared<LinuxFileOperations>());
        Platform::install<Trash>(std::make_shared<FakeTrash>(dir / "trash"));
    }
    void TearDown() override
    {
        for (QWidget* w : ToolWindows::openWindows())
            w->close();
        Platform::reset();
    }
    ResizeView* open()
    {
        std::ofstream(dir / "beach.jpg") << FakeImageResizer::picture(4000, 3000);
        window = ResizeTool::shared().openResize({dir / "beach.jpg"});
        if (!window) return nullptr;
        settle(window);
        return window->findChild<ResizeView*>();
    }

    fs::path dir = TestEnvironment::freshFolder("pictures");
    QWidget* window = nullptr;
};

// Whatever the options show, the window opens with all of them and its buttons in view; at its
// least size the options scroll and the buttons stay put below them.
TEST_F(ImageResizerOnX, OpensAsTallAsItsContentWithItsButtonsAlwaysInView)
{
    ResizeView* view = open();
    ASSERT_NE(view, nullptr);
    auto scrolled = [&] {
        int most = 0;
        for (const QScrollArea* area : window->findChildren<QScrollArea*>())
            most = std::max(most, area->verticalScrollBar()->maximum());
        return most;
    };
    EXPECT_EQ(scrolled(), 0) << "opened " << window->height() << " tall, and the options scroll";
    EXPECT_LE(window->frameGeometry().bottom(), window->screen()->availableGeometry().bottom());
    const QStringList lines = settled([&] { return shortDividers(window); });
    EXPECT_TRUE(lines.isEmpty()) << joined(lines).toStdString();

    struct Content {
        const char* what;
        std::function<void()> make;
    };
    const Content contents[] = {
        {"a preset", [] {}},
        {"a custom size", [&] { view->choiceButton(QStringLiteral("custom"))->click(); }},
        {"a percentage", [&] { view->choiceButton(QStringLiteral("percent"))->click(); }},
        {"PNG, replacing",
         [&] {
             view->formatChoice()->setCurrentIndex(view->formatChoice()->findText(QStringLiteral("PNG")));
             view->replaceBox()->setChecked(true);
         }},
    };
    for (const QSize size : {window->size(), window->minimumSize()}) {
        resizeTo(window, size);
        for (const Content& c : contents) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            c.make();
            const QStringList faults = settled([&] {
                QStringList out = sideways(window);
                for (QPushButton* b : {view->cancelButton(), view->resizeButton()}) {
                    if (!wholeInView(b))
                        out << QStringLiteral("%1 shows %2 of its %3 in a window %4 tall")
                                   .arg(b->text())
                                   .arg(seen(b).height())
                                   .arg(b->height())
                                   .arg(window->height());
                    if (scrollingAround(b)) out << b->text() + QStringLiteral(" scrolls with the options");
                }
                return out;
            });
            EXPECT_TRUE(faults.isEmpty()) << joined(faults).toStdString();
        }
    }
    EXPECT_GT(scrolled(), 0) << "at its least size the options fit: nothing was shown below the fold";
    screenshot(window, QStringLiteral("image-resizer-least"));
}

// The wheel over the quality slider scrolls the options; it moves the slider only once the
// slider has the keys.
TEST_F(ImageResizerOnX, TheWheelOverAnUnchosenSliderScrollsTheWindowInstead)
{
    ResizeView* view = open();
    ASSERT_NE(view, nullptr);
    resizeTo(window, window->minimumSize());
    QSlider* slider = view->qualitySlider();
    QScrollArea* area = scrollingAround(slider);
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "nothing to scroll at the least size";
    view->cancelButton()->setFocus();
    area->ensureWidgetVisible(slider);
    QTest::qWait(50);
    const int quality = slider->value();
    const int place = area->verticalScrollBar()->value();
    pointAt(slider);
    wheel(place == 0, 3);
    QTest::qWait(200);
    EXPECT_EQ(slider->value(), quality) << "the wheel set the quality it passed over";
    EXPECT_NE(area->verticalScrollBar()->value(), place) << "the options did not scroll";

    // Chosen, it takes the wheel.
    slider->setFocus();
    area->ensureWidgetVisible(slider);
    QTest::qWait(50);
    pointAt(slider);
    wheel(true, 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() != quality; }, 2000))
        << "the wheel never reached the slider";
}

// The Stage page at the settings window's sizes and in a tile narrower than its least: the pack
// format's help and the guests' card whole, nothing in them over anything else, and every line
// across a card spanning it (the Templates page's among them).
class SettingsCardsOnX : public SettingsFixture {
protected:
    void SetUp() override
    {
        NEEDS_DESKTOP();
        SettingsFixture::SetUp();
        for (ToolID tool : allToolIDs)
            table[tool].pane = ToolRegistry::shared()[tool].pane;
    }
};

TEST_F(SettingsCardsOnX, TheStampsAndGuestsCardsHoldTheirContentWhole)
{
    Caddow& registry = makeCaddow();
    SettingsWindow window({registry, center, table, updates, *iconTheme, {}});
    window.resize(860, 600);
    window.show();
    settle(&window);
    for (const QSize size : {QSize(860, 600), QSize(780, 520), QSize(636, 1000)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        // A tile of a tiling manager's is narrower than the window asks for.
        if (size.width() < window.minimumWidth()) window.setMinimumSize(0, 0);
        resizeTo(&window, size);
        ASSERT_EQ(window.size(), size);
        window.select(SettingsPage::of(ToolID::stage));
        auto* options = window.currentPage()->findChild<StageOptions*>();
        ASSERT_NE(options, nullptr);
        for (const bool format : {false, true}) {
            SCOPED_TRACE(format ? "with the pack format" : "without the pack format");
            options->setShowFormat(format);
            QStringList cut;
            EXPECT_TRUE(QTest::qWaitFor([&] { return (cut = PageCuts::cutParts(window)).isEmpty(); }, 3000))
                << joined(cut).toStdString();
            if (format) {
                QLabel* help = options->formatHelp();
                const auto* stamps = qobject_cast<const Card*>(help->parentWidget());
                ASSERT_NE(stamps, nullptr);
                EXPECT_LE(help->geometry().right(), inside(stamps).right())
                    << "the help runs past the card's edge";
                EXPECT_GE(help->height(), help->heightForWidth(help->width()))
                    << "the help is cut at its foot";
            }
            const QStringList whole = settled([&] {
                QStringList out;
                for (const Card* card : window.currentPage()->findChildren<Card*>())
                    out << overlaps(card) << cutTexts(card);
                return out;
            });
            EXPECT_TRUE(whole.isEmpty()) << joined(whole).toStdString();
            // The guests' stamps: each inside its card.
            for (QWidget* stamp : window.currentPage()->findChildren<QWidget*>()) {
                if (!stamp->isVisible() || stamp->objectName().isEmpty()) continue;
                if (!qobject_cast<QAbstractButton*>(stamp) || stamp->size() != QSize(44, 44)) continue;
                const Card* card = nullptr;
                for (QWidget* p = stamp->parentWidget(); p && !card; p = p->parentWidget())
                    card = qobject_cast<Card*>(p);
                ASSERT_NE(card, nullptr);
                const QRect at(stamp->mapTo(card, QPoint()), stamp->size());
                EXPECT_TRUE(inside(card).contains(at))
                    << stamp->objectName().toStdString() << " lies outside its card";
            }
        }
        screenshot(&window, QStringLiteral("stage-page-%1").arg(size.width()));
        QStringList lines = settled([&] { return shortDividers(&window); });
        EXPECT_TRUE(lines.isEmpty()) << joined(lines).toStdString();
        window.select(SettingsPage::of(ToolID::newFromTemplate));
        lines = settled([&] { return shortDividers(&window); });
        EXPECT_TRUE(lines.isEmpty()) << joined(lines).toStdString();
    }
}

// At its least width the journal's header keeps its words clear of the search field, and every
// row, a long name's too, keeps to the window with its Show in File Manager button in view.
class JournalWindowOnX : public JournalFixture {
protected:
    void SetUp() override
    {
        NEEDS_DESKTOP();
        JournalFixture::SetUp();
    }
    void TearDown() override
    {
        for (QWidget* w : ToolWindows::openWindows())
            w->close();
    }
};

TEST_F(JournalWindowOnX, AtItsLeastWidthTheHeaderAndEveryRowKeepToTheWindow)
{
    const std::string longName =
        "Quarterly report for the board, second draft with every comment from the last meeting.pdf";
    const double now = clock->now() - referenceDateOffset;
    auto entry = [&](double ago, JournalEntry::Kind kind, const fs::path& from, const fs::path& to) {
        return JournalEntry::make(now - ago, kind, from.native(), to.native(), false, 0, 0);
    };
    put(support / "file-journal.json",
        JournalFile::encode(
            {entry(10, JournalEntry::Kind::moved, home / "Documents" / longName, home / "Desktop" / longName),
             entry(20, JournalEntry::Kind::renamed, home / "Documents" / longName,
                   home / "Documents" / ("Final " + longName)),
             entry(30, JournalEntry::Kind::trashed, home / "Documents" / "a.txt",
                   home / ".local/share/Trash/files/a.txt")})
            .toStdString());
    auto tool = make();
    tool->openWindow();
    ASSERT_FALSE(ToolWindows::openWindows().isEmpty());
    QWidget* window = ToolWindows::openWindows().last();
    settle(window);
    auto* view = window->findChild<JournalView*>();
    ASSERT_NE(view, nullptr);
    resizeTo(window, QSize(window->minimumWidth(), window->height()));
    ASSERT_EQ(window->width(), 640);

    auto* search = view->findChild<QLineEdit*>();
    QLabel* subtitle = nullptr;
    for (QLabel* l : view->findChildren<QLabel*>())
        if (l->text() == view->subtitle()) subtitle = l;
    ASSERT_NE(search, nullptr);
    ASSERT_NE(subtitle, nullptr);
    EXPECT_TRUE(view->subtitle().endsWith(QStringLiteral(" days"))) << view->subtitle().toStdString();
    EXPECT_FALSE(seen(subtitle).intersects(seen(search))) << "the subtitle runs under the search field";
    EXPECT_TRUE(wholeInView(search));
    const QStringList faults = settled([&] { return cutTexts(view) + sideways(window); });
    EXPECT_TRUE(faults.isEmpty()) << joined(faults).toStdString();
    ASSERT_EQ(view->rows().size(), 3);
    bool shortened = false;
    for (JournalRow* row : view->rows()) {
        EXPECT_LE(seen(row).right(), window->width()) << "a row runs past the window";
        auto* reveal = row->findChild<QWidget*>(QStringLiteral("reveal"));
        ASSERT_NE(reveal, nullptr);
        EXPECT_TRUE(wholeInView(reveal)) << "Show in File Manager is out of view";
        for (QLabel* name : row->findChildren<QLabel*>(QStringLiteral("name")))
            if (name->width() < name->sizeHint().width()) {
                shortened = true;
                EXPECT_EQ(name->toolTip(), name->text()) << "a shortened name doesn't say itself whole";
            }
    }
    EXPECT_TRUE(shortened) << "the long name had room for all of it";
    screenshot(window, QStringLiteral("file-journal-640"));
}

// The tape player at its least size, watching and stepped in: every control whole, none over
// another; the panel at its least size scrolls only up and down.
class TapeOnX : public ::testing::Test {
protected:
    void SetUp() override { NEEDS_DESKTOP(); }
    void TearDown() override
    {
        for (QWidget* w : ToolWindows::openWindows())
            w->close();
    }
};

TEST_F(TapeOnX, ThePlayersControlsAreWholeAtItsLeastSize)
{
    tape::Rig rig;
    StageTape store(rig.services());
    TapeInfo info = rig.put(QStringLiteral("Lesson"), tape::utc(2026, 1, 1), 70);
    info.addVersion(QStringLiteral("Stepped in at 0:05"), info.made);
    store.save(info);
    StageController stage(StageController::Services{std::make_shared<MemoryDefaults>(),
                                                    std::make_shared<FakeRunningApps>(),
                                                    std::make_shared<FakePointerEvents>(), nullptr, nullptr});
    TapePlayer player(info, TapePlayer::Services{&store, rig.reader, [] { return 100.0; }, {}});
    QWidget* window = ToolWindows::show(info.name, QSize(960, 640), [&](const ToolWindows::Close&) {
        return new TapePlayerView(player, stage, StampLibrary::shared());
    });
    settle(window);
    auto* view = window->findChild<TapePlayerView*>();
    ASSERT_NE(view, nullptr);
    resizeTo(window, window->minimumSize());
    ASSERT_EQ(window->width(), 640);
    player.seek(1);
    for (const bool in : {false, true}) {
        SCOPED_TRACE(in ? "stepped in" : "watching");
        if (in) player.intervene();
        const QStringList faults = settled([&] {
            QStringList out = overlaps(view) + cutTexts(view) + sideways(window);
            for (QWidget* w : view->findChildren<QWidget*>())
                if (w->isVisible() && (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) &&
                    !wholeInView(w))
                    out << describe(w) + QStringLiteral(" is out of view");
            return out;
        });
        EXPECT_TRUE(faults.isEmpty()) << joined(faults).toStdString();
        screenshot(window, in ? QStringLiteral("tape-player-stepped-in") : QStringLiteral("tape-player"));
    }
}

TEST_F(TapeOnX, ThePanelAtItsLeastSizeScrollsOnlyUpAndDown)
{
    tape::Rig rig;
    StageTape store(rig.services());
    rig.put(QStringLiteral("Fractions with the whole class, the second time round"), tape::utc(2026, 1, 1));
    rig.put(QStringLiteral("Lesson"), tape::utc(2026, 1, 2));
    rig.put(QStringLiteral("Another"), tape::utc(2026, 1, 3));
    store.reload();
    TapePanel panel(store);
    panel.show();
    settle(&panel);
    resizeTo(&panel, panel.minimumSize());
    ASSERT_EQ(panel.size(), QSize(400, 300));
    const QList<QFrame*> rows = panel.findChildren<QFrame*>(QStringLiteral("tapeRow"));
    ASSERT_EQ(rows.size(), 3);
    const QStringList faults = settled([&] {
        QStringList out = sideways(&panel) + cutTexts(&panel);
        for (const QFrame* row : rows) {
            const QScrollArea* area = scrollingAround(row);
            if (!area ||
                row->mapTo(area->viewport(), QPoint(row->width(), 0)).x() > area->viewport()->width())
                out << QStringLiteral("a row runs past the list");
        }
        return out;
    });
    EXPECT_TRUE(faults.isEmpty()) << joined(faults).toStdString();
    screenshot(&panel, QStringLiteral("tape-panel-least"));
}

} // namespace
