#include "Platform/Linux/CanberraSound.h"

#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <canberra.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(CanberraSound, theEndOfBreakSoundIsInTheInstalledTheme)
{
    EXPECT_TRUE(QFile::exists(QStringLiteral("/usr/share/sounds/freedesktop/stereo/complete.oga")))
        << "sound-theme-freedesktop is not installed";
}

// A sound server of the test's own: PulseAudio playing into a sink that goes nowhere, on a
// socket in the test's folder, so the answers are the same on every machine and nothing is
// heard. libcanberra in this process is pointed at it through its PulseAudio driver (or,
// unstarted, at a socket where nothing listens), never at the desktop's server or a device.
class PrivateSoundServer {
public:
    PrivateSoundServer() : m_socket(TestEnvironment::freshFolder("pulse") + "/native")
    {
        ::setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
        ::setenv("CANBERRA_DRIVER", "pulse", 1);
    }
    ~PrivateSoundServer()
    {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) {
            m_server.kill();
            m_server.waitForFinished(3000);
        }
    }

    bool start()
    {
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                        QStringLiteral("module-null-sink"), QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") +
                            QString::fromStdString(m_socket)});
        if (!m_server.waitForStarted(5000)) return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_server.state() == QProcess::Running) {
            QLocalSocket probe;
            probe.connectToServer(QString::fromStdString(m_socket));
            if (probe.waitForConnected(100)) return true;
            QThread::msleep(20);
        }
        return false;
    }
    QByteArray output() { return m_server.readAll(); }

private:
    std::string m_socket;
    QProcess m_server;
};

// libcanberra's own answer to a request for `name`, asked of a context of its own.
int answerOf(ca_context* reference, const char* name)
{
    return ca_context_play(reference, 0, CA_PROP_EVENT_ID, name, nullptr);
}

// Without a sound server every request comes back at once without failing the caller, and
// libcanberra says why as it would to anyone here.
TEST(CanberraSound, playingWithoutASoundServerIsQuietAndHarmless)
{
    const PrivateSoundServer unstarted;
    ca_context* reference = nullptr;
    ASSERT_EQ(ca_context_create(&reference), CA_SUCCESS);
    CanberraSound sound;
    for (const char* name : {"complete", "no-such-sound-in-any-theme", "", "complete"}) {
        sound.play(QString::fromUtf8(name));
        EXPECT_EQ(sound.lastResult(), answerOf(reference, name)) << '"' << name << '"';
        EXPECT_NE(sound.lastResult(), CA_SUCCESS) << '"' << name << "\" played with nothing to play it";
    }
    ca_context_destroy(reference);
}

// With one, a sound of the theme plays, and every later request still reaches libcanberra,
// whatever the one before it answered.
TEST(CanberraSound, withASoundServerEachRequestIsLibcanberrasToAnswer)
{
    PrivateSoundServer server;
    if (!server.start()) KW_UNAVAILABLE() << "PulseAudio didn't start: " << server.output().toStdString();
    CanberraSound sound;
    const std::pair<const char*, int> requests[] = {{"complete", CA_SUCCESS},
                                                    {"no-such-sound-in-any-theme", CA_ERROR_NOTFOUND},
                                                    {"", CA_ERROR_INVALID},
                                                    {"complete", CA_SUCCESS}};
    for (const auto& [name, answer] : requests) {
        sound.play(QString::fromUtf8(name));
        EXPECT_EQ(sound.lastResult(), answer) << '"' << name << '"';
    }
}

} // namespace
