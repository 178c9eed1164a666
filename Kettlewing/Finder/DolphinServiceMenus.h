#pragma once

#include <QObject>
#include <filesystem>

class Caddow;

// Keeps Dolphin's right-click entries in step with the tools that are on and the template
// names: service-menu files in $XDG_DATA_HOME/kio/servicemenus, rewritten only when they would
// change, and ours that no longer apply removed.
class DolphinServiceMenus : public QObject {
    Q_OBJECT
public:
    // Without Dolphin nothing is written (ours are still removed), so that the right-click
    // entries count as installed only where a file manager shows them.
    DolphinServiceMenus(Caddow& caddow, std::filesystem::path folder, std::string program,
                        bool dolphinPresent, QObject* parent = nullptr);

    static std::filesystem::path standardFolder();
    // What the entries start: the small hand-over program beside the app (it loads none of the
    // app's libraries), or the app itself where that program is missing.
    static std::string entryProgram(const std::filesystem::path& app);
    // Writes what the tools on and the stored template names call for now.
    void update();

private:
    Caddow& m_caddow;
    std::filesystem::path m_folder;
    std::string m_program;
    bool m_dolphinPresent;
};

// Follows the registry and the templates for the app's lifetime.
void installDolphinServiceMenus(Caddow& caddow);
