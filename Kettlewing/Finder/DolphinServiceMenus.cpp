/*
 * Works out which service-menu files should exist and makes the folder match. The constructor only
 * stores its arguments; update does the work, reading the enabled tools from the registry and the
 * template names from the preferences each time. It deletes stale files first, then writes missing
 * or changed ones. installDolphinServiceMenus makes the object, connects update to both sources of
 * change and runs it once.
 */
#include "Kettlewing/Finder/DolphinServiceMenus.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Finder/NewFromTemplate.h"
#include "KettlewingKit/Core/StoredFile.h"
#include "KettlewingKit/Core/SupportFolder.h"
#include "KettlewingKit/Finder/DolphinMenus.h"
#include "KettlewingKit/Finder/FinderRequest.h"
#include "Platform/Defaults.h"
#include "Platform/FileOperations.h"
#include "Platform/Platform.h"
#include "Platform/SystemLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace fs = std::filesystem;

DolphinServiceMenus::DolphinServiceMenus(Caddow& caddow, fs::path folder, std::string program,
                                         bool dolphinPresent, QObject* parent)
    : QObject(parent), m_caddow(caddow), m_folder(std::move(folder)), m_program(std::move(program)),
      m_dolphinPresent(dolphinPresent)
{
}

fs::path DolphinServiceMenus::standardFolder()
{
    return fs::path(QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                        .toStdString()) /
           "kio" / "servicemenus";
}

std::string DolphinServiceMenus::entryProgram(const fs::path& app)
{
    // The hand-over program is sought in the app's own folder: for /opt/k/app it is
    // /opt/k/kettlewing-finder. It is chosen only if it exists and may be executed.
    const fs::path handOver = app.parent_path() / "kettlewing-finder";
    return QFileInfo(QFile::decodeName(handOver.c_str())).isExecutable() ? handOver.string() : app.string();
}

void DolphinServiceMenus::update()
{
    std::set<std::string> on;
    for (ToolID tool : m_caddow.enabled())
        on.insert(rawValue(tool).toStdString());
    std::vector<std::string> names;
    // NewFromTemplate::publishMenuNames stores this list before it emits menuNamesChanged, so an
    // update run by that signal reads the new names.
    const QString key =
        QString::fromLatin1(FinderShared::templatesKey.data(), qsizetype(FinderShared::templatesKey.size()));
    for (const QString& name : Platform::get<Defaults>().textList(key).value_or(QStringList()))
        names.push_back(name.toStdString());
    // Without Dolphin the map is empty, so the loop below removes the files with our prefix and
    // the function returns before it makes the folder.
    const auto wanted =
        m_dolphinPresent ? DolphinMenus::files(on, names, m_program) : std::map<std::string, std::string>{};

    FileOperations& files = Platform::get<FileOperations>();
    // A folder that doesn't exist sets ec, which skips the loop instead of throwing.
    std::error_code ec;
    // Ours that no longer apply go; nothing else in the folder is touched.
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("kettlewing-", 0) == 0 && !wanted.count(name)) files.removeItem(it->path());
    }
    if (wanted.empty()) return;
    // Whatever the umask: a menu another user could drop in here would run from Dolphin's menu.
    makePrivateFolder(m_folder);
    for (const auto& [name, text] : wanted) {
        const fs::path file = m_folder / name;
        const StoredFile::Read now = StoredFile::read(file, text.size());
        if (now.ok() && now.bytes == text) continue;
        // Dolphin runs a service menu of the user's only when the file may be executed.
        const auto outcome = files.writeAtomically(file, text, 0755);
        // One failed file is logged and the loop goes on to the rest.
        if (!outcome.ok())
            systemLog(QStringLiteral("Couldn't write the Dolphin menu %1: %2")
                          .arg(QString::fromStdString(name), QString::fromStdString(outcome.message)));
    }
}

void installDolphinServiceMenus(Caddow& caddow)
{
    auto* menus =
        new DolphinServiceMenus(caddow, DolphinServiceMenus::standardFolder(),
                                DolphinServiceMenus::entryProgram(
                                    QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString()),
                                !QStandardPaths::findExecutable(QStringLiteral("dolphin")).isEmpty(), qApp);
    QObject::connect(&caddow, &Caddow::enabledChanged, menus, &DolphinServiceMenus::update);
    QObject::connect(&NewFromTemplate::shared(), &NewFromTemplate::menuNamesChanged, menus,
                     &DolphinServiceMenus::update);
    // The signals report only later changes, so the present state is written here.
    menus->update();
}
