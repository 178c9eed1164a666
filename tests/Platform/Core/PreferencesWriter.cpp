// Helper of the preferences crash test: rewrites the preferences file as fast as it can
// until it is killed. Each document holds a generation number and a payload derived from it,
// so a mix of two documents is recognisable. Prints "start <generation read>" once, then each
// generation after its save returned.
#include "Platform/Linux/FileDefaults.h"
#include "tests/Platform/Core/PreferencesWriter.h"

#include <QJsonObject>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <preferences file>\n", argv[0]);
        return 2;
    }
    FileDefaults store{std::filesystem::path(argv[1])};
    qint64 generation = PreferencesWriter::generation(store).value_or(0);
    auto say = [](const std::string& line) {
        const std::string out = line + "\n";
        (void)!::write(STDOUT_FILENO, out.data(), out.size());
    };
    say("start " + std::to_string(generation));
    for (;;) {
        ++generation;
        store.setValue(PreferencesWriter::key, PreferencesWriter::document(generation));
        say(std::to_string(generation));
    }
}
