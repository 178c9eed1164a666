#include "Kettlewing/Finder/NewFromTemplate.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/FinderCards.h"
#include "Kettlewing/Finder/FinderTools.h"
#include "Kettlewing/Finder/TemplateOptionsPage.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "KettlewingKit/Finder/FinderRequest.h"
#include "Platform/Defaults.h"
#include "Platform/DesktopOpener.h"
#include "Platform/FileEvents.h"
#include "Platform/FileOperations.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <system_error>

namespace fs = std::filesystem;

namespace {
const QString builtInKey = QStringLiteral("templates.builtIn");

// The shared file-event service, one level deep: a template that is a folder is copied whole,
// so what changes inside it changes no menu name.
class EventsFolderWatch : public FolderWatch {
public:
    EventsFolderWatch(const fs::path& folder, std::function<void()> changed)
        : m_changed(std::make_shared<std::function<void()>>(std::move(changed)))
    {
        FileEvents::Options options;
        options.roots = {folder};
        options.skipFolder = [folder](const fs::path& f) { return f != folder; };
        std::weak_ptr<std::function<void()>> weak = m_changed;
        // Batches and the status arrive on the watch's thread; names are published on the main one.
        auto post = [weak] {
            QMetaObject::invokeMethod(qApp, [weak] {
                if (auto changed = weak.lock()) (*changed)();
            });
        };
        m_watch = Platform::get<FileEvents>().watch(
            options, [post](std::vector<FileEvents::Event>) { post(); },
            // Once the watch stands, once more: what came while it was set up had no event.
            [post, announced = false](const FileEvents::Status& status) mutable {
                if (status.ready && !announced) post();
                announced = announced || status.ready;
            },
            nullptr);
    }

private:
    std::shared_ptr<std::function<void()>> m_changed;
    std::unique_ptr<FileEvents::Watch> m_watch;
};

QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The links and special files inside a folder template, which a copy leaves out.
int leftOutOf(const fs::path& folder)
{
    int n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_type type = it->symlink_status(ec).type();
        if (type != fs::file_type::regular && type != fs::file_type::directory) ++n;
    }
    return n;
}
} // namespace

std::unique_ptr<FolderWatch> FolderWatch::make(const fs::path& folder, std::function<void()> changed)
{
    return std::make_unique<EventsFolderWatch>(folder, std::move(changed));
}

NewFromTemplate& NewFromTemplate::shared()
{
    static QPointer<NewFromTemplate> tool;
    return SharedObjects::one(tool, [] { return new NewFromTemplate; });
}

NewFromTemplate::NewFromTemplate() : m_folder(defaultFolder()) {}

fs::path NewFromTemplate::defaultFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return fs::path(data.toStdString()) / "Kettlewing" / "Templates";
}

void NewFromTemplate::setFolder(fs::path folder)
{
    m_folder = std::move(folder);
    if (m_watch) m_watch = FolderWatch::make(m_folder, [this] { publishMenuNames(); });
}

void NewFromTemplate::start()
{
    makePrivateFolder(m_folder);
    publishMenuNames();
    m_watch = FolderWatch::make(m_folder, [this] { publishMenuNames(); });
}

bool NewFromTemplate::builtInTemplates() const
{
    return Platform::get<Defaults>().boolValue(builtInKey).value_or(true);
}

void NewFromTemplate::setBuiltInTemplates(bool on)
{
    Platform::get<Defaults>().setBool(builtInKey, on);
    publishMenuNames();
}

std::vector<FileTemplate> NewFromTemplate::userTemplates() const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) names.clear();
    return Templates::user(m_folder, std::move(names));
}

void NewFromTemplate::publishMenuNames()
{
    QStringList names;
    for (const auto& name : Templates::menuNames(userTemplates(), builtInTemplates()))
        names << text(name);
    Defaults& defaults = Platform::get<Defaults>();
    const QString key =
        QString::fromLatin1(FinderShared::templatesKey.data(), FinderShared::templatesKey.size());
    if (defaults.textList(key) == names) return;
    defaults.setTextList(key, names);
    emit menuNamesChanged(names);
}

