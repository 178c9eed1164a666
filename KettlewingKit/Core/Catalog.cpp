/*
 * Keeps the fixed table of tools and answers lookups on it. The first call of tools() builds the
 * rows through makeTools(), passes each summary through Wording::local and stores the result for
 * the life of the process. The lookup by ToolID and the filter by permission both read that one
 * stored table, so its row order is also the order of filtered results. Callers that get
 * references share the same storage and cannot change it.
 */
#include "KettlewingKit/Core/Catalog.h"

#include "KettlewingKit/Core/Wording.h"

#include <algorithm>

namespace {
using P = Permission;

// Builds a fresh copy of the table each time, with summaries still as typed here. Only the
// initializer in tools() calls it, so the cost of copying the rows out of the initializer list is
// paid once.
std::vector<ToolInfo> makeTools()
{
    // These texts repeat the entries of Catalog::groups() and have to match them letter for
    // letter; nothing compares the two at build time or at run time.
    const auto E = QStringLiteral("Everyday");
    const auto S = QStringLiteral("Screen");
    const auto F = QStringLiteral("Finder");
    const auto W = QStringLiteral("Windows");
    const auto Pr = QStringLiteral("Presenting");
    const auto Sy = QStringLiteral("System");
    const auto L = QStringLiteral("Launcher");
    // A row gets the empty list when the tool as a whole can be switched on without a grant, even
    // if one of its options needs one. Run, for example, has no permission here but is listed as
    // optional under screen recording and accessibility in FirstLaunch::explainers().
    const std::vector<P> none;
    const std::vector<P> screen{P::screenRecording};
    const std::vector<P> finder{P::finderExtension};
    const std::vector<P> access{P::accessibility};

    // The position of a row is its catalogue order. Rows of one group need not be adjacent: File
    // Journal belongs to Finder but stands after Run, far from the other Finder tools. The values
    // follow the field order of ToolInfo, where name, symbol, group and summary are all QString,
    // so two swapped texts would still compile.
    return {
        {ToolID::awake, "Awake", "cup.and.saucer", 0, E,
         "Keeps the Mac awake for a while, until a time, or while an app runs or a download finishes.", none,
         true},
        {ToolID::colorPicker, "Color Picker", "eyedropper", 1, S,
         "Picks any color on screen and copies it as HEX, RGB, HSL, Swift, or CSS.", screen, true},
        {ToolID::textExtractor, "Text Extractor", "text.viewfinder", 1, S,
         "Drag a box over anything on screen, and its text is on the clipboard.", screen, true},
        {ToolID::screenRuler, "Screen Ruler", "ruler", 1, S,
         "Measures between edges on screen, in points and pixels.", screen, true},
        {ToolID::glenrow, "Glenrow", "character.cursor.ibeam", 2, F,
         "Renames many files at once: find and replace, regular expressions, numbering, case, and dates. "
         "A preview first, and one undo.",
         finder, true},
        {ToolID::imageResizer, "Image Resizer", "photo.stack", 2, F,
         "Resizes pictures from the Finder, with presets. The originals stay unless you say otherwise.",
         finder, true},
        {ToolID::fileLocksmith, "File Locksmith", "lock.doc", 2, F,
         "Shows what is holding a file or folder open, and quits it if you want.", finder, true},
        {ToolID::newFromTemplate, "New from Template", "doc.badge.plus", 2, F,
         "Right-click inside a folder to make a new file of a chosen kind, or from your own templates.",
         finder, true},
        {ToolID::print, "Print", "printer", 2, F,
         "Print on the right-click menu, as in Windows. PDFs, pictures, and text print without opening an "
         "app.",
         finder, true},
        {ToolID::zones, "Zones", "rectangle.split.3x1", 3, W,
         "Your own window layouts. Drag a window with a key held and it snaps into place.", access, true},
        {ToolID::workspaces, "Workspaces", "square.stack.3d.up", 3, W,
         "Opens a set of apps and puts every window where it belongs.", access, true},
        {ToolID::shortcutGuide, "Shortcut Guide", "command.square", 3, W,
         "One shortcut shows the front app's own shortcuts, read from its menus.", access, true},
        {ToolID::zoomDraw, "Zoom and Draw", "plus.magnifyingglass", 4, Pr,
         "Zoom on the pointer, draw on the screen, and a break timer.", screen, true},
        {ToolID::mouseTools, "Mouse Tools", "cursorarrow.rays", 4, Pr,
         "Find the pointer, highlight clicks, and crosshairs.", none, true},
        {ToolID::windowMirror, "Window Mirror", "pip", 4, Pr,
         "A live copy of a window, or part of one, floating on top.", screen, true},
        {ToolID::keyboard, "Keyboard", "keyboard", 5, Sy,
         "Remaps keys (no permission needed) and shortcuts, everywhere or in one app.", none, true},
        {ToolID::hostsEditor, "Hosts Editor", "network", 5, Sy,
         "Edits the hosts file with a check and a backup before it saves; macOS asks for your "
         "administrator password.",
         none, true},
        {ToolID::advancedPaste, "Advanced Paste", "doc.on.clipboard", 5, Sy,
         "Paste as plain text, Markdown, or JSON, and a clipboard history kept on this Mac.", access, true},
        {ToolID::run, "Run", "magnifyingglass.circle", 6, L,
         "One key for apps, files, settings, sums and units. Files come from Ravelook's list when Ravelook "
         "is running.",
         none, true},
        {ToolID::fileJournal, "File Journal", "clock.arrow.circlepath", 8, F,
         "A record of every file moved, renamed or put in the Trash, by any app, with an undo for each, "
         "even after a restart.",
         none, true},
        {ToolID::shortcutCoach, "Shortcut Coach", "graduationcap", 8, W,
         "Choose a menu item with the mouse, and a small note shows its shortcut for next time.", access,
         true},
        {ToolID::reopenWindow, "Reopen Closed Window", "macwindow.badge.plus", 8, W,
         "One key brings back the window you just closed, in any app, where it was.", access, true},
        {ToolID::stage, "Stage", "rectangle.inset.filled.and.person.filled", 9, Pr,
         "The presenter: live ink that stays while you scroll, a laser pointer, stamps, a palette, a lesson "
         "tape, and guests who draw from their phones.",
         none, true},
    };
}
} // namespace

