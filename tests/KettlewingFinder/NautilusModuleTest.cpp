// The built Nautilus module loaded as Nautilus loads it (its module entry points through a type
// module), asked for its menus over files the test describes, and every item activated as
// Nautilus does: through one action per item name, shared by all the menus it shows. Each
// request goes over the app's real socket to the app's own checks.
#include "Kettlewing/Finder/FinderTools.h"
#include "Platform/Linux/FileDefaults.h"
#include "Platform/Linux/LocalInstanceChannel.h"
#include "Platform/Platform.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonValue>
#include <QUrl>
#include <gmodule.h>
#include <gtest/gtest.h>
// GIO names a member "signals", which Qt's headers make a keyword.
#pragma push_macro("signals")
#undef signals
extern "C" {
#include <nautilus-extension.h>
}
#pragma pop_macro("signals")

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

namespace {
// A file as Nautilus describes it to an extension.
struct FakeFileInfo {
    // Has to come first: GObject treats a pointer to the instance as a pointer to this member, and
    // the casts in this file rely on that. The two strings after it belong to the object and are
    // freed when it is finalized.
    GObject parent;
    char* path;
    char* mime;
    gboolean folder;
};
struct FakeFileInfoClass {
    GObjectClass parent;
};

// Valid only for objects made by fileInfo below, as nothing is checked. An interface pointer in
// GObject is the instance's own address, so the cast needs no adjustment.
FakeFileInfo* fake(NautilusFileInfo* info)
{
    return reinterpret_cast<FakeFileInfo*>(info);
}

// Fills the interface's table of functions. The lambdas capture nothing, which is what lets them
// become plain C function pointers. Texts are handed out as new copies, since the caller frees
// them; returning path or mime directly would have them freed twice.
void fakeInit(gpointer iface, gpointer)
{
    auto* i = static_cast<NautilusFileInfoInterface*>(iface);
    i->is_gone = [](NautilusFileInfo*) -> gboolean { return FALSE; };
    i->get_name = [](NautilusFileInfo* f) { return g_path_get_basename(fake(f)->path); };
    i->get_uri = [](NautilusFileInfo* f) { return g_filename_to_uri(fake(f)->path, nullptr, nullptr); };
    i->get_uri_scheme = [](NautilusFileInfo*) { return g_strdup("file"); };
    i->get_mime_type = [](NautilusFileInfo* f) { return g_strdup(fake(f)->mime); };
    i->is_directory = [](NautilusFileInfo* f) { return fake(f)->folder; };
    i->get_file_type = [](NautilusFileInfo* f) {
        return fake(f)->folder ? G_FILE_TYPE_DIRECTORY : G_FILE_TYPE_REGULAR;
    };
    i->get_location = [](NautilusFileInfo* f) { return g_file_new_for_path(fake(f)->path); };
    // The parent is a new reference that passes to the caller, so only self is released here. For
    // the root folder there is no parent and the result is null.
    i->get_parent_location = [](NautilusFileInfo* f) {
        GFile* self = g_file_new_for_path(fake(f)->path);
        GFile* parent = g_file_get_parent(self);
        g_object_unref(self);
        return parent;
    };
}

GType fakeFileInfoType()
{
    // A type name can be registered only once in a process. The static local runs the registration
    // on the first call and gives the same type to every later one.
    static GType type = [] {
        const GTypeInfo info = {sizeof(FakeFileInfoClass),
                                nullptr,
                                nullptr,
                                [](gpointer klass, gpointer) {
                                    // Frees the object's own strings, then calls GObject's
                                    // finalize, which has to come last because it takes down the
                                    // base part. It is looked up by type since no parent class
                                    // pointer is kept.
                                    G_OBJECT_CLASS(klass)->finalize = [](GObject* o) {
                                        auto* f = reinterpret_cast<FakeFileInfo*>(o);
                                        g_free(f->path);
                                        g_free(f->mime);
                                        G_OBJECT_CLASS(g_type_class_peek(G_TYPE_OBJECT))->finalize(o);
                                    };
                                },
                                nullptr,
                                nullptr,
                                sizeof(FakeFileInfo),
                                0,
                                nullptr,
                                nullptr};
        const GType t = g_type_register_static(G_TYPE_OBJECT, "KettlewingTestFileInfo", &info, GTypeFlags(0));
        const GInterfaceInfo fileInfo = {fakeInit, nullptr, nullptr};
        // Added before the type is handed out, so no instance can exist without the interface. The
        // NAUTILUS_FILE_INFO cast in fileInfo depends on it.
        g_type_add_interface_static(t, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
        return t;
    }();
    return type;
}

// Returns a reference the caller must drop; fileMenu and backgroundMenu do that for the files
// passed to them. Nothing has to exist at the path, since it is only copied.
NautilusFileInfo* fileInfo(const fs::path& path, const char* mime, bool folder)
{
    auto* f = static_cast<FakeFileInfo*>(g_object_new(fakeFileInfoType(), nullptr));
    f->path = g_strdup(path.c_str());
    f->mime = g_strdup(mime);
    f->folder = folder;
    return NAUTILUS_FILE_INFO(f);
}

// Loads the module the way Nautilus does: a type module whose load opens the library and calls
// its initializer.
struct LoaderModule {
    GTypeModule parent;
};
struct LoaderModuleClass {
    GTypeModuleClass parent;
};
// Kept outside the type because the load function can't capture anything. The path must be set
// before the loader is first used; library is filled in by that use and then serves to look up the
// module's other entry point.
std::string modulePath;
GModule* library = nullptr;

GType loaderType()
{
    static GType type = [] {
        const GTypeInfo info = {
            sizeof(LoaderModuleClass),
            nullptr,
            nullptr,
            [](gpointer klass, gpointer) {
                auto* module = G_TYPE_MODULE_CLASS(klass);
                // Called by g_type_module_use on its first use. Returning FALSE makes that call
                // fail, which the suite's setup reports together with the path.
                module->load = [](GTypeModule* self) -> gboolean {
                    library = g_module_open(modulePath.c_str(), G_MODULE_BIND_LAZY);
                    gpointer initialize = nullptr;
                    // The order matters: a library that didn't open must not be searched for the
                    // symbol.
                    if (!library || !g_module_symbol(library, "nautilus_module_initialize", &initialize))
                        return FALSE;
                    // The symbol comes as an untyped pointer and is cast to the signature Nautilus
                    // expects. The module gets the loader itself, as its types have to be
                    // registered with a type module while that is loading.
                    reinterpret_cast<void (*)(GTypeModule*)>(initialize)(self);
                    return TRUE;
                };
                // Leaves the library open, since the functions of the types registered from it
                // live there.
                module->unload = [](GTypeModule*) {};
            },
            nullptr,
            nullptr,
            sizeof(LoaderModule),
            0,
            nullptr,
            nullptr};
        return g_type_register_static(G_TYPE_TYPE_MODULE, "KettlewingTestLoader", &info, GTypeFlags(0));
    }();
    return type;
}

struct Item {
    std::string name;
    std::string title;
    // Owns nothing and frees nothing. It can still be activated later because the lists it came
    // from are freed without releasing the items they point to.
    NautilusMenuItem* item;
    std::vector<Item> submenu;
};

// Turns a list into entries, going into submenus by calling itself. An empty list is a null
// pointer in GLib, so a menu with nothing to offer gives an empty vector.
std::vector<Item> described(GList* items)
{
    std::vector<Item> out;
    for (GList* l = items; l; l = l->next) {
        auto* item = NAUTILUS_MENU_ITEM(l->data);
        char* name = nullptr;
        char* label = nullptr;
        NautilusMenu* submenu = nullptr;
        // Gives copies of the two texts and a new reference to the submenu, or null for an item
        // without one, so all three are released below. Name and label must both be set, as a
        // std::string can't be made from null.
        g_object_get(item, "name", &name, "label", &label, "menu", &submenu, nullptr);
        Item entry{name, label, item, {}};
        if (submenu) {
            GList* children = nautilus_menu_get_items(submenu);
            entry.submenu = described(children);
            // Frees only the links of the list. The entries just made still point to the items.
            g_list_free(children);
            g_object_unref(submenu);
        }
        g_free(name);
        g_free(label);
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<std::string> titlesOf(const std::vector<Item>& items)
{
    std::vector<std::string> out;
    for (const Item& i : items)
        out.push_back(i.title);
    return out;
}

class NautilusModuleTest : public ::testing::Test {
protected:
    // Runs once for the whole class, as the module's types can't be registered afresh for each
    // test. The order is fixed: the path is set, using the loader opens the library, and only then
    // can the module be asked for its types.
    static void SetUpTestSuite()
    {
        // A request that isn't delivered makes the module start the app by its desktop entry:
        // never one installed on this machine.
        ::setenv("XDG_DATA_DIRS", TestEnvironment::freshFolder("no-apps").c_str(), 1);
        modulePath = TestEnvironment::besideThisBinary("../lib/libkettlewing-nautilus.so");
        auto* loader = static_cast<GTypeModule*>(g_object_new(loaderType(), nullptr));
        ASSERT_TRUE(g_type_module_use(loader)) << modulePath << ": " << g_module_error();
        gpointer listTypes = nullptr;
        ASSERT_TRUE(g_module_symbol(library, "nautilus_module_list_types", &listTypes));
        const GType* types = nullptr;
        int count = 0;
        // The module fills in a pointer to its own array, so there is nothing to free. The count
        // is checked before types[0] is read.
        reinterpret_cast<void (*)(const GType**, int*)>(listTypes)(&types, &count);
        ASSERT_EQ(count, 1);
        ASSERT_TRUE(g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER));
        provider = NAUTILUS_MENU_PROVIDER(g_object_new(types[0], nullptr));
    }

    void SetUp() override
    {
        // If the suite's setup failed, provider is still null. Each test then fails here instead
        // of calling into a module that isn't there.
        ASSERT_NE(provider, nullptr);
        // The app's preferences where the module reads them, and its socket where it looks.
        Platform::install<Defaults>(std::make_shared<FileDefaults>(FileDefaults::standardFile()));
        FinderTools& tools = FinderTools::shared();
        // Both print actions lead to the same tool, so the tests compare the action of a request
        // as well as its tool.
        tools.setActions({{"print", ToolID::print},
                          {"printDialog", ToolID::print},
                          {"rename", ToolID::glenrow},
                          {"resize", ToolID::imageResizer},
                          {"locksmith", ToolID::fileLocksmith},
                          {"newFile", ToolID::newFromTemplate}});
        tools.start();
        Defaults& defaults = Platform::get<Defaults>();
        // Every tool the tests use is on, so an item left out of a menu is due to the files
        // selected, not to a setting.
        defaults.setTextList("tools.enabled",
                             {"glenrow", "imageResizer", "fileLocksmith", "newFromTemplate", "print"});
        defaults.setTextList("finder.templates", {"Text Document", "-", "Notes"});
        // Made without a folder, so it takes the app's standard one, where the module looks for
        // the socket.
        channel = std::make_unique<LocalInstanceChannel>();
        ASSERT_EQ(channel->claim({}), InstanceChannel::Role::primary) << channel->failure().constData();
        // Passes each message to the app's own handling. Only a request that handling accepts
        // raises the signal connected below, so one it refuses never shows up in accepted.
        channel->startReceiving([](const QByteArray& m) { FinderTools::shared().handle(m); },
                                [](const QByteArray&) {});
        connection =
            QObject::connect(&tools, &FinderTools::accepted,
                             [this](ToolID tool, const FinderRequest& r) { accepted.emplace_back(tool, r); });
        here = TestEnvironment::freshFolder("here");
    }
    void TearDown() override
    {
        // FinderTools is shared and outlives the test, while the connected lambda holds a pointer
        // to this fixture. Left connected, a later test's request would be written into an object
        // that is gone.
        QObject::disconnect(connection);
        // The channel goes before the preferences, so no late message is handled without them.
        channel.reset();
        Platform::reset();
    }

    // Takes over the references of the files passed in, so a caller can build them in place and
    // must not use them afterwards.
    std::vector<Item> fileMenu(const std::vector<NautilusFileInfo*>& files)
    {
        GList* list = nullptr;
        for (auto* f : files)
            list = g_list_append(list, f);
        GList* items = nautilus_menu_provider_get_file_items(provider, list);
        // The files are let go before any item is activated. An item therefore has to work without
        // the references the test held, as it must when the selection has moved on.
        g_list_free_full(list, g_object_unref);
        std::vector<Item> out = described(items);
        g_list_free(items); // the items stay alive in `out`'s entries until the test ends
        return out;
    }
    std::vector<Item> backgroundMenu(const fs::path& folder)
    {
        NautilusFileInfo* info = fileInfo(folder, "inode/directory", true);
        GList* items = nautilus_menu_provider_get_background_items(provider, info);
        g_object_unref(info);
        std::vector<Item> out = described(items);
        g_list_free(items);
        return out;
    }
    // As Nautilus does for a window: one action per name over the selection's menu and the
    // background's, the background's added last.
    static void add(std::map<std::string, NautilusMenuItem*>& actions, std::vector<std::string>& names,
                    const std::vector<Item>& items)
    {
        // A later item replaces an earlier one of the same name in the map, while names keeps
        // both. That is how choose can tell that two items clash, which the map alone would hide.
        for (const Item& i : items) {
            actions[i.name] = i.item;
            names.push_back(i.name);
            add(actions, names, i.submenu);
        }
    }
    // Activates the action named as `item` is in a window showing `selection` and
    // `background`, and waits for what the app accepted of it.
    std::optional<std::pair<ToolID, FinderRequest>>
    choose(const Item& item, const std::vector<Item>& selection, const std::vector<Item>& background)
    {
        std::map<std::string, NautilusMenuItem*> actions;
        std::vector<std::string> names;
        add(actions, names, selection);
        add(actions, names, background);
        // Sorting puts equal names side by side, the only place adjacent_find looks for them.
        std::sort(names.begin(), names.end());
        // An expectation, because an assertion can't be used in a function that returns a value.
        // The test goes on after a clash.
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "two items share a name";
        // Drops what earlier choices left, so the first entry afterwards belongs to this item.
        accepted.clear();
        // Goes by the name and not by item.item. With a shared name the later item would run in
        // its place, and the caller would see the wrong request.
        nautilus_menu_item_activate(actions.at(item.name));
        QDeadlineTimer deadline(10000);
        while (accepted.empty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Nothing accepted within ten seconds counts as no request, whether it was never sent or
        // was refused by the app.
        if (accepted.empty()) return std::nullopt;
        return accepted.front();
    }

    // Set once by the suite's setup and shared by its tests, so anything the module keeps between
    // menus carries over from one test to the next.
    static inline NautilusMenuProvider* provider = nullptr;
    std::unique_ptr<LocalInstanceChannel> channel;
    QMetaObject::Connection connection;
    std::vector<std::pair<ToolID, FinderRequest>> accepted;
    fs::path here;
};
} // namespace

TEST_F(NautilusModuleTest, everyItemOfEveryMenuReachesTheAppAsItsOwnRequest)
{
    // None of these four is created on disk here. What each menu offers has to follow from the
    // path, type and folder flag the fakes report.
    const std::string a = (here / "a.txt").string(), b = (here / "b.pdf").string(),
                      photo = (here / "photo.png").string(), sub = (here / "sub").string();
    const std::vector<Item> one = fileMenu({fileInfo(a, "text/plain", false)});
    const std::vector<Item> several =
        fileMenu({fileInfo(a, "text/plain", false), fileInfo(b, "application/pdf", false)});
    const std::vector<Item> picture = fileMenu({fileInfo(photo, "image/png", false)});
    const std::vector<Item> folder = fileMenu({fileInfo(sub, "inode/directory", true)});
    const std::vector<Item> background = backgroundMenu(here);

    // The menus differ only where the selection does: two files put their number into the rename
    // title, only the picture can be resized, and a folder can't be printed.
    EXPECT_EQ(titlesOf(one),
              (std::vector<std::string>{"Print", "Print…", "Rename with Glenrow…", "What's Using This?"}));
    EXPECT_EQ(titlesOf(several), (std::vector<std::string>{"Print", "Print…", "Rename 2 Items with Glenrow…",
                                                           "What's Using This?"}));
    EXPECT_EQ(titlesOf(picture), (std::vector<std::string>{"Print", "Print…", "Rename with Glenrow…",
                                                           "Resize Images…", "What's Using This?"}));
    EXPECT_EQ(titlesOf(folder), (std::vector<std::string>{"Rename with Glenrow…", "What's Using This?"}));
    // An assertion, because background[0] is used right below and again in the table.
    ASSERT_EQ(titlesOf(background), (std::vector<std::string>{"New from Template"}));
    // Nautilus has no separator items: the rest keep their order.
    EXPECT_EQ(titlesOf(background[0].submenu), (std::vector<std::string>{"Text Document", "Notes"}));

    // Menu and item are references into the vectors above, so those must stay unchanged while the
    // table is in use.
    struct Expected {
        const std::vector<Item>& menu;
        const Item& item;
        ToolID tool;
        FinderAction action;
        std::vector<std::string> paths;
        std::optional<std::string> templateName;
    };
    // The indexes follow the title lists checked above, so picture[3] is "Resize Images…"; an item
    // added to a menu shifts them. Two selected files make one request with both paths in order.
    // The template rows are chosen with a.txt selected, and still must carry no paths, because
    // they concern the folder and not the selection.
    const std::vector<Expected> expected = {
        {one, one[0], ToolID::print, FinderAction::print, {a}, {}},
        {one, one[1], ToolID::print, FinderAction::printDialog, {a}, {}},
        {one, one[2], ToolID::glenrow, FinderAction::rename, {a}, {}},
        {one, one[3], ToolID::fileLocksmith, FinderAction::locksmith, {a}, {}},
        {several, several[0], ToolID::print, FinderAction::print, {a, b}, {}},
        {several, several[2], ToolID::glenrow, FinderAction::rename, {a, b}, {}},
        {picture, picture[3], ToolID::imageResizer, FinderAction::resize, {photo}, {}},
        {folder, folder[0], ToolID::glenrow, FinderAction::rename, {sub}, {}},
        {folder, folder[1], ToolID::fileLocksmith, FinderAction::locksmith, {sub}, {}},
        {one, background[0].submenu[0], ToolID::newFromTemplate, FinderAction::newFile, {}, "Text Document"},
        {one, background[0].submenu[1], ToolID::newFromTemplate, FinderAction::newFile, {}, "Notes"},
    };
    for (const Expected& e : expected) {
        // The background's menu is added every time, so its names are checked against those of
        // each selection.
        const auto got = choose(e.item, e.menu, background);
        ASSERT_TRUE(got) << e.item.title << " (" << e.item.name << ") reached nothing";
        EXPECT_EQ(got->first, e.tool) << e.item.title;
        EXPECT_EQ(got->second.action, e.action) << e.item.title;
        EXPECT_EQ(got->second.paths, e.paths) << e.item.title;
        // One value fits all rows: for a selection it is the parent, so the folder sub gives here
        // and not itself, and for a template it is the folder whose background was clicked.
        EXPECT_EQ(got->second.folder, here.string()) << e.item.title;
        EXPECT_EQ(got->second.templateName, e.templateName) << e.item.title;
    }
}

TEST_F(NautilusModuleTest, offersNothingWithoutAToolOnOrWithoutAToken)
{
    NautilusFileInfo* folder = fileInfo(here, "inode/directory", true);
    // Built by hand and not through fileMenu, which releases its files after one call; these are
    // asked about twice.
    GList* files = g_list_append(nullptr, fileInfo((here / "a.txt").string(), "text/plain", false));
    // Changed after the module was loaded and with no notice to it, so it has to read the
    // preferences again for each menu.
    Platform::get<Defaults>().setTextList("tools.enabled", {});
    EXPECT_EQ(nautilus_menu_provider_get_file_items(provider, files), nullptr);
    EXPECT_EQ(nautilus_menu_provider_get_background_items(provider, folder), nullptr);
    Platform::get<Defaults>().setTextList("tools.enabled", {"glenrow", "newFromTemplate"});
    // A number is no token, so it counts as missing. Tools are on again at this point, which
    // leaves the token as the only reason for the empty menus.
    Platform::get<Defaults>().setValue("finder.token", QJsonValue(7));
    EXPECT_EQ(nautilus_menu_provider_get_file_items(provider, files), nullptr);
    EXPECT_EQ(nautilus_menu_provider_get_background_items(provider, folder), nullptr);
    // Releases the file along with the list. The folder was never part of it and is released
    // separately.
    g_list_free_full(files, g_object_unref);
    g_object_unref(folder);
}
