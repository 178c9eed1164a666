/*
 * Supplies the fixed texts of the welcome tour: an explanation for each permission and the card of
 * held-key letters. Each explainer joins handwritten wording with the tools that Catalog lists for
 * that permission, so a change of a catalogue row's permissions shows up here by itself. The card
 * is typed out in full and has to be kept in step with DefaultShortcuts by hand. Every table is
 * built on first use and then shared by reference.
 */
#include "KettlewingKit/Core/FirstLaunch.h"

#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/Wording.h"

#include <algorithm>

namespace {
// Fills one explainer. The four texts pass through Wording::local, while the option names in
// `optional` are stored as given.
PermissionExplainer make(Permission permission, const char* prompt, const char* meaning, const char* safe,
                         const char* aside, std::vector<std::pair<ToolID, QString>> optional)
{
    std::vector<ToolID> tools;
    for (const auto& row : Catalog::tools(permission))
        tools.push_back(row.id);
    // The order follows the fields of PermissionExplainer. Four neighbouring fields are QString,
    // so a swapped pair would compile and show the wrong text.
    return {permission,           Wording::local(prompt), Wording::local(meaning),
            Wording::local(safe), Wording::local(aside),  std::move(tools),
            std::move(optional)};
}
} // namespace

QString PermissionExplainer::id() const
{
    return rawValue(permission);
}

// Joins required and optional tools without repeats. For screen recording, the five catalogue
// tools are followed by Run and Stage, which makes seven. For administrator approval the catalogue
// part is empty, and Hosts Editor alone remains.
std::vector<ToolID> PermissionExplainer::allTools() const
{
    std::vector<ToolID> all = tools;
    for (const auto& [tool, option] : optional) {
        // The search covers what has been appended so far as well as `tools`, so a tool listed
        // with two options would also appear once.
        if (std::find(all.begin(), all.end(), tool) == all.end()) all.push_back(tool);
    }
    return all;
}

// The first call also builds the catalogue, because make() filters it. The order here is the order
// of the tour and differs from the enum: screen recording comes first here but is second in
// allPermissions. Find an entry by its permission, not by using the enum value as an index.
const std::vector<PermissionExplainer>& FirstLaunch::explainers()
{
    // clang-format off
    static const std::vector<PermissionExplainer> e{
        make(Permission::screenRecording,
             "“Kettlewing” would like to record this computer’s screen and audio.",
             "Kettlewing may look at what is on the screen, so it can pick a colour, read text, measure, zoom, mirror a window, or find the window that shows some words.",
             "It takes one still picture when you start a tool and throws it away when you finish. Nothing is recorded, saved or sent, and there is no sound at all.",
             "Your Mac is about to ask whether Kettlewing may see the screen. It asks everyone this. It once asked a calculator.",
             {{ToolID::run, "Search the text in open windows"}, {ToolID::stage, "the lesson tape's Record"}}),
        make(Permission::accessibility,
             "“Kettlewing” would like to control this computer using accessibility features.",
             "Kettlewing may move and size other apps’ windows and read the names in their menus. Since macOS 27 the list is called Device Control and Data Access.",
             "It moves windows you ask it to move and reads menu names, nothing more. It never types for you, clicks for you, or reads your documents.",
             "The name sounds like the keys to the building. It was made for features like VoiceOver, and every window tidier on the Mac asks for the same switch.",
             {{ToolID::keyboard, "shortcut remaps; key remaps need nothing"}, {ToolID::run, "bringing a found window forward"}}),
        make(Permission::finderExtension,
             "No question this time: you switch Kettlewing on in System Settings › General › Login Items & Extensions.",
             "Kettlewing’s items join the Finder’s right-click menu.",
             "The extension sees only the files you right-click, and only when you pick one of its items.",
             "macOS won’t ask this one for you. It wants you to flip the switch yourself, like a light in a room it doesn’t trust. Kettlewing opens the page and points.",
             {}),
        make(Permission::inputMonitoring,
             "“Kettlewing” would like to receive keystrokes from any application.",
             "Kettlewing may notice that ⌘ is being held down, to show Shortcut Guide without a shortcut.",
             "Only Shortcut Guide’s Hold ⌘ option asks, and only when you turn it on. Kettlewing watches for the key being held and keeps nothing you type.",
             "“Any application” is macOS being dramatic. Kettlewing is waiting for one key to be held for one second. It is a very patient tool.",
             {{ToolID::shortcutGuide, "Also show them while ⌘ is held"}}),
        make(Permission::admin,
             "macOS asks for your administrator name and password.",
             "Saving the hosts file, a system file, needs an administrator’s yes each time.",
             "The password goes to macOS, never to Kettlewing. Kettlewing backs the file up first and checks every line before it asks.",
             "Kettlewing doesn’t even get to see the dots.",
             {{ToolID::hostsEditor, "Save"}}),
    };
    // clang-format on
    return e;
}

const std::vector<std::pair<QString, QString>>& FirstLaunch::heldKeys()
{
    static const std::vector<std::pair<QString, QString>> k{{"⌃", "Ctrl"}, {"⌥", "Alt"}, {"⌘", "Super"}};
    return k;
}

// The sentence counts three keys, so it has to change if heldKeys() ever does; the second line of
// KeyCard::examples() says "all three" too.
QString FirstLaunch::cardLine()
{
    return QStringLiteral("Just these three, side by side, and the letter.");
}

// Eleven rows repeat codes from DefaultShortcuts::suggested() and four, D, B, H and X, repeat
// those of extras(). Run is left out because its suggestion uses Option alone, not the modifiers
// this card teaches.
const std::vector<CardKey>& KeyCard::keys()
{
    // A tool may own several rows: Zoom and Draw has Z, D and B, and Mouse Tools has P, H and X. A
    // search by tool therefore has to expect more than one match.
    static const std::vector<CardKey> k{
        {"C", 8, ToolID::colorPicker, "Pick a colour", "C for colour"},
        {"T", 17, ToolID::textExtractor, "Copy text from the screen", "T for text"},
        {"M", 46, ToolID::screenRuler, "Measure the screen", "M for measure"},
        {"Z", 6, ToolID::zoomDraw, "Zoom", "Z for zoom"},
        {"D", 2, ToolID::zoomDraw, "Draw on the screen (Stage's ink when Stage is on)", "D for draw"},
        {"B", 11, ToolID::zoomDraw, "Break timer", "B for a break"},
        {"P", 35, ToolID::mouseTools, "Find the pointer", "P for pointer"},
        {"H", 4, ToolID::mouseTools, "Highlight clicks", "H for highlight"},
        {"X", 7, ToolID::mouseTools, "Crosshairs", "X marks the spot"},
        {"W", 13, ToolID::windowMirror, "Mirror a window", "W for window"},
        {"V", 9, ToolID::advancedPaste, "Paste from history", "V, as in every paste you know"},
        {"J", 38, ToolID::fileJournal, "File Journal", "J for journal"},
        {"R", 15, ToolID::reopenWindow, "Reopen the closed window", "R for reopen"},
        {"/", 44, ToolID::shortcutGuide, "Shortcut Guide", "/ is the key with ? on it"},
        {"S", 1, ToolID::stage, "Open Stage", "S for stage"},
    };
    return k;
}

const QStringList& KeyCard::examples()
{
    // The first line quotes the hooks of the Z, B and X rows, so rewording one of those means
    // rewording it here.
    static const QStringList e{"Z for zoom. B for a break. X marks the spot.",
                               "Bottom left, side by side: one hand holds all three."};
    return e;
}
