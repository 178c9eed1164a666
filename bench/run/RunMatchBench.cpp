// The launcher's keystroke ranking against `fzf --filter`, and its fallback file search against
// `plocate -i -b` alone, on the same seeded input in one run, interleaved.
//   bin/run-match-bench [rounds]
// Ranking: 50,000 plausible paths (ranked by their last component) and 5,000 app names, each
// name scored with the launcher's match rule, stable-sorted and cut to 8 rows.
#include "KettlewingKit/Run/RunMatch.h"
#include "Platform/Linux/LocateFileSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {
QStringList plausibleNames(std::mt19937& rng)
{
    const char* words[] = {"report", "invoice", "notes",    "draft",   "final",   "photo",
                           "scan",   "budget",  "terminal", "meeting", "summary", "project",
                           "config", "backup",  "letter",   "slides",  "data",    "sketch",
                           "music",  "video",   "recipe",   "travel",  "tax",     "contract",
                           "resume", "ffmpeg",  "settings", "sample",  "test",    "plan"};
    const char* exts[] = {"pdf", "txt", "odt", "png", "jpg", "md", "csv", "mp3", "mkv", "docx", "cpp", "h"};
    const char* folders[] = {"Documents", "Downloads", "Pictures", "Music",
                             "Videos",    "src",       "Desktop",  "work"};
    auto pick = [&](auto& array) {
        return array[std::uniform_int_distribution<size_t>(0, std::size(array) - 1)(rng)];
    };
    QStringList out;
    for (int i = 0; i < 50000; ++i) {
        QString path = QStringLiteral("/home/user/") + QString::fromLatin1(pick(folders));
        const int depth = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int d = 0; d < depth; ++d)
            path += u'/' + QString::fromLatin1(pick(words)) + QString::number(d);
        path += u'/' + QString::fromLatin1(pick(words)) + u'-' + QString::fromLatin1(pick(words)) + u'-' +
                QString::number(i) + u'.' + QString::fromLatin1(pick(exts));
        out.append(path);
    }
    for (int i = 0; i < 5000; ++i)
        out.append(QString::fromLatin1(pick(words))
                       .replace(0, 1, QString::fromLatin1(pick(words)).left(1).toUpper()) +
                   u' ' + QString::fromLatin1(pick(words)) + u' ' + QString::number(i));
    return out;
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// One keystroke: score every name, stable sort, keep 8.
QStringList rank(const QString& query, const QStringList& names, const std::vector<QString>& keys)
{
    std::vector<std::pair<int, int>> scored;
    for (int i = 0; i < names.size(); ++i)
        if (const auto s = RunMatch::score(query, keys[size_t(i)])) scored.emplace_back(*s, i);
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (size_t i = 0; i < scored.size() && i < 8; ++i)
        out.append(names[scored[i].second]);
    return out;
}

double seconds(QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

void report(const char* what, std::vector<double> ratios, std::vector<double> ours)
{
    std::sort(ratios.begin(), ratios.end());
    std::sort(ours.begin(), ours.end());
    std::printf("%-28s ratio min %.3f median %.3f max %.3f   ours median %.2f ms\n", what, ratios.front(),
                ratios[ratios.size() / 2], ratios.back(), ours[ours.size() / 2] * 1000);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::mt19937 rng(20261216);
    const QStringList names = plausibleNames(rng);
    std::vector<QString> keys;
    for (const QString& n : names)
        keys.push_back(lastComponent(n));
    QTemporaryDir dir;
    const QString list = dir.path() + QStringLiteral("/names.txt");
    {
        QFile f(list);
        f.open(QIODevice::WriteOnly);
        for (const QString& k : keys)
            f.write(k.toUtf8() + '\n');
    }
    const QString fzf = QStandardPaths::findExecutable(QStringLiteral("fzf"));
    if (fzf.isEmpty()) {
        std::fprintf(stderr, "fzf is missing (scripts/packages.txt installs it)\n");
        return 1;
    }
    std::printf("ranking %lld names per keystroke, %d rounds\n", qlonglong(names.size()), rounds);
    for (const char* q : {"s", "ff", "pdf", "term", "report"}) {
        std::vector<double> ratios, ours;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            const QStringList rows = rank(QString::fromLatin1(q), names, keys);
            const double mine = seconds(t);
            QProcess p;
            p.setStandardInputFile(list);
            t.restart();
            p.start(fzf, {QStringLiteral("--filter"), QString::fromLatin1(q)});
            p.waitForFinished(-1);
            const double theirs = seconds(t);
            ratios.push_back(mine / theirs);
            ours.push_back(mine);
            if (rows.isEmpty()) std::fprintf(stderr, "no rows for %s\n", q);
        }
        report((std::string("rank '") + q + "' vs fzf").c_str(), ratios, ours);
    }

    // The fallback file search on an index of a tree of the same names.
    const QString updatedb = QStandardPaths::findExecutable(QStringLiteral("updatedb"));
    const QString plocate = QStandardPaths::findExecutable(QStringLiteral("plocate"));
    if (updatedb.isEmpty() || plocate.isEmpty()) return 0;
    const QString tree = dir.path() + QStringLiteral("/home");
    for (int i = 0; i < 20000; ++i) {
        const QString path = tree + names[i].mid(QStringLiteral("/home/user").size());
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        QFile(path).open(QIODevice::WriteOnly);
    }
    const QString db = dir.path() + QStringLiteral("/index.db");
    QProcess build;
    build.start(updatedb,
                {QStringLiteral("-o"), db, QStringLiteral("-U"), tree, QStringLiteral("-l"),
                 QStringLiteral("no"), QStringLiteral("--prunepaths"), QString(),
                 QStringLiteral("--prunenames"), QString(), QStringLiteral("--prunefs"), QString()});
    build.waitForFinished(-1);
    LocateFileSearch search(db, {tree});
    for (const char* q : {"re", "pdf", "term", "report"}) {
        std::vector<double> ratios, ours;
        for (int r = 0; r < rounds; ++r) {
            std::atomic<bool> cancel = false;
            QElapsedTimer t;
            t.start();
            const auto found = search.search(QString::fromLatin1(q), 48, 2.0, cancel);
            const double mine = seconds(t);
            QProcess p;
            t.restart();
            p.start(plocate,
                    {QStringLiteral("-i"), QStringLiteral("-b"), QStringLiteral("-l"), QStringLiteral("48"),
                     QStringLiteral("-d"), db, QStringLiteral("--"), QString::fromLatin1(q)});
            p.waitForFinished(-1);
            const double theirs = seconds(t);
            ratios.push_back(mine / theirs);
            ours.push_back(mine);
            if (found.paths.isEmpty()) std::fprintf(stderr, "no files for %s\n", q);
        }
        report((std::string("files '") + q + "' vs plocate").c_str(), ratios, ours);
    }
    return 0;
}