NewFromTemplate::Made NewFromTemplate::create(const FileTemplate& file, const fs::path& folder,
                                              FileOperations& files)
{
    const std::string name = Templates::freeName(file.fileName, [&folder](const std::string& candidate) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(folder / candidate, ec));
    });
    const fs::path destination = folder / name;
    FileOperations::Outcome made;
    if (file.kind == FileTemplate::Kind::builtIn) {
        made = files.createNew(destination, file.contents,
                               file.executable ? std::optional<unsigned>(0755) : std::nullopt);
    } else {
        // Never follows a link, in the template folder or inside a folder template.
        made = files.copyNoFollow(file.source, destination);
        if (made.ok()) {
            std::error_code ec;
            fs::last_write_time(destination, fs::file_time_type::clock::now(), ec);
        }
    }
    if (!made.ok()) return {{}, QString::fromStdString(made.message)};
    std::error_code ec;
    const bool folderTemplate =
        file.kind == FileTemplate::Kind::user && fs::is_directory(fs::symlink_status(destination, ec));
    return {destination, {}, folderTemplate ? leftOutOf(file.source) : 0};
}

void NewFromTemplate::newFile(const std::string& name, const std::optional<std::string>& folder)
{
    if (!folder) return;
    const auto templates = Templates::all(userTemplates(), builtInTemplates());
    const auto it =
        std::find_if(templates.begin(), templates.end(), [&name](const auto& t) { return t.name == name; });
    if (it == templates.end()) return;
    const Made made = create(*it, *folder, Platform::get<FileOperations>());
    QString message, info;
    if (made.error.isEmpty()) {
        Platform::get<DesktopOpener>().reveal(made.path);
        if (made.leftOut == 0) return;
        // Never followed nor made again: a link could bring in what it points to, a device or a
        // FIFO isn't a file to copy. The user learns what the new folder lacks.
        message = QStringLiteral("%1 was made without %2")
                      .arg(text(made.path.filename().string()),
                           made.leftOut == 1 ? QStringLiteral("one item of its template")
                                             : QStringLiteral("%1 items of its template").arg(made.leftOut));
        info =
            QStringLiteral("Links and special files (FIFOs, sockets, devices) in a template folder are never "
                           "copied.");
    } else {
        message = QStringLiteral("Couldn't make ") + text(it->fileName);
        info = made.error;
    }
    if (m_alert) {
        m_alert(message, info);
        return;
    }
    QMessageBox box(QMessageBox::Warning, message, message);
    box.setInformativeText(info);
    box.exec();
}

void registerNewFromTemplate(ToolRegistry& tools)
{
    ToolRegistration& tool = tools.add(ToolID::newFromTemplate);
    tool.shortcutField = false;
    // The folder is made, published and watched with the Finder tools' start, once the tray
    // icon shows: a first start writes the names to the preferences.
    tool.launch = [](Caddow&) {
        QObject::connect(&FinderTools::shared(), &FinderTools::started, &NewFromTemplate::shared(),
                         &NewFromTemplate::start, Qt::UniqueConnection);
    };
    tool.settingsCard = finderExtensionCard(ToolID::newFromTemplate);
    tool.pane = [](Caddow&) { return new TemplateOptionsPage(NewFromTemplate::shared()); };
    // The Finder section's notice comes with the Finder folder's tool; it shows whichever tool
    // that needs the extension is on.
    tool.menuNotice = [](Caddow& caddow) { return new FinderMenuNotice(caddow); };
    tool.finderActions = {QStringLiteral("newFile")};
    tool.finderRequest = [](const FinderRequest& request) {
        NewFromTemplate::shared().newFile(request.templateName.value_or(std::string()), request.folder);
    };
}
