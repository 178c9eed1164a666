#pragma once

#include <QString>
#include <optional>

// The launcher's one fuzzy-match rule: how well a typed query fits a name (an app, a tool
// action, a settings page, a file). Higher is better; the tiers never overlap:
// exact 1000, prefix 801–899, word prefix 701–799, initials 601–699, contains 501–599,
// in order 201–299. Within a tier the shorter name wins.
namespace RunMatch {

std::optional<int> score(const QString& query, const QString& name);

} // namespace RunMatch
