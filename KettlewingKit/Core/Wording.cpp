/*
 * Swaps a text for its Linux wording by looking up the whole text. The pairs live in one table;
 * the first call of local copies them into a hash, and later calls are a single lookup there. A
 * text with no row comes back as it was, so callers can pass any text through without asking
 * first. The overload for plain characters decodes them and hands over to the other one. Both the
 * table and the hash are built on first use and stay unchanged until the program ends, so new
 * wording means a new or edited row and nothing else.
 */
#include "KettlewingKit/Core/Wording.h"

#include <QHash>

// The first text of a row is the key and must equal the app's text character for character,
// including straight or curly apostrophes and spaces at either end. Neighbouring literals are
// joined into one text, so the space at a break counts: without the one after "talks to the " the
// key would read "theinternet", match nothing, and the original would be shown. Both texts of a
// row need the same %1 and %2, because QString::arg fills the lowest marker present: if a
// rewording lost its %1, the first value would land in %2.
const std::vector<std::pair<QString, QString>>& Wording::table()
{
    // clang-format off
    static const std::vector<std::pair<QString, QString>> t{
        // The computer, not the Mac.
        {"Kettlewing, Mac kept awake", "Kettlewing, computer kept awake"},
        {"Off \u00B7 the Mac sleeps as usual", "Off \u00B7 the computer sleeps as usual"},
        {"%1 power tools for your Mac, in one menu. Free, and nothing leaves this Mac.",
         "%1 power tools for your computer, in one menu. Free, and nothing leaves this computer."},
        {"Power tools for your Mac", "Power tools for your computer"},
        {"Free, and nothing leaves this Mac. No account, no tracking. The only time Kettlewing talks to the "
         "internet is to check for updates and to send a report you write.",
         "Free, and nothing leaves this computer. No account, no tracking. The only time Kettlewing talks to the "
         "internet is to check for updates and to send a report you write."},
        {"What your Mac will ask", "What your computer will ask"},
        {"Text is read by the Mac's own text recognition, on this Mac. Nothing is sent anywhere.",
         "Text is read by the computer's own text recognition, on this computer. Nothing is sent anywhere."},
        {"Keep the screen on too (not just the Mac)", "Keep the screen on too (not just the computer)"},
        {"Awake asks macOS not to sleep. Closing the lid still sleeps most Macs unless a display is connected; "
         "that is macOS's rule, not Kettlewing's.",
         "Awake asks the system not to sleep. Closing the lid still sleeps most computers unless a display is "
         "connected; that is the system's rule, not Kettlewing's."},
        {"The shortcut keeps the Mac awake", "The shortcut keeps the computer awake"},
        {"Keeps the Mac awake for a while, until a time, or while an app runs or a download finishes.",
         "Keeps the computer awake for a while, until a time, or while an app runs or a download finishes."},
        {"Paste as plain text, Markdown, or JSON, and a clipboard history kept on this Mac.",
         "Paste as plain text, Markdown, or JSON, and a clipboard history kept on this computer."},
        {"Your Mac is about to ask whether Kettlewing may see the screen. It asks everyone this. It once asked a "
         "calculator.",
         "Some systems ask whether an app may see the screen. They ask everyone this. One once asked a "
         "calculator. This desktop lets it look without asking."},
        {"The name sounds like the keys to the building. It was made for features like VoiceOver, and every "
         "window tidier on the Mac asks for the same switch.",
         "The name sounds like the keys to the building. It was made for screen readers such as Orca, and every "
         "window tidier asks for the same switch."},

        // The system, not macOS.
        {"macOS didn't allow the reset; follow the steps by hand.",
         "The system didn't allow the reset; follow the steps by hand."},
        {"macOS gives a permission to one exact build of an app. Each Kettlewing test build is a new app to "
         "macOS, so a switch left on from an earlier build does nothing.",
         "The system gives a permission to one exact build of an app. Each Kettlewing test build is a new app to "
         "the system, so a switch left on from an earlier build does nothing."},
        {"macOS will ask next, or open System Settings, where you switch on Kettlewing. Then use ",
         "The system will ask next, or open Settings, where you switch on Kettlewing. Then use "},
        {"macOS will ask next. If it opens System Settings instead, turn on Kettlewing in the list "
         "(System Settings \u203A Privacy & Security \u203A %1). %2 comes on by itself once it's allowed.",
         "The system will ask next, or say what the desktop needs for %1. %2 comes on by itself once it's "
         "allowed."},
        {"A tool that needs a permission explains why before macOS asks. The next page says what each question "
         "means.",
         "A tool that needs a permission explains why before the system asks. The next page says what each "
         "question means."},
        {"macOS asks before any app may see the screen or move a window, and it asks in a serious voice. "
         "Kettlewing asks only when you switch on a tool that needs it. Here is each question, before you meet it.",
         "The system asks before any app may see the screen or move a window, and it asks in a serious voice. "
         "Kettlewing asks only when you switch on a tool that needs it. Here is each question, before you meet "
         "it."},
        {"%1 is also macOS's shortcut for %2.", "%1 is also the system's shortcut for %2."},
        {"macOS didn't allow it: ", "The system didn't allow it: "},
        {"Kettlewing may move and size other apps\u2019 windows and read the names in their menus. Since macOS 27 "
         "the list is called Device Control and Data Access.",
         "Kettlewing may move and size other apps\u2019 windows and read the names in their menus."},
        {"macOS won\u2019t ask this one for you. It wants you to flip the switch yourself, like a light in a room "
         "it doesn\u2019t trust. Kettlewing opens the page and points.",
         "The system won\u2019t ask this one for you. It wants you to flip the switch yourself, like a light in a "
         "room it doesn\u2019t trust. Kettlewing opens the page and points."},
        {"\u201CAny application\u201D is macOS being dramatic. Kettlewing is waiting for one key to be held for "
         "one second. It is a very patient tool.",
         "\u201CAny application\u201D is the system being dramatic. Kettlewing is waiting for one key to be held "
         "for one second. It is a very patient tool."},
        {"macOS asks for your administrator name and password.",
         "The system asks for your administrator name and password."},
        {"The password goes to macOS, never to Kettlewing. Kettlewing backs the file up first and checks every "
         "line before it asks.",
         "The password goes to the system, never to Kettlewing. Kettlewing backs the file up first and checks "
         "every line before it asks."},
        {"Edits the hosts file with a check and a backup before it saves; macOS asks for your administrator "
         "password.",
         "Edits the hosts file with a check and a backup before it saves; the system asks for your administrator "
         "password."},
        {" on again, and allow Kettlewing when macOS asks.", " on again, and allow Kettlewing when the system asks."},
        {"a macOS keyboard shortcut", "a system keyboard shortcut"},

        // The desktop's own shortcuts and settings pages, by what desktops here call them.
        {"Spotlight", "Search"},
        {"Spotlight (Finder search window)", "Search (file manager search window)"},
        {"Mission Control", "Overview"},
        {"Show Launchpad", "Show all apps"},
        {"Notification Center", "Notification list"},
        {"Turn Dock hiding on/off", "Turn panel hiding on/off"},
        {"Move focus to the Dock", "Move focus to the panel"},
        {"Desktop & Dock", "Desktop & Workspaces"},
        {"Login Items & Extensions", "Autostart"},

        // Settings, not System Settings.
        {"Already switched on in System Settings, and still not working?",
         "Already switched on in Settings, and still not working?"},
        {"A permission can be taken back at any time in System Settings \u2192 Privacy & Security. The tools that "
         "need it will say so.",
         "A permission comes with the desktop session you log in to, and can change with it. The tools that need "
         "it will say so."},
        {"Open System Settings", "Open Settings"},
        {"Open System Settings \u203A Privacy & Security \u203A ", "Open Settings \u203A "},
        {"No question this time: you switch Kettlewing on in System Settings \u203A General \u203A Login Items & "
         "Extensions.",
         "No question this time: the file manager loads Kettlewing\u2019s extension once it is installed."},
        {"Opens Run. Option-Space is Alfred's key too; pick another if it's taken. To use \u2318Space, turn off "
         "Spotlight's shortcut first (System Settings \u203A Keyboard \u203A Keyboard Shortcuts \u203A Spotlight).",
         "Opens Run. Alt-Space opens the window menu on many desktops; pick another if it's taken. To use "
         "Super-Space, turn off the desktop's shortcut for it first (Settings \u203A Keyboard \u203A Keyboard "
         "Shortcuts)."},

        // The file manager, not the Finder (the section keeps its name).
        {"Finder extension", "File manager extension"},
        {" works from the Finder's right-click menu.", " works from the file manager's right-click menu."},
        {"Kettlewing\u2019s items join the Finder\u2019s right-click menu.",
         "Kettlewing\u2019s items join the file manager\u2019s right-click menu."},
        {"Resizes pictures from the Finder, with presets. The originals stay unless you say otherwise.",
         "Resizes pictures from the file manager, with presets. The originals stay unless you say otherwise."},
        {"Adds Kettlewing's items to the Finder's right-click menu. It sees only the files you right-click, and "
         "only when you pick an item.",
         "Adds Kettlewing's items to the file manager's right-click menu. It sees only the files you right-click, "
         "and only when you pick an item."},
        {" is on the Finder's right-click menu while this tool is on.",
         " is on the file manager's right-click menu while this tool is on."},
        {"Turn on Kettlewing under Finder in the Extensions settings, and ",
         "Turn on Kettlewing's file manager extension, and "},
        {"Right-click an empty part of a Finder window (or the desktop) and choose New from Template.",
         "Right-click an empty part of a file manager window (or the desktop) and choose New from Template."},

        // Stage's guests and phone remote: the computer, and any phone with its own browser.
        {"Guests on the same Wi-Fi draw, point and stamp from a phone, tablet or laptop browser, with nothing to "
         "install. Guests on the palette shows a QR code. You approve each guest; each gets a colour. They can never "
         "type, click or send pictures to the Mac. Disconnect one, or everyone, at any time.",
         "Guests on the same Wi-Fi draw, point and stamp from a phone, tablet or laptop browser, with nothing to "
         "install. Guests on the palette shows a QR code. You approve each guest; each gets a colour. They can never "
         "type, click or send pictures to the computer. Disconnect one, or everyone, at any time."},
        {"A guest's marks wait in the Guests panel until you tap Show. With preview off, handwriting is read on this "
         "Mac and held back if it spells a word on the list below. Drawn pictures can't be judged that way, so "
         "preview is the safe choice for a strict room. The first time after an update, the reader takes up to a "
         "minute to start; until then, guests' strokes wait in the panel.",
         "A guest's marks wait in the Guests panel until you tap Show. With preview off, handwriting is read on this "
         "computer and held back if it spells a word on the list below. Drawn pictures can't be judged that way, so "
         "preview is the safe choice for a strict room. The first time after an update, the reader takes up to a "
         "minute to start; until then, guests' strokes wait in the panel."},
        {"This Mac isn't on a Wi-Fi or wired network, so guests can't reach it.",
         "This computer isn't on a Wi-Fi or wired network, so guests can't reach it."},
        {"Run Stage from your iPhone: the palette's buttons in the same order, and Start, Stop, Intervene and Resume "
         "for the lesson tape. Scan the code with the iPhone's camera; it opens in Safari, on this Wi-Fi only.",
         "Run Stage from your phone: the palette's buttons in the same order, and Start, Stop, Intervene and Resume "
         "for the lesson tape. Scan the code with the phone's camera; it opens in the browser, on this Wi-Fi only."},
        {"Waiting for the iPhone", "Waiting for the phone"},
        {"Tip: in Safari, Share \u203A Add to Home Screen keeps it one tap away. A new code is made each time.",
         "Tip: in the phone's browser, Add to Home Screen keeps it one tap away. A new code is made each time."},
        {"This Mac isn't on a Wi-Fi or wired network, so the iPhone can't reach it.",
         "This computer isn't on a Wi-Fi or wired network, so the phone can't reach it."},
        {"This code has ended. Scan the new one on the Mac.", "This code has ended. Scan the new one on the computer."},
        {"Stepping in: draw on the Mac, then Resume.", "Stepping in: draw on the computer, then Resume."},

        // The launcher: the computer, Settings, the file manager, Ctrl for Command, and the
        // system's file index where the other system has its own search.
        {"Keep the Mac Awake", "Keep the Computer Awake"},
        {"System Settings", "Settings"},
        {"System Settings pages", "Settings pages"},
        {"Files from Spotlight", "Files from the file index"},
        {" \u00B7 files from Spotlight", " \u00B7 files from the file index"},
        {"About This Mac", "About This Computer"},
        {"Press the shortcut above (Option-Space to start with) and type. Run finds apps, Kettlewing's own tools, "
         "System Settings pages and files; it adds up sums (12*4+3, 15% of 80) and converts units (5 km to mi, 72 f "
         "in c). Return opens the first row, or copies the answer. \u2191\u2193 choose another, \u2318Return shows it "
         "in the Finder, \u21E7\u2318C copies its path, Esc closes.",
         "Press the shortcut above (Alt-Space to start with) and type. Run finds apps, Kettlewing's own tools, "
         "Settings pages and files; it adds up sums (12*4+3, 15% of 80) and converts units (5 km to mi, 72 f in c). "
         "Return opens the first row, or copies the answer. \u2191\u2193 choose another, \u2303Return shows it in the "
         "file manager, \u2303\u21E7C copies its path, Esc closes."},
        {"Why it needs %1: to read a window, Run takes a still picture of each open window when it opens and reads "
         "the words with the Mac's own text recognition, on this Mac. The pictures are never kept, and the words are "
         "forgotten the moment Run closes. Bringing the exact window forward uses %2 if Kettlewing has it; without "
         "it, Run brings its app forward.",
         "Why it needs %1: to read a window, Run takes a still picture of each open window when it opens and reads "
         "the words with the computer's own text recognition, on this computer. The pictures are never kept, and the "
         "words are forgotten the moment Run closes. Bringing the exact window forward uses %2 if Kettlewing has it; "
         "without it, Run brings its app forward."},
        {"Use Spotlight when Ravelook isn't running", "Use the file index when Ravelook isn't running"},
        {"When Ravelook is running, Run asks it for files over its private socket on this Mac, so every file on "
         "every drive is there in milliseconds. When it isn't, Run asks Spotlight, which skips some folders and "
         "drives. Nothing is sent anywhere.",
         "When Ravelook is running, Run asks it for files over its private socket on this computer, so every file "
         "on every drive is there in milliseconds. When it isn't, Run asks the system's file index, which covers "
         "your home folder and mounted drives as of its last daily update. Nothing is sent anywhere."},
        {"Ravelook is on this Mac but not running. Run uses Spotlight until it is.",
         "Ravelook is on this computer but not running. Run uses the file index until it is."},
        {"Ravelook isn't on this Mac. Run uses Spotlight for files.",
         "Ravelook isn't on this computer. Run uses the file index for files."},
    };
    // clang-format on
    return t;
}

