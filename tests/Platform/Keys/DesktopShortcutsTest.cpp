// GIO before any Qt header: Qt's "signals" keyword would break GIO's declarations.
// clang-format off
#include <gio/gio.h>
// clang-format on

#include "Platform/Linux/DesktopShortcuts.h"

#include "KettlewingKit/Core/Shortcut.h"
#include "Platform/Linux/LazyDesktopEngine.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <map>

namespace {

// Each modifier is a bit of its own, so combinations are joined with |: control and option
// together are 0xC0000.
constexpr quint64 shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000;

// A US keyboard for the keysyms these tests use, with Print where Apple keyboards put F13.
std::optional<quint32> usKey(quint32 keysym)
{
    static const std::map<quint32, quint32> keys{{'d', 2},
                                                 {'t', 17},
                                                 {'a', 0},
                                                 {' ', 49},
                                                 {',', 43},
                                                 {0xff61 /* Print */, 105},
                                                 {0xff51 /* Left */, 123},
                                                 {0xff53 /* Right */, 124},
                                                 {0xffbe /* F1 */, 122},
                                                 {0xffbf /* F2 */, 120},
                                                 {0xffc1 /* F4 */, 118},
                                                 {0xff56 /* Next */, 121}};
    const auto it = keys.find(keysym);
    // A keysym that isn't in the table has no position, and the reader then has to leave the key
    // out. The explicit optional gives both branches a common type.
    return it == keys.end() ? std::nullopt : std::optional<quint32>(it->second);
}

// Shared by the GTK and the KDE suites. In rows without a keysym the flags are not compared.
struct AcceleratorRow {
    const char* name;
    const char* text;
    std::optional<quint32> keysym; // none: not a usable combination
    quint64 flags;
};

class GtkAccelerators : public ::testing::TestWithParam<AcceleratorRow> {};

TEST_P(GtkAccelerators, parse)
{
    const auto& row = GetParam();
    const auto c = DesktopShortcuts::parseGtkAccelerator(QString::fromUtf8(row.text));
    // ASSERT, because the lines below dereference both optionals: past this point a parsed
    // combination means the row has a keysym too.
    ASSERT_EQ(c.has_value(), row.keysym.has_value()) << row.text;
    if (c) {
        EXPECT_EQ(c->keysym, *row.keysym);
        EXPECT_EQ(c->flags, row.flags);
    }
}

// Super becomes command, Primary and Ctrl both become control, and Alt becomes option.
// "<Primary><Alt>t" therefore gives 't' with 0x40000 | 0x80000 = 0xC0000. One part that can't be
// understood, such as Hyper, an unknown key name or a missing bracket, makes the whole text
// unusable. Dropping just that part would claim a different key: "<Hyper>a" would turn into a
// plain a.
INSTANTIATE_TEST_SUITE_P(
    Desktop, GtkAccelerators,
    ::testing::Values(AcceleratorRow{"superIsCommand", "<Super>space", 0x20, command},
                      AcceleratorRow{"primaryIsControl", "<Primary><Alt>t", 't', control | option},
                      AcceleratorRow{"shortControlSpelling", "<Ctrl>F1", 0xffbe, control},
                      AcceleratorRow{"shiftAndSuper", "<Shift><Super>Page_Down", 0xff56, shift | command},
                      AcceleratorRow{"modifierCaseIgnored", "<SUPER><control>Left", 0xff51,
                                     command | control},
                      AcceleratorRow{"bareKey", "Print", 0xff61, 0},
                      AcceleratorRow{"disabled", "disabled", std::nullopt, 0},
                      AcceleratorRow{"empty", "", std::nullopt, 0},
                      AcceleratorRow{"hyperCannotBeHeld", "<Hyper>a", std::nullopt, 0},
                      AcceleratorRow{"unknownKeyName", "<Super>NoSuchKey", std::nullopt, 0},
                      AcceleratorRow{"unclosedModifier", "<Super", std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class KdeKeys : public ::testing::TestWithParam<AcceleratorRow> {};

TEST_P(KdeKeys, parse)
{
    const auto& row = GetParam();
    const auto c = DesktopShortcuts::parseKdeKey(QString::fromUtf8(row.text));
    ASSERT_EQ(c.has_value(), row.keysym.has_value()) << row.text;
    if (c) {
        EXPECT_EQ(c->keysym, *row.keysym);
        EXPECT_EQ(c->flags, row.flags);
    }
}

// KDE joins the parts with plus signs and calls the command key Meta. The letter is written in
// upper case but comes back as the lower case keysym, so "Meta+D" gives 'd' without shift. A
// sequence of two strokes isn't one combination and is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Desktop, KdeKeys,
    ::testing::Values(AcceleratorRow{"metaIsCommand", "Meta+D", 'd', command},
                      AcceleratorRow{"controlAlt", "Ctrl+Alt+Left", 0xff51, control | option},
                      AcceleratorRow{"threeModifiers", "Meta+Shift+Print", 0xff61, command | shift},
                      AcceleratorRow{"space", "Alt+Space", 0x20, option},
                      AcceleratorRow{"functionKey", "Ctrl+F1", 0xffbe, control},
                      AcceleratorRow{"punctuation", "Meta+,", ',', command},
                      AcceleratorRow{"none", "none", std::nullopt, 0},
                      AcceleratorRow{"empty", "", std::nullopt, 0},
                      AcceleratorRow{"twoStrokes", "Ctrl+A, Ctrl+B", std::nullopt, 0},
                      AcceleratorRow{"keyWithoutPosition", "Search", std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopShortcuts, kdeActiveFieldIsTheFirstOfThree)
{
    // The commas separate the active keys, the default keys and the label. A default is not in
    // force, so the other two fields are left alone.
    EXPECT_EQ(DesktopShortcuts::kdeActiveKeys(QStringLiteral("Meta+D,Meta+D,Show Desktop")),
              QStringList{QStringLiteral("Meta+D")});
    // The doubled backslash puts a backslash and a t into the text, two characters, and that pair
    // separates several keys for one action.
    EXPECT_EQ(
        DesktopShortcuts::kdeActiveKeys(QStringLiteral("Alt+Space\\tAlt+F2\\tSearch,Alt+Space,KRunner")),
        (QStringList{QStringLiteral("Alt+Space"), QStringLiteral("Alt+F2"), QStringLiteral("Search")}));
    // "none" and an empty first field both mean that no key is set, even where the default field
    // names one.
    EXPECT_TRUE(DesktopShortcuts::kdeActiveKeys(QStringLiteral("none,Meta+D,Show Desktop")).isEmpty());
    EXPECT_TRUE(DesktopShortcuts::kdeActiveKeys(QStringLiteral(",Meta+D,Show Desktop")).isEmpty());
    // A backslash before a comma makes it part of the key. The field is read as "Ctrl+," and ends
    // at the second comma.
    EXPECT_EQ(DesktopShortcuts::kdeActiveKeys(QStringLiteral("Ctrl+\\,,none,Settings")),
              QStringList{QStringLiteral("Ctrl+,")});
    // Blank keys between tabs are no keys.
    EXPECT_EQ(DesktopShortcuts::kdeActiveKeys(QStringLiteral(" \\t\vMeta+D\\t \v,Meta+D,Show Desktop")),
              QStringList{QStringLiteral("Meta+D")});
    EXPECT_TRUE(DesktopShortcuts::kdeActiveKeys(QStringLiteral("\v,Meta+D,Show Desktop")).isEmpty());
}

TEST(DesktopShortcuts, detectsTheDesktop)
{
    using D = DesktopShortcuts::Desktop;
    EXPECT_EQ(DesktopShortcuts::detect(QStringLiteral("GNOME")), D::Gnome);
    // The text can be a list separated by colons, and GNOME is found behind another entry.
    EXPECT_EQ(DesktopShortcuts::detect(QStringLiteral("ubuntu:GNOME")), D::Gnome);
    EXPECT_EQ(DesktopShortcuts::detect(QStringLiteral("KDE")), D::Kde);
    EXPECT_EQ(DesktopShortcuts::detect(QStringLiteral("XFCE")), D::Other);
    // An empty text, as when a session names no desktop, counts as Other.
    EXPECT_EQ(DesktopShortcuts::detect(QString()), D::Other);
}

// In a raw string, \t stays a backslash and a t, which is the separator that kdeActiveKeys splits
// at. The file covers a set action, one switched off, one without a number of its own and one with
// several keys.
const char* const kdeFile = R"([kwin]
_k_friendly_name=KWin
Show Desktop=Meta+D,Meta+D,Peek at Desktop
Switch One Desktop to the Left=none,,Switch One Desktop to the Left
Window Close=Alt+F4,Alt+F4,Close Window

[org.kde.krunner.desktop]
_k_friendly_name=KRunner
_launch=Alt+Space\tAlt+F2\tSearch,Alt+Space\tAlt+F2\tSearch,KRunner

[org.kde.spectacle.desktop]
RectangularRegionScreenShot=Meta+Shift+Print,Meta+Shift+Print,Capture Rectangular Region
)";

TEST(DesktopShortcuts, readsKdeGlobalShortcuts)
{
    // The path can stay empty because kdeShortcuts is handed the text directly.
    const DesktopShortcuts reader(DesktopShortcuts::Desktop::Kde, {}, usKey);
    // Show Desktop becomes 36 and the switched-off desktop change 79, with no key. Window Close
    // has no number, so its id is made from group and action. The KRunner line gives two records
    // with the same id, for Alt+Space (49) and Alt+F2 (120); its third key, Search, has no
    // position and is dropped. The _k_friendly_name lines give no records.
    const std::vector<SystemShortcut> expected{
        {QStringLiteral("36"), true, 2, command, {}},
        {QStringLiteral("79"), false, 0, 0, {}},
        {QStringLiteral("kde:kwin/Window Close"), true, 118, option, {}},
        {QStringLiteral("64"), true, 49, option, {}},
        {QStringLiteral("64"), true, 120, option, {}},
        {QStringLiteral("30"), true, 105, command | shift, {}},
    };
    EXPECT_EQ(reader.kdeShortcuts(QString::fromUtf8(kdeFile)), expected);
}

TEST(DesktopShortcuts, kdeFileIsReadAfreshAndMayBeMissing)
{
    const QString path =
        QString::fromStdString(TestEnvironment::freshFolder("kde")) + QStringLiteral("/kglobalshortcutsrc");
    const DesktopShortcuts reader(DesktopShortcuts::Desktop::Kde, path, usKey);
    // The folder is fresh, so the file doesn't exist yet: that means no shortcuts, not an error.
    EXPECT_TRUE(reader.shortcuts().empty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kdeFile);
    // Closing writes out what is still buffered; the reader opens the file separately and could
    // otherwise find it incomplete.
    f.close();
    // The same reader that found nothing a moment ago now sees the new file, so it can't have kept
    // its earlier result.
    const auto records = reader.shortcuts();
    ASSERT_EQ(records.size(), 6u);
    // The records drive the clash warning: Super+D is the desktop's Show Desktop.
    EXPECT_EQ(Shortcut({2, Shortcut::command}).systemConflict(records), QStringLiteral("Show Desktop"));
    // The same key with another modifier is no clash: key and flags must both agree.
    EXPECT_EQ(Shortcut({2, Shortcut::control}).systemConflict(records), std::nullopt);
}

TEST(DesktopShortcuts, otherDesktopsHaveNone)
{
    const DesktopShortcuts reader(DesktopShortcuts::Desktop::Other, {}, usKey);
    EXPECT_TRUE(reader.shortcuts().empty());
}

// IceWM's window keys, from its preferences files: its documented defaults (commented lines of
// the installed file), the system's, then the user's, the later winning; read only while IceWM
// is the window manager that publishes itself, whatever the session's desktop says.
TEST(DesktopShortcuts, readsIceWmWindowKeysWhileIceWmRuns)
{
    const QString folder = QString::fromStdString(TestEnvironment::freshFolder("icewm"));
    // Returns the full path, because the reader is given the files in the order in which they are
    // to count.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(folder + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    // The key settings here are commented out and still count, since this is the file of
    // documented defaults. The sentence about the menu and the clock setting look similar but give
    // no record.
    const QString documented = write(QStringLiteral("documented"), "#  Posts the window menu.\n"
                                                                   "# KeyWinMenu=\"Alt+Space\"\n"
                                                                   "# KeyWinClose=\"Alt+F4\"\n"
                                                                   "# KeyWinMove=\"Alt+F7\"\n"
                                                                   "# KeyWinPrev=\"Meta+F6\"\n"
                                                                   "# TaskBarClockLeds=0 # 0/1\n");
    // The active line moves Close to Ctrl+Alt+d, and the empty value takes Move's key away. The
    // commented line at the end must not bring Alt+F4 back: in a user's file a comment is just a
    // comment.
    const QString user = write(QStringLiteral("user"), "KeyWinClose=\"Ctrl+Alt+d\"\nKeyWinMove=\"\"\n"
                                                       "# KeyWinClose=\"Alt+F4\"\n");
    QString manager = QStringLiteral("IceWM 3.3.1 (Linux 6.1.0/x86_64)");
    DesktopShortcuts reader(DesktopShortcuts::Desktop::Other, {}, usKey);
    // The callback reads `manager` by reference, so changing the variable later is enough to play
    // another window manager. The file in the middle doesn't exist and is simply passed over.
    reader.setWindowManager([&] { return manager; }, {documented, folder + QStringLiteral("/missing"), user});
    // Close comes from the user's file, while the menu keeps its documented Alt+Space. Move was
    // emptied, and Prev is left out for its Meta key. The order is compared too: Close comes
    // before the menu, although the defaults file names the menu first.
    const std::vector<SystemShortcut> expected{
        {QStringLiteral("icewm:KeyWinClose"), true, 2, control | option,
         QStringLiteral("IceWM's Close window")},
        {QStringLiteral("icewm:KeyWinMenu"), true, 49, option, QStringLiteral("IceWM's window menu")},
    };
    EXPECT_EQ(reader.windowKeys(), expected) << "an empty key is none; Meta is not modelled";
    EXPECT_TRUE(reader.shortcuts().empty()) << "they never keep a key from the app";
    EXPECT_EQ(Shortcut({49, Shortcut::option}).systemConflict(reader.windowKeys()),
              QStringLiteral("IceWM's window menu"));
    // Nothing is set again on the reader, so it has to ask for the window manager at each read
    // instead of remembering the first answer.
    manager = QStringLiteral("Openbox");
    EXPECT_TRUE(reader.windowKeys().empty());
}

// Metacity and mutter take the window keys of GNOME's settings on each window: read while one of
// them is the window manager that publishes itself, whatever the session's desktop says, and
// left out of the desktop's shortcuts then; Muffin reads Cinnamon's, and other managers none.
TEST(DesktopShortcuts, readsGnomeWindowKeysWhileMetacityOrMutterRuns)
{
    // Holds both the metacity and the mutter schema at once, so the test can show that the running
    // manager decides which of the two is read.
    const std::map<std::pair<QString, QString>, QStringList> values{
        {{QStringLiteral("org.gnome.desktop.wm.keybindings"), QStringLiteral("activate-window-menu")},
         {QStringLiteral("<Alt>space")}},
        {{QStringLiteral("org.gnome.desktop.wm.keybindings"), QStringLiteral("close")},
         {QStringLiteral("<Alt>F4"), QStringLiteral("disabled")}},
        {{QStringLiteral("org.gnome.desktop.wm.keybindings"), QStringLiteral("move-to-workspace-left")},
         {QStringLiteral("<Control><Alt>Left")}},
        {{QStringLiteral("org.gnome.desktop.wm.keybindings"), QStringLiteral("show-desktop")},
         {QStringLiteral("<Super>d")}},
        {{QStringLiteral("org.gnome.metacity.keybindings"), QStringLiteral("toggle-tiled-left")},
         {QStringLiteral("<Control><Super>Left")}},
        {{QStringLiteral("org.gnome.mutter.keybindings"), QStringLiteral("toggle-tiled-right")},
         {QStringLiteral("<Super>Right")}},
    };
    // Stands in for listing a schema's keys; a schema that isn't in the table gives an empty list.
    const auto lister = [&](const QString& schema) {
        QStringList keys;
        for (const auto& [at, v] : values)
            if (at.first == schema) keys << at.second;
        return keys;
    };
    const auto read = [&](const QString& schema, const QString& key) -> std::optional<QStringList> {
        const auto it = values.find({schema, key});
        // A key that doesn't exist is told apart from one that exists with an empty list.
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
    QString manager = QStringLiteral("Metacity");
    DesktopShortcuts reader(DesktopShortcuts::Desktop::Gnome, {}, usKey, {lister, read});
    reader.setWindowManager([&] { return manager; }, {});
    const QString wm = QStringLiteral("gnome:org.gnome.desktop.wm.keybindings/");
    // Close has two entries, but "disabled" gives no record. show-desktop is missing because it
    // works on the whole screen and not on a window, and mutter's key because Metacity is running.
    // The window menu and Close have labels in words; the others fall back on the name of the
    // setting.
    const std::vector<SystemShortcut> metacity{
        {wm + QStringLiteral("activate-window-menu"), true, 49, option,
         QStringLiteral("Metacity's window menu")},
        {wm + QStringLiteral("close"), true, 118, option, QStringLiteral("Metacity's Close window")},
        {wm + QStringLiteral("move-to-workspace-left"), true, 123, control | option,
         QStringLiteral("Metacity's move-to-workspace-left")},
        {QStringLiteral("gnome:org.gnome.metacity.keybindings/toggle-tiled-left"), true, 123,
         control | command, QStringLiteral("Metacity's toggle-tiled-left")},
    };
    EXPECT_EQ(reader.windowKeys(), metacity);
    EXPECT_EQ(Shortcut({49, Shortcut::option}).systemConflict(reader.windowKeys()),
              QStringLiteral("Metacity's window menu"));
    // The desktop's shortcuts keep the keys for the whole screen only.
    const std::vector<SystemShortcut> screenWide{{QStringLiteral("36"), true, 2, command, {}}};
    // The window keys are left out while the manager takes them itself, so just show-desktop
    // remains here.
    EXPECT_EQ(reader.shortcuts(), screenWide);

    // GNOME Shell is treated as mutter: the tiling key now comes from mutter's schema, and the
    // labels carry the name the manager gives itself.
    manager = QStringLiteral("GNOME Shell");
    const auto shell = reader.windowKeys();
    // ASSERT, because front() and back() must not be called on an empty list.
    ASSERT_EQ(shell.size(), 4u);
    EXPECT_EQ(shell.front().label, QStringLiteral("GNOME Shell's window menu"));
    EXPECT_EQ(shell.back().id, QStringLiteral("gnome:org.gnome.mutter.keybindings/toggle-tiled-right"));

    // The first name starts with Mutter and still has to be kept apart from it. With either
    // manager the three window keys of the wm schema join show-desktop in shortcuts(), which makes
    // four; the two tiling keys stay out.
    for (const char* other : {"Mutter (Muffin)", "Openbox"}) {
        manager = QString::fromLatin1(other);
        EXPECT_TRUE(reader.windowKeys().empty()) << other;
        EXPECT_EQ(reader.shortcuts().size(), 4u) << other << ": the window keys count as the desktop's";
    }
}

TEST(DesktopShortcuts, parsesIceWmKeys)
{
    using C = DesktopShortcuts::Combination;
    const auto parsed = [](const char* text) {
        return DesktopShortcuts::parseIceWmKey(QString::fromLatin1(text));
    };
    EXPECT_EQ(parsed("Alt+Space")->keysym, quint32(' '));
    EXPECT_EQ(parsed("Alt+Space")->flags, option);
    // The four bits together make 0x1E0000, and the name Delete stands for the keysym 0xffff.
    const std::optional<C> all = parsed("Ctrl+Alt+Shift+Super+Delete");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->flags, control | option | shift | command);
    EXPECT_EQ(all->keysym, 0xffffu);
    // The command key is called Super here; Meta is refused, unlike in KDE's texts, where it means
    // command. "Alt+" shows that a modifier without a key is not a combination.
    for (const char* none : {"", "Alt+", "Meta+F6", "Hyper+a", "Alt+NoSuchKey"})
        EXPECT_FALSE(parsed(none)) << none;
}

TEST(DesktopShortcuts, readsGnomeKeybindings)
{
    // Includes an action with two keys, one with an empty list, one that is "disabled" and a
    // setting that holds a path instead of keys.
    const std::map<QString, std::map<QString, QStringList>> values{
        {QStringLiteral("org.gnome.desktop.wm.keybindings"),
         {{QStringLiteral("show-desktop"), {QStringLiteral("<Super>d")}},
          {QStringLiteral("switch-input-source"),
           {QStringLiteral("<Super>space"), QStringLiteral("XF86Keyboard")}},
          {QStringLiteral("switch-to-workspace-left"), {}},
          {QStringLiteral("close"), {QStringLiteral("<Alt>F4")}},
          {QStringLiteral("minimize"), {QStringLiteral("disabled")}}}},
        {QStringLiteral("org.gnome.settings-daemon.plugins.media-keys"),
         {{QStringLiteral("area-screenshot"), {QStringLiteral("<Shift>Print")}},
          {QStringLiteral("custom-keybindings"), {QStringLiteral("/org/gnome/custom0/")}}}},
    };
    const auto lister = [&](const QString& schema) {
        QStringList keys;
        // A schema that isn't in the table gives no keys, so the reader may ask for others without
        // harm.
        if (const auto it = values.find(schema); it != values.end())
            for (const auto& [k, v] : it->second)
                keys << k;
        return keys;
    };
    const auto read = [&](const QString& schema, const QString& key) -> std::optional<QStringList> {
        // at() throws for an unknown name, so the test fails if the reader asks for a setting that
        // the lister didn't offer.
        return values.at(schema).at(key);
    };
    const DesktopShortcuts reader(DesktopShortcuts::Desktop::Gnome, {}, usKey);
    // Close has no number and gets an id made from schema and key. For the input source,
    // <Super>space counts and XF86Keyboard, which the keyboard above doesn't have, is dropped. The
    // empty list becomes 79, switched off, because that action has a number; the disabled minimize
    // has none and leaves no record. Nor does the path under custom-keybindings.
    const std::vector<SystemShortcut> expected{
        {QStringLiteral("gnome:org.gnome.desktop.wm.keybindings/close"), true, 118, option, {}},
        {QStringLiteral("36"), true, 2, command, {}},
        {QStringLiteral("61"), true, 49, command, {}},
        {QStringLiteral("79"), false, 0, 0, {}},
        {QStringLiteral("30"), true, 105, shift, {}},
    };
    EXPECT_EQ(reader.gnomeShortcuts(lister, read), expected);
}

// GSettings itself, through the desktop engine beside the test as the app reads it: a schema of
// our own holding the key names GNOME uses, in the memory backend.
TEST(DesktopShortcuts, readsThroughGSettings)
{
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("glib-compile-schemas"));
    if (compiler.isEmpty()) KW_UNAVAILABLE() << "glib-compile-schemas is missing";
    const QString dir = QString::fromStdString(TestEnvironment::freshFolder("schemas"));
    QFile xml(dir + QStringLiteral("/kw.test.gschema.xml"));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    // Covers three value types: lists of texts ("as"), a single text ("s") and a number ("i"),
    // which can't be a key. The angle brackets of <Super> have to be escaped inside XML.
    xml.write(R"(<schemalist>
  <schema id="org.gnome.desktop.wm.keybindings" path="/kw/test/wm/">
    <key name="show-desktop" type="as"><default>['&lt;Super&gt;d']</default></key>
    <key name="switch-to-workspace-right" type="as"><default>[]</default></key>
  </schema>
  <schema id="org.gnome.settings-daemon.plugins.media-keys" path="/kw/test/media/">
    <key name="screenshot" type="s"><default>'Print'</default></key>
    <key name="volume-step" type="i"><default>6</default></key>
  </schema>
</schemalist>
)");
    // The compiler runs as a separate process and reads the file from disk, so it must be written
    // out first.
    xml.close();
    // Leaves the compiled schemas in the same folder, which is where GSettings will look for them.
    ASSERT_EQ(QProcess::execute(compiler, {dir}), 0);
    // These have to be set before anything in the process uses GSettings, because GLib looks up
    // its schemas and its backend once and keeps them. The memory backend also keeps the test away
    // from the user's own settings.
    qputenv("GSETTINGS_SCHEMA_DIR", dir.toUtf8());
    qputenv("GSETTINGS_BACKEND", "memory");
    // Only the test's schemas: GNOME's own, where mutter or GNOME's settings daemon is installed,
    // hold keys of their own.
    qputenv("XDG_DATA_DIRS", (dir + QStringLiteral("/none")).toUtf8());

    auto gio =
        std::make_shared<LazyDesktopEngine>(TestEnvironment::besideThisBinary(DesktopEngine::moduleName));
    // Both functions hold a share of the engine, so it lives at least as long as the reader that
    // calls them.
    const DesktopShortcuts reader(
        DesktopShortcuts::Desktop::Gnome, {}, usKey,
        {[gio](const QString& schema) { return gio->settingsKeys(schema); },
         [gio](const QString& schema, const QString& key) { return gio->settingsTexts(schema, key); }});
    // The empty list gives 81, switched off; screenshot is a single text and gives Print without
    // modifiers; volume-step gives nothing. Not const, because the second half of the test changes
    // one record.
    std::vector<SystemShortcut> expected{
        {QStringLiteral("36"), true, 2, command, {}},
        {QStringLiteral("81"), false, 0, 0, {}},
        {QStringLiteral("28"), true, 105, 0, {}},
    };
    // Sorting by id keeps the test free of the order in which GSettings lists its keys. The list
    // is taken by value, so `expected` keeps its own order and expected[1] below is still the
    // record for 81.
    auto sorted = [](std::vector<SystemShortcut> v) {
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return v;
    };
    EXPECT_EQ(sorted(reader.shortcuts()), sorted(expected));

    // A change is seen by the next read.
    GSettings* wm = g_settings_new("org.gnome.desktop.wm.keybindings");
    // GLib finds the end of a list of texts by its closing null pointer.
    const gchar* right[] = {"<Control><Alt>Right", nullptr};
    // The memory backend keeps its values inside this process, so the change has to be made from
    // here and not with a separate tool.
    ASSERT_TRUE(g_settings_set_strv(wm, "switch-to-workspace-right", right));
    g_object_unref(wm);
    // The action was off and now has a key: Right is 124, with control and option.
    expected[1] = {QStringLiteral("81"), true, 124, control | option, {}};
    EXPECT_EQ(sorted(reader.shortcuts()), sorted(expected));
}

} // namespace
