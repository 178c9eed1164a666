/*
 * A table of file names, each with a folder flag, goes through PrintRouter::route, and each row
 * names the route it must give. The files needn't exist, since only the name and the flag are
 * passed in.
 */
#include "KettlewingKit/Finder/PrintRouter.h"

#include <gtest/gtest.h>

TEST(PrintRouter, routesByExtensionAloneAndNeverHandsOnAProgram)
{
    struct Case {
        const char* name;
        bool folder;
        PrintRoute route;
    };
    // The flag outranks the extension: "report.pdf" is notPrintable as a folder and pdf as a file.
    // Capitals make no difference. An unknown or absent extension goes to app, so a new program or
    // archive type needs a notPrintable entry of its own to be kept back.
    const Case cases[] = {
        {"Photos", true, PrintRoute::notPrintable},
        {"report.pdf", true, PrintRoute::notPrintable},
        {"report.pdf", false, PrintRoute::pdf},
        {"REPORT.PDF", false, PrintRoute::pdf},
        {"photo.jpg", false, PrintRoute::image},
        {"diagram.png", false, PrintRoute::image},
        {"drawing.svg", false, PrintRoute::image},
        {"letter.rtf", false, PrintRoute::richText},
        {"page.html", false, PrintRoute::app},
        {"readme.txt", false, PrintRoute::plainText},
        {"script.sh", false, PrintRoute::plainText},
        {"main.cpp", false, PrintRoute::plainText},
        {"data.csv", false, PrintRoute::plainText},
        {"letter.docx", false, PrintRoute::app},
        {"letter.odt", false, PrintRoute::app},
        {"book.epub", false, PrintRoute::app},
        {"bundle.zip", false, PrintRoute::notPrintable},
        {"backup.tar.gz", false, PrintRoute::notPrintable},
        {"disk.iso", false, PrintRoute::notPrintable},
        {"setup.exe", false, PrintRoute::notPrintable},
        {"tool.jar", false, PrintRoute::notPrintable},
        {"Thing.AppImage", false, PrintRoute::notPrintable},
        {"package.deb", false, PrintRoute::notPrintable},
        {"no-extension", false, PrintRoute::app},
        {"made.upextension", false, PrintRoute::app},
    };
    // The name is printed with a failure, as the rows share a single check.
    for (const auto& c : cases)
        EXPECT_EQ(PrintRouter::route(QString::fromLatin1(c.name), c.folder), c.route) << c.name;
}
