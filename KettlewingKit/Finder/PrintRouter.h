#pragma once

#include <QString>

// How printing treats one item.
enum class PrintRoute {
    pdf,          // its pages join the one print job
    image,        // one page of the print job
    plainText,    // laid out in a monospaced font and joined to the job
    richText,     // RTF, laid out with its own formatting
    app,          // opened in the application that opens it, to print from there
    notPrintable, // a folder, a program, a launcher, an archive or a disk image
};

namespace PrintRouter {
// Decided from the file name's extension alone (the shared MIME database's glob rules), never
// from the contents. Programs and launcher files are never handed on: the desktop would run
// them rather than open them.
PrintRoute route(const QString& fileName, bool isFolder);
} // namespace PrintRouter
