#pragma once

#include <QString>
#include <vector>

// One page of the system's settings the launcher can open.
struct SettingsPane {
    // The page's title, what the query is scored against and what is shown.
    QString name;
    // The page's identifier; the platform maps it to the desktop's own settings panel.
    QString id;
    // Lower-case words, separated by single spaces, that also find the page.
    QString keywords;

    friend bool operator==(const SettingsPane&, const SettingsPane&) = default;
};

// The fixed table of settings pages and the search over it.
namespace RunSettings {

// The 34 pages; their order breaks ties in `search`.
const std::vector<SettingsPane>& panes();
// The pages that fit the query, best first: a name match scores as the launcher's match
// rule says; a page whose name doesn't match but one of whose keywords begins with the query
// (three characters or more) scores 400.
std::vector<SettingsPane> search(const QString& query);
// As `search`, with each page's score.
std::vector<std::pair<SettingsPane, int>> scored(const QString& query);

} // namespace RunSettings
