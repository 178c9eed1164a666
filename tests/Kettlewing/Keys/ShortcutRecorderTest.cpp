/*
 * Checks the button that records a shortcut. Starting grabs the keyboard for the button; a press
 * is then accepted, refused with the recording left running, or taken as cancel or clear. An X
 * keycode is turned into a key code by the installed layout, so SetUp installs a fake one before
 * the recorder is built. The fixture logs the recorder's signals in vectors, and the tests compare
 * those logs to prove order and count as well as the final shortcut. Two parameterised suites
 * cover the keys and the ways a recording can end.
 */
#include "Kettlewing/Keys/ShortcutRecorder.h"

#include "Platform/Fake/FakeKeyLayout.h"
#include "Platform/Platform.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// One key press as the X server reports it: Qt key, modifiers and the X keycode.
struct Key {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    // Zero is absent from the fake layout's table, so such a key has no key code and is refused.
    quint32 scanCode;
};

constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifiers ctrlAltMeta = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

const Key keyA{Qt::Key_A, none, 38};
const Key shiftA{Qt::Key_A, Qt::ShiftModifier, 38};
const Key escape{Qt::Key_Escape, none, 9};
const Key backspace{Qt::Key_Backspace, none, 22};
const Key forwardDelete{Qt::Key_Delete, none, 119};
const Key f5{Qt::Key_F5, none, 71};

const Shortcut initial{2, 0x1900}; // ⌃⌥⌘D

// One recording from click to last key. The recorder starts out with initial, so that value in
// expected means the old shortcut was kept, and an empty one means it was cleared.
struct RecordRow {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<Key> keys;
    std::optional<Shortcut> expected;
    bool changed; // whether shortcutChanged was emitted
    bool stillRecording;
    int beeps;
};

// The first row as an example: X keycode 54 becomes key code 8, and Control 0x1000, Option 0x800
// and Command 0x100 add up to 0x1900. Shift alone is not enough for a letter, while a function key
// needs no modifier. Control-Escape and Command-Delete are recorded like other keys, though bare
// they cancel and clear.
const RecordRow recordRows[] = {
    {"controlOptionCommandLetterIsRecorded",
     {{Qt::Key_C, ctrlAltMeta, 54}},
     Shortcut{8, 0x1900},
     true,
     false,
     0},
    {"shiftJoinsAnotherModifier",
     {{Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, 45}},
     Shortcut{40, 0x1200},
     true,
     false,
     0},
    {"superIsCommand", {{Qt::Key_Space, Qt::MetaModifier, 65}}, Shortcut{49, 0x100}, true, false, 0},
    {"functionKeyNeedsNoModifier", {f5}, Shortcut{96, 0}, true, false, 0},
    {"functionKeyKeepsShift", {{Qt::Key_F5, Qt::ShiftModifier, 71}}, Shortcut{96, 0x200}, true, false, 0},
    {"escapeCancels", {escape}, initial, false, false, 0},
    {"deleteClears", {backspace}, std::nullopt, true, false, 0},
    {"forwardDeleteClears", {forwardDelete}, std::nullopt, true, false, 0},
    {"commandDeleteIsAShortcut",
     {{Qt::Key_Backspace, Qt::MetaModifier, 22}},
     Shortcut{51, 0x100},
     true,
     false,
     0},
    {"controlEscapeIsAShortcut",
     {{Qt::Key_Escape, Qt::ControlModifier, 9}},
     Shortcut{53, 0x1000},
     true,
     false,
     0},
    {"plainLetterBeepsAndWaits", {keyA}, initial, false, true, 1},
    {"shiftAloneBeepsAndWaits", {shiftA}, initial, false, true, 1},
    {"shiftLetterThenEscapeKeepsTheOldShortcut", {shiftA, escape}, initial, false, false, 1},
    {"refusedKeyThenAGoodOne", {keyA, {Qt::Key_X, ctrlAltMeta, 53}}, Shortcut{7, 0x1900}, true, false, 1},
    {"modifierAloneIsNotAKeyPress",
     {{Qt::Key_Control, Qt::ControlModifier, 37}, {Qt::Key_Meta, Qt::MetaModifier, 133}},
     initial,
     false,
     true,
     0},
    {"keyWithoutKeyCodeBeeps", {{Qt::Key_VolumeUp, Qt::ControlModifier, 0}}, initial, false, true, 1},
};

class ShortcutRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto layout = std::make_shared<FakeKeyLayout>(FakeKeyLayout::usLetters());
        // X keycodes on the left, key codes on the right. The modifier keys 37 and 133 are mapped
        // too, so it is not a missing code that makes the recorder ignore them.
        layout->nativeCodes = {{38, 0},  {54, 8}, {45, 40}, {53, 7},    {40, 2},  {65, 49},
                               {71, 96}, {9, 53}, {22, 51}, {119, 117}, {37, 59}, {133, 55}};
        Platform::install<KeyLayout>(layout);
        // The lambda keeps its own share of the layout, and this hook is global, so TearDown has
        // to clear it.
        Shortcut::setKeyLayout([layout](quint32 code) { return layout->character(code); });

        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        // The window owns both widgets, so the raw pointers are good only as long as it lives.
        recorder = new ShortcutRecorder(window.get());
        elsewhere = new QLineEdit(window.get());
        column->addWidget(recorder);
        column->addWidget(elsewhere);
        // Set before the signals are connected, so nothing from the setup can land in the logs.
        recorder->setShortcut(initial);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

        QObject::connect(recorder, &ShortcutRecorder::recordingChanged,
                         [this](bool r) { recording.push_back(r); });
        QObject::connect(recorder, &ShortcutRecorder::shortcutChanged, [this](std::optional<Shortcut> s) {
            changes.push_back(s);
            // The binding changes before the end is reported.
            changedWhileRecording.push_back(recorder->isRecording());
        });
        QObject::connect(recorder, &ShortcutRecorder::keyRefused, [this] { ++beeps; });
    }

    void TearDown() override
    {
        // The window goes while the fixture's vectors still exist, because a recording left open
        // by a test may report its end here.
        window.reset();
        Shortcut::setKeyLayout({});
        Platform::reset();
    }

    // The key goes where the application sends keys: to whoever holds the keyboard.
    void press(const Key& key)
    {
        // A fatal assertion in a helper returns from the helper alone, so the test itself goes on
        // after it.
        QWidget* target = QWidget::keyboardGrabber();
        ASSERT_NE(target, nullptr) << "nobody holds the keyboard";
        QKeyEvent event(QEvent::KeyPress, key.qtKey, key.modifiers, key.scanCode, 0, 0);
        QApplication::sendEvent(target, &event);
    }

    std::unique_ptr<QWidget> window;
    ShortcutRecorder* recorder = nullptr;
    QLineEdit* elsewhere = nullptr;
    std::vector<bool> recording;
    std::vector<std::optional<Shortcut>> changes;
    std::vector<bool> changedWhileRecording;
    int beeps = 0;
};

class RecordKeys : public ShortcutRecorderTest, public ::testing::WithParamInterface<RecordRow> {};

