// The file-manager side and printing's hot paths:
// 1. the right-click menu as the extension builds it for every click (the shared preferences
//    read afresh, then the menu for twenty selected items and for a folder's background),
//    timed in process against the 1 ms a click may take;
// 2. 100 PDFs of 5 pages joined into one print job in memory, against
//    `qpdf --empty --pages … -- out.pdf` on the same files, each side one process per round,
//    rounds interleaved (the order swaps every round), measured from outside.
// Usage: finder-bench [rounds]        (needs qpdf)
//        finder-bench --join FILE…   (the Kettlewing side of one round)
#include "KettlewingFinder/FinderExtension.h"
#include "KettlewingKit/Finder/FinderMenu.h"
#include "Platform/Linux/CupsPrinting.h"
#include "bench/finder/ProcessMeter.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
constexpr int pdfCount = 100;
// Also what the --join child expects of every file it's given, so that mode only suits files made
// here.
constexpr int pagesEach = 5;

// A small, valid PDF with a line of text on each page.
std::string makePdf(int document, int pages)
{
    std::ostringstream out;
    std::vector<long> offsets;
    // Numbers objects by the order of the calls: the offset is stored first, so the list's new
    // size is the object's number and the offset points at its "N 0 obj". The references written
    // into the bodies count on that order.
    auto object = [&](const std::string& body) {
        offsets.push_back(long(out.tellp()));
        out << offsets.size() << " 0 obj\n" << body << "\nendobj\n";
    };
    out << "%PDF-1.4\n";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    // Written before the pages exist, so their numbers are predicted: 1 to 3 are the catalog, the
    // page tree and the font, and five pages then get 4, 6, 8, 10 and 12.
    std::string kids;
    for (int p = 0; p < pages; ++p)
        kids += std::to_string(4 + 2 * p) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Two objects a turn, the page and then its content: page 0 is object 4 and points to 5.
    // Swapping or adding calls here would break the numbers in `kids`.
    for (int p = 0; p < pages; ++p) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " +
               std::to_string(5 + 2 * p) + " 0 R >>");
        const std::string text = "BT /F1 24 Tf 72 700 Td (Document " + std::to_string(document) + ", page " +
                                 std::to_string(p + 1) + ") Tj ET";
        // Length covers the text alone; the line break before endstream isn't part of the stream.
        object("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    const long xref = long(out.tellp());
    // One more than the objects, for entry 0, the head of the free list: five pages make 13
    // objects and a table of 14.
    out << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
    char line[32];
    for (long o : offsets) {
        // The format demands entries of exactly 20 bytes, which is why a space stands before the
        // line break.
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", o);
        out << line;
    }
    out << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n"
        << xref << "\n%%EOF\n";
    return out.str();
}

// What printing does with the chosen PDFs: read each whole, join them in memory.
int joinAll(int argc, char** argv)
{
    // Files start at the third argument, after --join. The result becomes the child's exit status,
    // which the parent checks: 2 for a file that can't be opened, 1 for a wrong number of pages.
    std::vector<QByteArray> documents;
    for (int i = 2; i < argc; ++i) {
        QFile file(QFile::decodeName(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) return 2;
        documents.push_back(file.readAll());
    }
    QpdfAssembler assembler;
    const auto joined = assembler.assemble(documents);
    // 100 files must give 500 pages, so a join that dropped something can't pass as a fast one.
    if (joined.pages != (argc - 2) * pagesEach) {
        std::fprintf(stderr, "joined %d pages\n", joined.pages);
        return 1;
    }
    return 0;
}

void menuBench(const fs::path& dir)
{
    const fs::path prefs = dir / "preferences.json";
    // A temporary stream again: it's closed, and the file whole, before the first readShared().
    std::ofstream(prefs)
        << R"({"tools.enabled": ["awake", "glenrow", "imageResizer", "fileLocksmith",)"
        << R"( "newFromTemplate", "print", "run"], "finder.token": ")" << std::string(64, 'a')
        << R"(", "finder.templates": ["Invoice", "Letter", "-", "Text Document",)"
        << R"( "Markdown Document", "Web Page", "Shell Script", "Empty File"], "zones.layouts": [)"
        << R"({"name": "Grid", "cells": [1, 2, 3, 4]}], "run.shortcut": "Alt+Space"})";
    // A mixed selection: every third item from 0 on is a .txt, 7 in all, and the other 13 are .jpg
    // with the last flag set.
    std::vector<FinderSelected> selection;
    for (int i = 0; i < 20; ++i)
        selection.push_back({"/home/user/Pictures/Holiday " + std::to_string(i) + (i % 3 ? ".jpg" : ".txt"),
                             false, i % 3 != 0});
    constexpr int builds = 2000;
    std::vector<double> ms;
    // Added up and printed so that the menus built are used and the compiler has no reason to drop
    // the work.
    size_t items = 0;
    for (int i = 0; i < builds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Reading the preferences and building both menus fall within one sample, so the 1 ms goal
        // is held against their sum.
        const auto shared = FinderExtension::readShared(prefs.string());
        const auto forItems = FinderMenu::forItems(shared.toolsOn, shared.token, selection);
        const auto forFolder = FinderMenu::forFolder(shared.toolsOn, shared.token, shared.templateNames);
        items += forItems.size() + forFolder.size();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The first, last and 99th percentile are picked by position, which needs the order: of 2,000
    // samples the latter is the one at index 1,980.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "right-click menu, %d builds (%zu items in all): min %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f "
        "ms (goal < 1 ms)\n",
        builds, items, ms.front(), median(ms), ms[size_t(ms.size() * 0.99)], ms.back());
}
} // namespace

