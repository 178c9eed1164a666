/*
 * Connects File Locksmith to the rest of the app. The tool's run action asks for items through
 * chooseAndFind(), a file manager request brings its own paths, and both end in openLocksmith(),
 * which puts a LocksmithView in a tool window. closeWindowsOf() serves that view when it quits a
 * process politely, and the options page is fixed explanatory text.
 */
#include "Kettlewing/Locksmith/LocksmithTool.h"

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Finder/FinderCards.h"
#include "Kettlewing/Locksmith/LocksmithView.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Windows/ItemPicker.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "KettlewingKit/Finder/FinderRequest.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QFile>
#include <QLabel>
#include <QVBoxLayout>

namespace fs = std::filesystem;
using Look::Font;

namespace LocksmithTool {

QWidget* openLocksmith(const std::vector<fs::path>& paths)
{
    // An empty choice in chooseAndFind() also ends here, without a window.
    if (paths.empty()) return nullptr;
    return ToolWindows::show(
        QStringLiteral("File Locksmith"), QSize(600, 440),
        [paths](const ToolWindows::Close& close) { return new LocksmithView(paths, close); });
}

void chooseAndFind()
{
    const QStringList chosen = chooseFilesOrFolders(QStringLiteral("Choose a file, folder, or drive."));
    std::vector<fs::path> paths;
    for (const auto& name : chosen) {
        // Turns the name back into the bytes the file system uses, since a path here is a byte
        // string and not Unicode text.
        const QByteArray bytes = QFile::encodeName(name);
        paths.emplace_back(std::string(bytes.constData(), size_t(bytes.size())));
    }
    openLocksmith(paths);
}

bool closeWindowsOf(qint64 pid)
{
    RunningApps& apps = Platform::get<RunningApps>();
    bool asked = false;
    // The call stands before the || on purpose: the other way round, the first success would skip
    // closeWindow() for the remaining windows. With results true, false, the answer is still true.
    for (const DesktopWindow& w : apps.appWindows(pid))
        asked = apps.closeWindow(w.id) || asked;
    return asked;
}

} // namespace LocksmithTool

LocksmithOptionsPage::LocksmithOptionsPage(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    card->addWidget(Look::label(QStringLiteral("How to use it"), Font::headline));
    card->addWidget(Look::label(
        QStringLiteral(
            "When a file won't move or a drive won't eject, right-click it and choose What's Using This? "
            "File Locksmith lists every app of yours that has it open (for a folder, anything inside it), "
            "and can ask one to quit."),
        Font::callout, false, true));
    card->addWidget(Look::label(QStringLiteral("The system lets an app see only its own user's processes, so "
                                               "the system's and other people's are counted, not named."),
                                Font::caption, true, true));
}

void registerFileLocksmith(ToolRegistry& tools)
{
    ToolRegistration& locksmith = tools.add(ToolID::fileLocksmith);
    // The argument isn't needed, as the tool opens a window of its own.
    locksmith.run = [](Caddow&) { LocksmithTool::chooseAndFind(); };
    locksmith.shortcutField = false;
    locksmith.settingsCard = finderExtensionCard(ToolID::fileLocksmith);
    locksmith.pane = [](Caddow&) { return new LocksmithOptionsPage(); };
    locksmith.menuRow = QStringLiteral("What's Using a File…");
    // Requests with this action name are the ones meant for the handler below.
    locksmith.finderActions = {QStringLiteral("locksmith")};
    locksmith.finderRequest = [](const FinderRequest& request) {
        // Builds the path vector from the request's range, so one request for several items opens
        // one window for them all.
        LocksmithTool::openLocksmith({request.paths.begin(), request.paths.end()});
    };
}