const QStringList& Catalog::groups()
{
    static const QStringList g{"Everyday", "Screen", "Finder", "Windows", "Presenting", "System", "Launcher"};
    return g;
}

const std::vector<ToolInfo>& Catalog::tools()
{
    // The lambda lets the rows be altered before they become const. A function-local static is
    // initialized by one thread while others wait, so no caller sees a half-finished table.
    static const std::vector<ToolInfo> t = [] {
        auto rows = makeTools();
        // Only the summary goes through Wording::local; name and group stay as typed. It runs
        // once, so a wording that changed later in the process would not reach these rows.
        for (auto& row : rows)
            row.summary = Wording::local(row.summary);
        return rows;
    }();
    return t;
}

// A linear search over the stored rows. The reference stays valid until the program ends because
// the table is never resized after it is built.
const ToolInfo& Catalog::info(ToolID tool)
{
    const auto& rows = tools();
    const auto it =
        std::find_if(rows.begin(), rows.end(), [tool](const ToolInfo& r) { return r.id == tool; });
    // A new ToolID needs its row in makeTools() before anything asks for it. This check exists
    // only in builds with Qt assertions on, and the next line dereferences the iterator either
    // way.
    Q_ASSERT(it != rows.end());
    return *it;
}

// Returns copies that belong to the caller, unlike the overload without arguments. No row lists
// admin or inputMonitoring, so for those two the result is empty.
std::vector<ToolInfo> Catalog::tools(Permission permission)
{
    std::vector<ToolInfo> out;
    for (const auto& row : tools()) {
        if (std::find(row.permissions.begin(), row.permissions.end(), permission) != row.permissions.end())
            out.push_back(row);
    }
    return out;
}
