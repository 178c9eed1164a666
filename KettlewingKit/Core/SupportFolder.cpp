/*
 * Creates missing folders from the outermost inwards, and uses that to prepare the app's data
 * folder before returning its path.
 */
#include "KettlewingKit/Core/SupportFolder.h"

#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

bool makePrivateFolder(const fs::path& folder)
{
    std::vector<fs::path> missing;
    std::error_code ec;
    // Links aren't followed here, so a dangling link counts as present and ends the walk.
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        // The root is its own parent; without this the loop would not end.
        if (p == p.parent_path()) break;
    }
    // The list runs from child to parent, so it is walked backwards. EEXIST is accepted because
    // another process may have made the folder meanwhile.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // mkdir's mode only loses bits to the umask, so 0700 stays 0700.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return fs::is_directory(folder, ec);
}

fs::path supportFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const fs::path folder = fs::path(QFile::encodeName(data).toStdString()) / "Kettlewing";
    makePrivateFolder(folder);
    // A first launch of an earlier version made it open to others.
    struct stat st {};
    // 0755 & 077 is 055, so such a folder is closed, while 0700 gives 0 and is left alone. A link
    // or another user's folder is skipped.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(folder.c_str(), 0700);
    return folder;
}
