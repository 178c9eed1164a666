// Loading and saving a realistic preferences file through the file store.
#include "Platform/Linux/FileDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>

namespace {
// About what a user with most tools on carries: the enabled set, shortcuts, flags, the
// colour history, icon colours, the request token and the tools' own options.
QJsonObject realisticPreferences()
{
    QJsonObject o;
    const QStringList tools{"awake", "colorPicker", "textExtractor", "screenRuler", "glenrow", "imageResizer",
                            "fileLocksmith", "newFromTemplate", "print", "zones", "workspaces", "shortcutGuide",
                            "zoomDraw", "mouseTools", "windowMirror", "keyboard", "hostsEditor", "advancedPaste",
                            "run", "fileJournal", "shortcutCoach", "reopenWindow", "stage"};
    o.insert("tools.enabled", QJsonArray::fromStringList(tools));
    QJsonObject shortcuts;
    // Codes run from 0 for awake to 22 for stage, in list order, so no two tools share a shortcut.
    int code = 0;
    for (const QString& tool : tools) {
        shortcuts.insert(tool, QJsonObject{{"keyCode", code++}, {"modifiers", 6400}});
        // These flags are flat keys at the top level, one for each tool, whereas the shortcuts sit
        // together in one nested object.
        o.insert("shortcut.suggested." + tool, true);
    }
    o.insert("tools.shortcuts", shortcuts);
    QJsonArray history;
    // The remainders keep each channel within 0 to 255. For i = 15 the colour is 195, 179, 193.
    // Red is 13 times i and never wraps in sixteen steps, so no colour repeats.
    for (int i = 0; i < 16; ++i)
        history.append(QJsonObject{{"r", i * 13 % 256}, {"g", i * 29 % 256}, {"b", i * 47 % 256}});
    o.insert("color.history", history);
    o.insert("color.format", "hex");
    o.insert("text.keepLineBreaks", true);
    o.insert("text.readCodes", true);
    o.insert("ruler.tolerance", 24);
    o.insert("ruler.mode", "spacing");
    o.insert("awake.keepDisplayOn", false);
    o.insert("awake.shortcutMinutes", 60);
    o.insert("awake.quietSeconds", 120);
    o.insert("awake.plan", QJsonObject{{"until", QJsonObject{{"_0", 787654321.5}}}});
    o.insert("menu.groupOrder", QJsonArray{"Everyday", "Screen", "System", "Presenting", "Windows", "Finder", "Launcher"});
    QJsonObject sections;
    for (const char* s : {"Everyday", "Screen", "Finder", "Windows", "Presenting", "System", "Launcher"})
        sections.insert(s, "#D9992B");
    o.insert("icons.style", QJsonObject{{"mode", "sections"}, {"single", "#D9992B"}, {"sections", sections}});
    // Filler of a fixed 64 characters, so the token takes the same room in the file on each run.
    o.insert("finder.token", QString(64, u'a'));
    QJsonArray templates;
    for (int i = 0; i < 20; ++i)
        templates.append(QStringLiteral("Template %1.txt").arg(i));
    o.insert("finder.templateNames", templates);
    o.insert("run.fileLimit", 200);
    QJsonArray recent;
    for (int i = 0; i < 50; ++i)
        recent.append(QStringLiteral("/home/user/Documents/Project %1/notes.md").arg(i));
    o.insert("run.recent", recent);
    o.insert("welcomeDone", true);
    return o;
}

// A preferences file in a temporary directory of its own. The directory is removed with the Store,
// so the Store has to outlive the use of its file.
struct Store {
    QTemporaryDir dir;
    std::filesystem::path file;
    Store()
    {
        file = std::filesystem::path(dir.path().toStdString()) / "preferences.json";
        const QByteArray bytes = QJsonDocument(realisticPreferences()).toJson(QJsonDocument::Compact);
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before a FileDefaults opens it.
        std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
    }
};

void loadPreferences(benchmark::State& state)
{
    Store store;
    for (auto _ : state) {
        // Built anew in each pass, so that opening the store is part of the measured time and
        // nothing is carried over from the pass before.
        FileDefaults prefs(store.file);
        benchmark::DoNotOptimize(prefs.value("tools.enabled"));
    }
    // The size is read after the loop, outside the timing, and reported beside it.
    state.counters["bytes"] = double(std::filesystem::file_size(store.file));
}
BENCHMARK(loadPreferences);

// One change rewrites the whole file atomically (write, fsync, rename).
void savePreferences(benchmark::State& state)
{
    Store store;
    // Opened once before the loop, so only the saves are timed.
    FileDefaults prefs(store.file);
    // The file starts with this setting false and the first pass writes true. Flipping it each
    // time means every call brings a real change, never a value already stored.
    bool on = false;
    for (auto _ : state)
        prefs.setValue("awake.keepDisplayOn", on = !on);
}
// Waiting for the disk uses no processor time, so the wall clock is what counts here.
BENCHMARK(savePreferences)->UseRealTime();
} // namespace
