// The Nautilus side of the extension: the menus for selected items and a folder's background,
// and each choice handed to the app as a request. Nautilus loads this module itself.
#include "KettlewingFinder/FinderExtension.h"

#include <gio/gdesktopappinfo.h>
// Its module entry points are declared without C linkage.
extern "C" {
#include <nautilus-extension.h>
}

#include <chrono>
#include <memory>
#include <thread>

namespace {
// What a menu item needs to know when it is chosen. The token isn't part of it: deliver() reads
// that at the moment of the click.
struct Choice {
    FinderAction action;
    std::vector<std::string> paths;
    std::optional<std::string> folder;
    std::optional<std::string> templateName;
};

// Takes over the caller's reference to `file` and releases it, so the result of a Nautilus getter
// can be passed straight in. Gives nothing for null or for a location without a local path.
std::optional<std::string> pathOf(GFile* file)
{
    if (!file) return std::nullopt;
    char* path = g_file_get_path(file);
    g_object_unref(file);
    if (!path) return std::nullopt;
    std::string out(path);
    g_free(path);
    return out;
}

// Off Nautilus's thread: the app may have to be started first, and that takes a moment.
void deliver(Choice choice)
{
    // Read afresh, since the menu may have been built some time before the click. Without a token
    // there is nothing the request could be sent with.
    const FinderExtension::Shared shared = FinderExtension::readShared(FinderExtension::preferencesPath());
    if (!shared.token) return;
    FinderRequest request{choice.action, choice.paths, choice.folder, choice.templateName, *shared.token};
    const std::string socket = FinderExtension::socketPath();
    std::string problem = FinderExtension::send(request, socket);
    if (!problem.empty()) {
        // Started without the request: the token never goes on a command line.
        if (GDesktopAppInfo* app = g_desktop_app_info_new("kettlewing.desktop")) {
            g_app_info_launch(G_APP_INFO(app), nullptr, nullptr, nullptr);
            g_object_unref(app);
            // The app needs a moment before its socket answers. Up to 50 tries with 200 ms before
            // each make about 10 seconds of pauses, plus the time spent in send(); the first
            // success ends the loop.
            for (int i = 0; i < 50 && !problem.empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                problem = FinderExtension::send(request, socket);
            }
        }
    }
    if (!problem.empty())
        g_warning("Kettlewing: %s request not delivered: %s", std::string(rawValue(choice.action)).c_str(),
                  problem.c_str());
}

void activated(NautilusMenuItem* item, gpointer)
{
    const auto* choice = static_cast<const Choice*>(g_object_get_data(G_OBJECT(item), "kettlewing-choice"));
    // The thread gets its own copy, because the item and the Choice attached to it may be freed
    // while the request is still on its way.
    if (choice) std::thread(deliver, *choice).detach();
}

// `menu` names the menu, so that no two items share a name: Nautilus keeps one action per name
// for every menu it shows.
NautilusMenuItem* itemFor(const FinderMenuItem& entry, const Choice& base, const char* menu, int& number)
{
    // `number` is shared by reference through the recursion, so a submenu's entries go on
    // counting: a parent "Kettlewing::items::0" has "Kettlewing::items::1" as its first child.
    const std::string name = std::string("Kettlewing::") + menu + "::" + std::to_string(number++);
    NautilusMenuItem* item = nautilus_menu_item_new(name.c_str(), entry.title.c_str(), nullptr,
                                                    entry.icon.empty() ? nullptr : entry.icon.c_str());
    // An entry with a submenu only opens it, so it gets neither a Choice nor a handler.
    if (!entry.submenu.empty()) {
        NautilusMenu* submenu = nautilus_menu_new();
        for (const FinderMenuItem& child : entry.submenu) {
            if (child.isSeparator()) continue; // Nautilus menus have no separator items
            NautilusMenuItem* sub = itemFor(child, base, menu, number);
            nautilus_menu_append_item(submenu, sub);
            // The menu holds its own reference to the item; this drops ours.
            g_object_unref(sub);
        }
        nautilus_menu_item_set_submenu(item, submenu);
        g_object_unref(submenu);
        return item;
    }
    // Each item owns a copy of `base` with its own action. The destroy function given below
    // deletes it together with the item.
    auto* choice = new Choice(base);
    choice->action = entry.action;
    // For a new file the entry's title doubles as the template's name, and only the folder from
    // `base` matters, so the paths go.
    if (entry.action == FinderAction::newFile) {
        choice->templateName = entry.title;
        choice->paths.clear();
    }
    g_object_set_data_full(G_OBJECT(item), "kettlewing-choice", choice,
                           [](gpointer p) { delete static_cast<Choice*>(p); });
    g_signal_connect(item, "activate", G_CALLBACK(activated), nullptr);
    return item;
}

// Counting starts at 0 for each menu, so names stay distinct only as long as every caller passes a
// different `menu`. The list and its items pass to Nautilus.
GList* itemsFor(const std::vector<FinderMenuItem>& entries, const Choice& base, const char* menu)
{
    GList* items = nullptr;
    int number = 0;
    for (const FinderMenuItem& entry : entries)
        items = g_list_append(items, itemFor(entry, base, menu, number));
    return items;
}

GList* fileItems(NautilusMenuProvider*, GList* files)
{
    const FinderExtension::Shared shared = FinderExtension::readShared(FinderExtension::preferencesPath());
    std::vector<FinderSelected> selection;
    // The action is only a placeholder; itemFor() puts in that of each entry.
    Choice base{FinderAction::print, {}, std::nullopt, std::nullopt};
    for (GList* l = files; l; l = l->next) {
        auto* info = NAUTILUS_FILE_INFO(l->data);
        const auto path = pathOf(nautilus_file_info_get_location(info));
        // Skipped before either list grows, so `selection` and `base.paths` keep the same files in
        // the same order.
        if (!path) continue; // not on a local file system
        char* mime = nautilus_file_info_get_mime_type(info);
        const bool image = mime && g_str_has_prefix(mime, "image/");
        g_free(mime);
        selection.push_back({*path, bool(nautilus_file_info_is_directory(info)), image});
        base.paths.push_back(*path);
        // The first parent folder with a local path stands for the whole selection.
        if (!base.folder) base.folder = pathOf(nautilus_file_info_get_parent_location(info));
    }
    return itemsFor(FinderMenu::forItems(shared.toolsOn, shared.token, selection), base, "items");
}

GList* backgroundItems(NautilusMenuProvider*, NautilusFileInfo* folder)
{
    const FinderExtension::Shared shared = FinderExtension::readShared(FinderExtension::preferencesPath());
    Choice base{FinderAction::newFile, {}, pathOf(nautilus_file_info_get_location(folder)), std::nullopt};
    // A folder without a local path gets no entries; a null GList is an empty list.
    if (!base.folder) return nullptr;
    return itemsFor(FinderMenu::forFolder(shared.toolsOn, shared.token, shared.templateNames), base,
                    "background");
}

// GObject needs the parent as the first member of both structures. The type keeps no data of its
// own, as the menus are built from their arguments and the preferences each time.
struct KettlewingMenus {
    GObject parent;
};
struct KettlewingMenusClass {
    GObjectClass parent;
};

// Set by registerType() and read by nautilus_module_list_types(), so the module has to be
// initialised before its types are listed.
GType menusType = 0;

// Called by GObject when it sets up the interface for the type; from then on Nautilus reaches the
// two functions through this table.
void providerInit(gpointer iface, gpointer)
{
    auto* menu = static_cast<NautilusMenuProviderInterface*>(iface);
    menu->get_file_items = fileItems;
    menu->get_background_items = backgroundItems;
}

void registerType(GTypeModule* module)
{
    // Filled by position: the sizes of class and instance matter, while the null entries leave out
    // initialisers and finalisers that the type doesn't need.
    const GTypeInfo info = {sizeof(KettlewingMenusClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                            sizeof(KettlewingMenus),      0,       nullptr, nullptr};
    // Registered through the module rather than as a static type, because the code behind it
    // belongs to a library loaded at run time.
    menusType = g_type_module_register_type(module, G_TYPE_OBJECT, "KettlewingMenus", &info, GTypeFlags(0));
    const GInterfaceInfo menuProvider = {providerInit, nullptr, nullptr};
    g_type_module_add_interface(module, menusType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}
} // namespace

extern "C" {
G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module)
{
    registerType(module);
    const FinderExtension::Shared shared = FinderExtension::readShared(FinderExtension::preferencesPath());
    g_message("Kettlewing: %s", FinderMenu::startedLine(shared.toolsOn, shared.token).c_str());
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* count)
{
    // Static, because the caller reads the array after this function has returned.
    static GType list[1];
    list[0] = menusType;
    *types = list;
    *count = 1;
}
}
