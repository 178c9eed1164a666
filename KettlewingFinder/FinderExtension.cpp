#include "KettlewingFinder/FinderExtension.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <json-glib/json-glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace FinderExtension {
namespace {
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
} // namespace

std::string preferencesPath()
{
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = environment("HOME");
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/Kettlewing/preferences.json";
}

Shared readShared(const std::string& path)
{
    Shared shared;
    JsonParser* parser = json_parser_new();
    GError* error = nullptr;
    // A FIFO or device there would block the file manager (or the click) on reading it.
    struct stat file {};
    const bool regular = !path.empty() && ::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
    if (regular && json_parser_load_from_file(parser, path.c_str(), &error)) {
        JsonNode* root = json_parser_get_root(parser);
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
                if (!JSON_NODE_HOLDS_VALUE(e) || json_node_get_value_type(e) != G_TYPE_STRING)
                    return std::nullopt;
                out.emplace_back(json_node_get_string(e));
            }
            return out;
        };
        if (auto tools = strings(member(FinderShared::enabledKey)))
            shared.toolsOn = {tools->begin(), tools->end()};
        if (auto names = strings(member(FinderShared::templatesKey))) shared.templateNames = *names;
        JsonNode* token = member(FinderShared::tokenKey);
        if (token && JSON_NODE_HOLDS_VALUE(token) && json_node_get_value_type(token) == G_TYPE_STRING)
            shared.token = json_node_get_string(token);
    }
    if (error) g_error_free(error);
    g_object_unref(parser);
    return shared;
}

std::string socketPath()
{
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty()) return runtime + "/kettlewing/instance.sock";
    // The temporary folder, as the app finds it.
    std::string temporary = environment("TMPDIR");
    while (temporary.size() > 1 && temporary.back() == '/')
        temporary.pop_back();
    if (temporary.empty()) temporary = "/tmp";
    return temporary + "/kettlewing-" + std::to_string(::getuid()) + "/instance.sock";
}

std::string send(const FinderRequest& request, const std::string& path, int timeoutMs)
{
    // The folder must be ours alone: else another user could stand in for the app and read the token.
    struct stat folder {};
    if (::lstat(folderOf(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != ::getuid() || (folder.st_mode & 077) != 0)
        return "Kettlewing isn't running, or its folder isn't private.";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return "The path of Kettlewing's socket is too long.";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "No socket: " + std::string(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return "Kettlewing isn't running.";
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid())
        return "The socket isn't Kettlewing's.";

    const std::string line = request.url() + '\n';
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        return int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count()));
    };
    for (size_t sent = 0; sent < line.size();) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, left()) <= 0) return "Kettlewing didn't take the request in time.";
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN) return "Kettlewing closed the connection.";
        if (n > 0) sent += size_t(n);
    }
    std::string answer;
    while (answer.find('\n') == std::string::npos && answer.size() < 16) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left()) <= 0) return "Kettlewing didn't answer in time.";
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno != EINTR) break;
        if (n > 0) answer.append(buffer, size_t(n));
    }
    return answer.rfind("ok\n", 0) == 0 ? std::string() : "Kettlewing refused the request.";
}
} // namespace FinderExtension
