#pragma once

#include "KettlewingKit/Finder/Templates.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class FileOperations;
struct FinderRequest;
class ToolRegistry;

// Tells when what a folder holds changes (a file added, removed or renamed in it).
class FolderWatch {
public:
    virtual ~FolderWatch() = default;
    // A watch on one folder's own entries through the file-event service.
    static std::unique_ptr<FolderWatch> make(const std::filesystem::path& folder,
                                             std::function<void()> changed);
};

// The New from Template tool: the templates folder, the menu names the file-manager
// extension shows, and new files made in the folder a file-manager window shows.
class NewFromTemplate : public QObject {
    Q_OBJECT
public:
    static NewFromTemplate& shared();

    // "Templates" in the app's data folder ($XDG_DATA_HOME/Kettlewing/Templates).
    static std::filesystem::path defaultFolder();
    // The folder used from now on; tests point it elsewhere.
    void setFolder(std::filesystem::path folder);
    const std::filesystem::path& folder() const { return m_folder; }

    // Makes the templates folder, publishes the menu names and watches the folder.
    void start();
    // Stores "finder.templates" from what the folder holds now.
    void publishMenuNames();

    // "templates.builtIn": whether the nine built-ins are offered (true when absent).
    bool builtInTemplates() const;
    void setBuiltInTemplates(bool on);

    // The user's templates as the folder holds them now; none when it can't be read.
    std::vector<FileTemplate> userTemplates() const;

    // What a made file's outcome is: its path, or a worded error; and how many links and special
    // files inside a folder template were left out of the copy.
    struct Made {
        std::filesystem::path path;
        QString error;
        int leftOut = 0;
    };
    // Makes the template in `folder` under a free name, never replacing anything.
    static Made create(const FileTemplate& file, const std::filesystem::path& folder, FileOperations& files);
    // A new-file request: the template of that menu name in the folder, then shown selected in
    // the file manager; nothing without a folder or with a name no template has. A failure is
    // shown as "Couldn't make <file name>", and so is a copy that left links or special files out.
    void newFile(const std::string& name, const std::optional<std::string>& folder);

    // Shows an error; tests catch it.
    void setAlert(std::function<void(const QString& message, const QString& info)> alert)
    {
        m_alert = std::move(alert);
    }

signals:
    void menuNamesChanged(const QStringList& names);

private:
    NewFromTemplate();
    std::filesystem::path m_folder;
    std::unique_ptr<FolderWatch> m_watch;
    std::function<void(const QString&, const QString&)> m_alert;
};

// The tool's registration: the "newFile" request, its options and the Finder section's notice.
void registerNewFromTemplate(ToolRegistry& tools);
