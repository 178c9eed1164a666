// A writer process rewriting the preferences is killed at random moments: what it leaves must
// be the last document it saved or the one it was saving, whole, and the next start reads it.
#include "Platform/Fake/FakeSystemLog.h"
#include "Platform/Linux/FileDefaults.h"
#include "Platform/Platform.h"
#include "tests/Platform/Core/PreferencesWriter.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A running writer and the lines it printed.
class Writer {
public:
    explicit Writer(const fs::path& file)
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string exe = TestEnvironment::besideThisBinary("PreferencesWriter");
        const std::string arg = file.string();
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(arg.c_str()), nullptr};
        if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~Writer()
    {
        kill();
        if (m_out >= 0) ::close(m_out);
    }
    bool started() const { return m_pid > 0; }

    // The next line, or nothing once the writer is gone or silent for long.
    std::optional<std::string> line()
    {
        for (;;) {
            if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string l = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return l;
            }
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            m_buffer.append(chunk, size_t(n));
        }
    }

    void kill()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(FileDefaultsCrash, shouldLeaveTheOldOrTheNewWholeDocumentWhenKilledWhileWriting)
{
    auto log = std::make_shared<FakeSystemLog>();
    Platform::install<SystemLog>(log);
    const fs::path dir = fs::path(TestEnvironment::freshFolder("crash")) / "Kettlewing";
    const fs::path file = dir / "preferences.json";
    std::mt19937 random(TestEnvironment::seed());

    {
        FileDefaults first(file);
        first.setTextList(PreferencesWriter::steadyKey, PreferencesWriter::steadyValue());
        first.setValue(PreferencesWriter::key, PreferencesWriter::document(0));
    }
    qint64 saved = 0;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Writer writer(file);
        ASSERT_TRUE(writer.started());
        const auto start = writer.line();
        ASSERT_TRUE(start) << "the writer didn't start";
        // The writer starts from what the last one left.
        EXPECT_EQ(*start, "start " + std::to_string(saved));
        // Kill it after a random number of saves, at a random moment of the next one.
        const int saves = std::uniform_int_distribution<int>(0, 3)(random);
        for (int i = 0; i < saves; ++i) {
            const auto l = writer.line();
            ASSERT_TRUE(l);
            saved = std::stoll(*l);
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
        writer.kill();
        while (const auto l = writer.line())
            saved = std::stoll(*l);

        const std::string bytes = readAll(file);
        ASSERT_FALSE(bytes.empty());
        QJsonParseError err{};
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &err);
        ASSERT_EQ(err.error, QJsonParseError::NoError) << "a torn file: " << bytes.substr(0, 200);

        FileDefaults store(file);
        EXPECT_TRUE(store.damagedCopy().empty());
        const auto generation = PreferencesWriter::generation(store);
        ASSERT_TRUE(generation) << "a mix of two documents";
        // The last save that returned, or the one under way when the writer died.
        EXPECT_TRUE(*generation == saved || *generation == saved + 1) << *generation << " after " << saved;
        EXPECT_EQ(store.textList(PreferencesWriter::steadyKey), PreferencesWriter::steadyValue());
        saved = *generation;
    }
    EXPECT_GT(saved, 0) << "no round got as far as a save";
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().filename().string().find(".damaged-"), std::string::npos) << e.path();
    }
    EXPECT_FALSE(log->contains("damaged"));
    Platform::reset();
}