TEST_P(RecordKeys, endAsExpected)
{
    const RecordRow& row = GetParam();
    recorder->button()->click();
    ASSERT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->button()->text(), QStringLiteral("Press a shortcut…"));
    EXPECT_EQ(recorder->hint(), QStringLiteral("Use Super, Ctrl or Alt (or an F-key). Esc cancels."));
    EXPECT_EQ(QWidget::keyboardGrabber(), recorder->button());
    for (const Key& k : row.keys)
        press(k);

    EXPECT_EQ(recorder->shortcut(), row.expected);
    EXPECT_EQ(recorder->isRecording(), row.stillRecording);
    EXPECT_EQ(beeps, row.beeps);
    if (row.changed)
        EXPECT_EQ(changes, std::vector<std::optional<Shortcut>>{row.expected});
    else
        EXPECT_TRUE(changes.empty());
    EXPECT_EQ(changedWhileRecording, std::vector<bool>(changes.size(), true));
    if (row.stillRecording) {
        EXPECT_EQ(recording, std::vector<bool>{true});
        EXPECT_FALSE(recorder->hint().isEmpty());
    } else {
        EXPECT_EQ(recording, (std::vector<bool>{true, false}));
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "the keyboard was not handed back";
        EXPECT_TRUE(recorder->hint().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, RecordKeys, ::testing::ValuesIn(recordRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShortcutRecorderTest, labelShowsTheShortcutOrTheInvitation)
{
    EXPECT_EQ(recorder->button()->text(), QStringLiteral("⌃⌥⌘D"));
    recorder->button()->click();
    press({Qt::Key_C, ctrlAltMeta, 54});
    EXPECT_EQ(recorder->button()->text(), QStringLiteral("⌃⌥⌘C"));
    recorder->button()->click();
    press(backspace);
    EXPECT_EQ(recorder->button()->text(), QStringLiteral("Record Shortcut"));
}

struct WayOutRow {
    const char* name;
    // Takes the base fixture because WaysOut is declared later and needs this type for its
    // parameter.
    void (*leave)(ShortcutRecorderTest&);
};

class WaysOut : public ShortcutRecorderTest, public ::testing::WithParamInterface<WayOutRow> {
public:
    // Protected members can be reached only through WaysOut itself, hence the cast; it holds
    // because the functions are called from WaysOut tests alone.
    static void clickAgain(ShortcutRecorderTest& t) { static_cast<WaysOut&>(t).recorder->button()->click(); }
    static void clickElsewhere(ShortcutRecorderTest& t)
    {
        auto& w = static_cast<WaysOut&>(t);
        QTest::mouseClick(w.elsewhere, Qt::LeftButton);
        // Moves the focus outright, so the case does not hang on the click doing it.
        w.elsewhere->setFocus(Qt::MouseFocusReason);
    }
    static void closeWindow(ShortcutRecorderTest& t) { static_cast<WaysOut&>(t).window->close(); }
    static void hideRow(ShortcutRecorderTest& t) { static_cast<WaysOut&>(t).recorder->hide(); }
    static void destroyRow(ShortcutRecorderTest& t)
    {
        auto& w = static_cast<WaysOut&>(t);
        delete w.recorder;
        // Nulled so that the test can tell the recorder is gone and skip the checks on it.
        w.recorder = nullptr;
    }
};

TEST_P(WaysOut, handTheKeysBackAndReportTheEndOnce)
{
    recorder->button()->click();
    ASSERT_EQ(QWidget::keyboardGrabber(), recorder->button());
    GetParam().leave(*this);
    // Holds for the destroyed recorder too: it has to report the end while its connections still
    // exist.
    EXPECT_EQ(recording, (std::vector<bool>{true, false}));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_TRUE(changes.empty());
    if (recorder) {
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(recorder->shortcut(), initial);
        // Two more ways to end a recording that is already over; neither may add a third report.
        recorder->stop();
        window->close();
    }
    EXPECT_EQ(recording.size(), 2u) << "the end was reported again";
}

INSTANTIATE_TEST_SUITE_P(Recorder, WaysOut,
                         ::testing::Values(WayOutRow{"clickOnTheButtonAgain", &WaysOut::clickAgain},
                                           WayOutRow{"clickElsewhere", &WaysOut::clickElsewhere},
                                           WayOutRow{"closeTheWindow", &WaysOut::closeWindow},
                                           WayOutRow{"hideTheRow", &WaysOut::hideRow},
                                           WayOutRow{"destroyTheRow", &WaysOut::destroyRow}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShortcutRecorderTest, closingWhileIdleReportsNothing)
{
    window->close();
    EXPECT_TRUE(recording.empty());
}

TEST_F(ShortcutRecorderTest, removeButtonOnlyWhenSetAndIdleAndClearsSilently)
{
    // isVisibleTo() asks whether the button would show within the window, so the window's own
    // state on screen plays no part.
    EXPECT_TRUE(recorder->removeButton()->isVisibleTo(window.get()));
    EXPECT_EQ(recorder->removeButton()->toolTip(), QStringLiteral("Remove this shortcut"));
    recorder->button()->click();
    EXPECT_FALSE(recorder->removeButton()->isVisibleTo(window.get()));
    press(escape);
    EXPECT_TRUE(recorder->removeButton()->isVisibleTo(window.get()));
    // Drops the start and end of the cancelled recording, so the later check sees only what the
    // remove button does.
    recording.clear();

    recorder->removeButton()->click();
    EXPECT_EQ(recorder->shortcut(), std::nullopt);
    EXPECT_EQ(changes, std::vector<std::optional<Shortcut>>{std::nullopt});
    EXPECT_TRUE(recording.empty());
    EXPECT_FALSE(recorder->removeButton()->isVisibleTo(window.get()));
}

TEST_F(ShortcutRecorderTest, windowShortcutsDoNotTakeTheKeyWhileRecording)
{
    int triggered = 0;
    auto* action = new QAction(window.get());
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    window->addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });

    recorder->button()->click();
    // keyClick() offers the key to shortcuts first, as happens with a real press, so the recorder
    // has to claim Ctrl+W before the action gets it.
    QTest::keyClick(recorder->button(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(triggered, 0);
    recorder->stop();
    QTest::keyClick(recorder->button(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1) << "the window's shortcut works again once recording ended";
}

TEST_F(ShortcutRecorderTest, startingTwiceReportsOnce)
{
    recorder->start();
    recorder->start();
    recorder->stop();
    recorder->stop();
    // The second start and the second stop ask for a state already reached, so they add nothing.
    EXPECT_EQ(recording, (std::vector<bool>{true, false}));
}

} // namespace
