// A desktop's portal backend for screenshots, written from the published
// org.freedesktop.impl.portal.Screenshot (version 2) and org.freedesktop.impl.portal.Access
// interfaces, behind the real xdg-desktop-portal: it saves each still in the user's Pictures
// folder as GNOME Shell saves one, and grants the access question, noting it.
//     KettlewingFakeScreenshotPortal <bus name> <log file> <width> <height> <rrggbb>
// Each call appends a line to the log: "access <title>" or "screenshot <file>".
#include <QColor>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <QVariantMap>

namespace {
// Set once in main, before the objects are exported, so note has its path by the time the first
// call can arrive.
QString g_log;

void note(const QString& line)
{
    // Opened and closed again for each line, and called before the reply is sent, so whoever gets
    // the reply can already read the line. A log that can't be opened is passed over and the call
    // still answered.
    QFile log(g_log);
    if (log.open(QIODevice::Append)) log.write((line + QLatin1Char('\n')).toUtf8());
}

// Answers on behalf of the parent object it is attached to. The slot returns nothing to QtDBus and
// sends its own reply instead, as the response code depends on whether the file could be saved.
class ScreenshotAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    ScreenshotAdaptor(QObject* parent, QSize size, QColor color)
        : QDBusAbstractAdaptor(parent), m_size(size), m_color(color)
    {
    }
    uint version() const { return 2; }

public slots:
    // The trailing QDBusMessage is no argument of the D-Bus method: QtDBus fills it with the call
    // itself, and it has to stay the last input parameter for that.
    void Screenshot(const QDBusObjectPath&, const QString&, const QString&, const QVariantMap& options,
                    const QDBusMessage& message)
    {
        const QString folder = QDir::homePath() + QStringLiteral("/Pictures");
        QDir().mkpath(folder);
        // The name is fixed, so each still replaces the one before it.
        const QString file = folder + QStringLiteral("/Screenshot.png");
        QImage image(m_size, QImage::Format_RGB32);
        image.fill(m_color);
        // Fails for a folder that can't be written, and also for an empty size: a width of "abc"
        // becomes 0 in main, the image is null, and the answer is 2.
        const bool saved = image.save(file, "PNG");
        note(QStringLiteral("screenshot %1 interactive=%2")
                 .arg(file, options.value(QStringLiteral("interactive")).toBool() ? QStringLiteral("true")
                                                                                  : QStringLiteral("false")));
        // Keeps QtDBus from sending an empty reply of its own when the slot returns; the one reply
        // is sent below. The uri goes along even when saving failed, so the code is what tells the
        // two apart.
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(message.createReply(
            {uint(saved ? 0 : 2),
             QVariantMap{{QStringLiteral("uri"), QUrl::fromLocalFile(file).toString()}}}));
    }

private:
    QSize m_size;
    QColor m_color;
};

class AccessAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Access")
public:
    explicit AccessAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}

public slots:
    void AccessDialog(const QDBusObjectPath&, const QString&, const QString&, const QString& title,
                      const QString&, const QString&, const QVariantMap&, const QDBusMessage& message)
    {
        note(QStringLiteral("access ") + title);
        message.setDelayedReply(true);
        // Response 0 grants what was asked, with no further results.
        QDBusConnection::sessionBus().send(message.createReply({uint(0), QVariantMap{}}));
    }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) return 2;
    g_log = args[2];
    QObject portal;
    // Both adaptors belong to the portal object and are deleted with it. The colour comes without
    // its hash sign: "ff8800" is read as "#ff8800".
    new ScreenshotAdaptor(&portal, QSize(args[3].toInt(), args[4].toInt()),
                          QColor(QLatin1Char('#') + args[5]));
    new AccessAdaptor(&portal);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is exported before the name is taken, so a caller woken by the name finds it
    // there.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAdaptors) ||
        !bus.registerService(args[1]))
        return 1;
    return app.exec();
}

#include "FakeScreenshotPortal.moc"