// Matches whole texts, not words inside them: "Spotlight" gives "Search", but a longer sentence
// with that word in it needs its own row, as "Spotlight (Finder search window)" has. Texts with
// markers must come here before the markers are filled. "%1 is also macOS's shortcut for %2." is a
// key, while the same sentence with a key combination already in place of %1 is not and would come
// back unchanged. A value put into a marker isn't reworded along with the sentence, so a name such
// as "Mission Control" has to pass through on its own.
QString Wording::local(const QString& text)
{
    // The lambda runs once, during the first call; if several threads arrive together, C++ lets
    // one build the hash while the others wait. Calling table() from inside it makes sure the
    // pairs exist before they are copied, so even a call made while another file's globals are
    // being set up finds a full hash. With the hash, the cost of a lookup doesn't grow with the
    // number of rows, where searching the vector would compare the text with row after row.
    static const QHash<QString, QString> byOriginal = [] {
        QHash<QString, QString> h;
        // The order of rows matters only if an original appears twice: insert replaces the earlier
        // value without a word, so the later row wins. With a second "Spotlight" row further down,
        // its wording would be used everywhere, while table() would still list both. Keep
        // originals unique, and search for the text before adding a row. The bindings refer to the
        // pairs in the table, and the QStrings put into the hash share their characters with it,
        // so the long sentences aren't held twice.
        for (const auto& [original, reworded] : table())
            h.insert(original, reworded);
        // What is returned becomes the const static, and nothing can be added to it afterwards.
        // That is why the lookup below needs no lock: threads only read. Filling the hash bit by
        // bit in later calls would need one.
        return h;
    }();
    // The second argument is what comes back when there is no such key. The lookup is done once
    // and its result isn't looked up again: "System Settings" becomes "Settings" and stops there.
    // None of the reworded texts is itself an original in the table, so passing a text through
    // twice gives the same result as once. A row whose rewording equals another row's original
    // would end that. The result is a value of its own, so a caller can fill in markers or append
    // to it without changing the table.
    return byOriginal.value(text, text);
}

QString Wording::local(const char* utf8)
{
    // The explicit conversion is what selects the other overload; passing the pointer on as it is
    // would make this function call itself without end. A new QString is built on each call,
    // whether or not the table has the text, so code that already holds a QString does less work
    // by calling the other overload.
    return local(QString::fromUtf8(utf8));
}
