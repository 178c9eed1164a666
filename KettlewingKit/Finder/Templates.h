#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// One kind of new file the file manager's "New from Template" menu offers.
struct FileTemplate {
    enum class Kind { builtIn, user };
    // The menu name, and the key a request finds the template by.
    std::string name;
    // What the new file or folder is called, before a number is added.
    std::string fileName;
    Kind kind = Kind::builtIn;
    // Built-in: the new file's bytes (UTF-8, no byte-order mark), and whether it gets 0755.
    std::string contents;
    bool executable = false;
    // User: the file or folder in the templates folder that is copied.
    std::filesystem::path source;

    bool operator==(const FileTemplate&) const = default;
};

namespace Templates {
// The nine built-in templates, in menu order.
const std::vector<FileTemplate>& builtIn();
// The user's templates from the names of what the templates folder holds (files and folders,
// not what is inside a folder), in the file manager's order. Hidden names are left out, and so
// is a template whose menu name would be "-", which the menu draws as a divider.
std::vector<FileTemplate> user(const std::filesystem::path& folder, std::vector<std::string> names);
// User templates, then the built-ins when included, one per menu name (the first wins).
std::vector<FileTemplate> all(const std::vector<FileTemplate>& user, bool includeBuiltIn);
// The extension's submenu: the user's names, "-", the built-ins' names not taken by the user.
// Each name is listed once, as `all` can only ever make the first template of a name.
std::vector<std::string> menuNames(const std::vector<FileTemplate>& user, bool includeBuiltIn);
// The first of "name.ext", "name 2.ext", "name 3.ext"… for which `exists` says no.
std::string freeName(const std::string& fileName, const std::function<bool(const std::string&)>& exists);
} // namespace Templates
