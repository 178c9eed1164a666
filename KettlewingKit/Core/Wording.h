#pragma once

#include <QString>
#include <utility>
#include <vector>

// The texts that speak of another system as the user's own (its name, its settings app, its
// file manager), each with the minimal Linux wording. Every such text in the app passes
// through `local`, so this one table is where the wording is reviewed.
namespace Wording {
// The Linux wording of `text`, or `text` itself when it names no other system.
QString local(const QString& text);
QString local(const char* utf8);
// The whole table, original first.
const std::vector<std::pair<QString, QString>>& table();
} // namespace Wording
