#pragma once

#include <QString>
#include <filesystem>
#include <optional>

// Starts an app by its desktop id (the shared launcher), handing it `file` when given: never a shell,
// never the file's default handler. False when there's no such app or it couldn't start.
bool launchDesktopApp(const QString& appID, const std::optional<std::filesystem::path>& file);
