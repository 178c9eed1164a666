/*
 * Builds the list of templates for new files and finds a free name for the file made from one. A
 * fixed built-in list is made once; the user's templates are derived from the names in a folder,
 * filtered, sorted and given menu names. Two functions then merge the lists, one into templates
 * and one into menu entries, and both drop repeated names by the same rule, so a menu entry leads
 * to the template it stands for. Nothing here reads or writes the disk: folder contents and
 * existence checks come from the caller.
 */
#include "KettlewingKit/Finder/Templates.h"

#include <algorithm>
#include <memory>
#include <set>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/sortkey.h>
#include <unicode/unistr.h>

namespace {
std::vector<FileTemplate> makeBuiltIn()
{
    // Kind and source keep their defaults, which mark the template as built-in with nothing to
    // copy.
    auto text = [](const char* name, const char* fileName, std::string contents, bool executable = false) {
        FileTemplate t;
        t.name = name;
        t.fileName = fileName;
        t.contents = std::move(contents);
        t.executable = executable;
        return t;
    };
    return {
        text("Text Document", "untitled.txt", ""),
        text("Markdown Document", "untitled.md", "# Untitled\n\n"),
        text("Rich Text Document", "untitled.rtf",
             "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2\n{\\fonttbl\\f0\\fswiss Helvetica;}\n\\f0\\fs24 \\\n}\n"),
        text("Web Page", "untitled.html",
             "<!doctype html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
             "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "  <title>Untitled</title>\n</head>\n<body>\n\n</body>\n</html>\n"),
        text("Shell Script", "untitled.sh", "#!/bin/zsh\n\n", true),
        text("Python Script", "untitled.py", "#!/usr/bin/env python3\n\n", true),
        text("JSON File", "untitled.json", "{\n}\n"),
        text("CSV Spreadsheet", "untitled.csv", ""),
        text("Empty File", "untitled", ""),
    };
}

// The name without its extension: "archive.tar.gz" → "archive.tar"; a name with no dot, or
// only a leading one, is whole.
std::pair<std::string, std::string> splitExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // A trailing dot also leaves the name whole, so "notes." gives "notes." and no extension. The
    // caller can therefore take an empty second part to mean that there is no dot to put back.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Case-insensitive with runs of digits by value, as file managers list names.
std::vector<std::string> inFinderOrder(std::vector<std::string> names)
{
    // A collator costs ICU's tables in memory: none is made at start-up for a folder with nothing
    // to order.
    if (names.size() < 2) return names;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // The POSIX locale has its own collation close to plain character codes, which would put
    // capitals before small letters. The root locale gives the usual alphabetical order instead.
    if (std::string_view(locale.getName()) == "en_US_POSIX" || std::string_view(locale.getLanguage()).empty())
        locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // Without a collator the names are still returned, in byte order, so "Letter 10" comes before
    // "Letter 2".
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(names.begin(), names.end());
        return names;
    }
    // Digit runs compare as numbers, so "Letter 2" comes before "Letter 10". At tertiary strength,
    // case only decides between names whose letters and accents are otherwise equal.
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setStrength(icu::Collator::TERTIARY);
    std::vector<std::pair<std::string, std::string>> keyed;
    for (auto& name : names) {
        icu::CollationKey key;
        collator->getCollationKey(icu::UnicodeString::fromUTF8(name), key, status);
        int32_t length = 0;
        // The bytes belong to the key, which goes away at the end of this pass, so they are copied
        // into a string. The length is passed along because the bytes are not text.
        const uint8_t* bytes = key.getByteArray(length);
        keyed.emplace_back(std::string(reinterpret_cast<const char*>(bytes), size_t(length)),
                           std::move(name));
    }
    // Comparing the strings compares unsigned bytes, which is the order sort keys are made for. A
    // stable sort keeps names with equal keys in the order they came in.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [key, name] : keyed)
        out.push_back(std::move(name));
    return out;
}
} // namespace

const std::vector<FileTemplate>& Templates::builtIn()
{
    // Made on first use and kept until the program ends, so the returned reference stays valid.
    static const std::vector<FileTemplate> templates = makeBuiltIn();
    return templates;
}

std::vector<FileTemplate> Templates::user(const std::filesystem::path& folder, std::vector<std::string> names)
{
    // A name with a slash would point somewhere other than directly inside the folder once joined
    // to it. Filtering before sorting also means that no collator is made when fewer than two
    // names remain.
    std::erase_if(
        names, [](const std::string& n) { return n.empty() || n.front() == '.' || n.find('/') != n.npos; });
    std::vector<FileTemplate> out;
    for (auto& fileName : inFinderOrder(std::move(names))) {
        FileTemplate t;
        t.name = splitExtension(fileName).first;
        if (t.name == "-") continue;
        t.kind = FileTemplate::Kind::user;
        // The path must be built before the next line moves the file name away.
        t.source = folder / fileName;
        t.fileName = std::move(fileName);
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<FileTemplate> Templates::all(const std::vector<FileTemplate>& user, bool includeBuiltIn)
{
    std::vector<FileTemplate> out;
    std::set<std::string> seen;
    auto add = [&](const FileTemplate& t) {
        // The insertion succeeds only for a name not seen before. With "Letter.docx" and
        // "Letter.odt" both are called "Letter", and the one sorted first is kept; a user's "JSON
        // File.json" likewise replaces the built-in of that name.
        if (seen.insert(t.name).second) out.push_back(t);
    };
    for (const auto& t : user)
        add(t);
    if (includeBuiltIn)
        for (const auto& t : builtIn())
            add(t);
    return out;
}

std::vector<std::string> Templates::menuNames(const std::vector<FileTemplate>& user, bool includeBuiltIn)
{
    std::vector<std::string> names;
    // These steps must pick the same names in the same order as the merge above, apart from the
    // divider. A change to the rule for repeated names belongs in both.
    std::set<std::string> seen;
    for (const auto& t : user)
        if (seen.insert(t.name).second) names.push_back(t.name);
    std::vector<std::string> builtInNames;
    if (includeBuiltIn)
        for (const auto& t : builtIn())
            if (!seen.count(t.name)) builtInNames.push_back(t.name);
    // The divider needs entries on both sides, so a menu with only one group has none. User names
    // "Letter" and "JSON File" give those two, the divider, then the eight built-ins left.
    if (!names.empty() && !builtInNames.empty()) names.push_back("-");
    names.insert(names.end(), builtInNames.begin(), builtInNames.end());
    return names;
}

std::string Templates::freeName(const std::string& fileName,
                                const std::function<bool(const std::string&)>& exists)
{
    if (!exists(fileName)) return fileName;
    const auto [base, extension] = splitExtension(fileName);
    // Counting starts at 2 because the plain name stands for the first. The number goes before the
    // last extension: "archive.tar.gz" becomes "archive.tar 2.gz". The loop ends only when the
    // callback says no, and the answer holds only for the moment it was asked.
    for (unsigned long n = 2;; ++n) {
        std::string candidate = base + ' ' + std::to_string(n);
        if (!extension.empty()) candidate += '.' + extension;
        if (!exists(candidate)) return candidate;
    }
}
