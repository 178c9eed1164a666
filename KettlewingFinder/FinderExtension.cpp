/*
 * Reads the shared values out of the preferences file with json-glib. Each value is checked for
 * its type and copied by itself, so a bad one leaves only its own field at the default. The parser
 * owns the JSON tree, and the nodes used here are borrowed from it.
 */
#include "KettlewingFinder/FinderExtension.h"

#include <json-glib/json-glib.h>
#include <sys/stat.h>

namespace FinderExtension {
Shared readShared(const std::string& path)
{
    Shared shared;
    JsonParser* parser = json_parser_new();
    GError* error = nullptr;
    // A FIFO or device there would block the file manager (or the click) on reading it.
    struct stat file {};
    // stat() follows links, so a link to a regular file is read too.
    const bool regular = !path.empty() && ::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    if (regular && json_parser_load_from_file(parser, path.c_str(), &error)) {
        JsonNode* root = json_parser_get_root(parser);
        // The root can be null (an empty file) or something other than an object; member() then
        // finds nothing.
        JsonObject* object = root && JSON_NODE_HOLDS_OBJECT(root) ? json_node_get_object(root) : nullptr;
        auto member = [object](std::string_view key) -> JsonNode* {
            const std::string name(key);
            return object && json_object_has_member(object, name.c_str())
                       ? json_object_get_member(object, name.c_str())
                       : nullptr;
        };
        // Strings only: a list with anything else in it counts as missing.
        auto strings = [](JsonNode* node) -> std::optional<std::vector<std::string>> {
            if (!node || !JSON_NODE_HOLDS_ARRAY(node)) return std::nullopt;
            JsonArray* array = json_node_get_array(node);
            std::vector<std::string> out;
            for (guint i = 0; i < json_array_get_length(array); ++i) {
                JsonNode* e = json_array_get_element(array, i);
                // One bad element drops the whole list: ["a", 3] gives no value, not ["a"].
                if (!JSON_NODE_HOLDS_VALUE(e) || json_node_get_value_type(e) != G_TYPE_STRING)
                    return std::nullopt;
                out.emplace_back(json_node_get_string(e));
            }
            return out;
        };
        // The set drops duplicates; the template names below keep the file's order.
        if (auto tools = strings(member(FinderShared::enabledKey)))
            shared.toolsOn = {tools->begin(), tools->end()};
        if (auto names = strings(member(FinderShared::templatesKey))) shared.templateNames = *names;
        JsonNode* token = member(FinderShared::tokenKey);
        if (token && JSON_NODE_HOLDS_VALUE(token) && json_node_get_value_type(token) == G_TYPE_STRING)
            shared.token = json_node_get_string(token);
    }
    if (error) g_error_free(error);
    // Frees the tree with the parser, so this must come after the last copy into shared.
    g_object_unref(parser);
    return shared;
}

} // namespace FinderExtension