int main(int argc, char** argv)
{
    // This same program is also the measured child, so this comes first: the child must not run
    // the menu bench or make files of its own.
    if (argc > 1 && std::string(argv[1]) == "--join") return joinAll(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // The full path of the running program, so the child starts whatever argv[0] held.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("kw-finder-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    menuBench(dir);

    std::vector<std::string> files;
    for (int i = 0; i < pdfCount; ++i) {
        const fs::path file = dir / ("doc" + std::to_string(i) + ".pdf");
        std::ofstream(file, std::ios::binary) << makePdf(i, pagesEach);
        files.push_back(file.string());
    }
    // Both command lines list the same files in the same order.
    std::vector<std::string> ours{self.string(), "--join"};
    ours.insert(ours.end(), files.begin(), files.end());
    std::vector<std::string> qpdf{"qpdf", "--empty", "--pages"};
    qpdf.insert(qpdf.end(), files.begin(), files.end());
    // The "--" closes qpdf's list of pages; what follows is the output, written anew each round.
    qpdf.insert(qpdf.end(), {"--", (dir / "out.pdf").string()});

    std::vector<double> ratios, cpuRatios, oursMs, qpdfMs;
    long oursRss = 0, qpdfRss = 0;
    for (int round = 0; round < rounds; ++round) {
        Measured a, b;
        // `a` is Kettlewing's and `b` qpdf's in either order. Swapping keeps one side from always
        // finding the files freshly read by the other.
        if (round % 2 == 0) {
            a = runMeasured(ours);
            b = runMeasured(qpdf);
        } else {
            b = runMeasured(qpdf);
            a = runMeasured(ours);
        }
        // One failure on either side ends the bench, as a time for unfinished work would spoil the
        // ratios.
        if (a.status != 0 || b.status != 0) {
            std::fprintf(stderr, "round %d failed: ours %d, qpdf %d\n", round, a.status, b.status);
            return 1;
        }
        oursMs.push_back(a.ms);
        qpdfMs.push_back(b.ms);
        ratios.push_back(a.ms / b.ms);
        cpuRatios.push_back(a.cpuMs / b.cpuMs);
        // Memory is the highest peak of all rounds, while times are given as medians.
        oursRss = std::max(oursRss, a.maxRssKb);
        qpdfRss = std::max(qpdfRss, b.maxRssKb);
    }
    // Sorted only now, for front() and back(). The quotients were formed within each round, so
    // sorting no longer mixes up pairs.
    std::sort(ratios.begin(), ratios.end());
    std::sort(cpuRatios.begin(), cpuRatios.end());
    std::printf(
        "join %d PDFs of %d pages, %d rounds: Kettlewing median %.1f ms (peak %ld KB), qpdf median %.1f ms "
        "(peak %ld KB)\n",
        pdfCount, pagesEach, rounds, median(oursMs), oursRss, median(qpdfMs), qpdfRss);
    std::printf("ratio Kettlewing / qpdf: min %.2f, median %.2f, max %.2f\n", ratios.front(), median(ratios),
                ratios.back());
    std::printf("CPU time ratio Kettlewing / qpdf: min %.2f, median %.2f, max %.2f\n", cpuRatios.front(),
                median(cpuRatios), cpuRatios.back());
    fs::remove_all(dir);
    return 0;
}
