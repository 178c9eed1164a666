#pragma once

#include "Platform/Printing.h"

#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// Prints files from the file manager without opening them: PDFs, pictures and text files
// together as one job, other documents handed to the application that opens them, and what
// can't be printed named afterwards.
namespace FinderPrint {
// What printing asks of the rest of the app; the defaults are the real ones, tests set their own.
struct Hooks {
    // "Print N files?" before a large job without the dialog; true to go on.
    std::function<bool(const QString& title, const QString& message)> confirm;
    std::function<void(const QString& message, const QString& info)> alert;
    // The desktop id of the application that opens a file; none when no application does.
    std::function<std::optional<QString>(const std::filesystem::path& file)> appFor;
    // Opens files in an application; nothing when it worked, else why not.
    std::function<std::optional<QString>(const QString& app, const QStringList& uris)> openWith;
    // The name the user knows an application by.
    std::function<QString(const QString& app)> appName;
};
Hooks& hooks();

// "print.askOver": more files than this without the dialog asks first. 1–100, 5 when absent.
int askOver();
void setAskOver(int count);

void print(const std::vector<std::filesystem::path>& items, bool dialog);

// "a, b, c and 2 more".
QString list(const QStringList& names);
// A text file laid out in a 9.5-point monospaced font on `page`, as a PDF in memory; empty
// when it can't be read. Bytes that aren't UTF-8 are read as ISO Latin 1.
QByteArray textPdf(const std::filesystem::path& file, const QPageLayout& page);
// A picture as one PDF page of its own size; empty when it can't be read.
QByteArray imagePdf(const std::filesystem::path& file);
} // namespace FinderPrint
