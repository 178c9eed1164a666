// A small Qt app whose menus the window tools read over the accessibility bus. Its File menu's
// "Reopen Closed Window" reopens its last closed window; every action it takes is printed on
// stdout, one line each, and so is the first reading of that item by a screen reader's client
// ("reopen item read"). "--big" adds 20 menus of 40 items for the benches.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTextStream>

namespace {

void say(const QString& line)
{
    QTextStream out(stdout);
    out << line << Qt::endl;
}

class FixtureWindow : public QMainWindow {
public:
    explicit FixtureWindow(int number, bool big)
    {
        setWindowTitle(QStringLiteral("Fixture %1").arg(number));
        resize(400, 300);
        setAttribute(Qt::WA_DeleteOnClose);
        QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
        QAction* save = file->addAction(QStringLiteral("Save"));
        save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
        connect(save, &QAction::triggered, [] { say(QStringLiteral("saved")); });
        QAction* reopen = file->addAction(QStringLiteral("Reopen Closed Window"));
        reopen->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+T")));
        connect(reopen, &QAction::triggered, [big] {
            auto* w = new FixtureWindow(++s_windows, big);
            w->show();
            say(QStringLiteral("reopened"));
        });
        QMenu* exportMenu = file->addMenu(QStringLiteral("Export"));
        exportMenu->addAction(QStringLiteral("As PDF"))
            ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+P")));
        QAction* quit = file->addAction(QStringLiteral("Quit"));
        connect(quit, &QAction::triggered, [] { say(QStringLiteral("quit pressed")); });
        QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
        edit->addAction(QStringLiteral("Find Next"))->setShortcut(QKeySequence(QStringLiteral("F3")));
        edit->addAction(QStringLiteral("Start"))->setShortcut(QKeySequence(QStringLiteral("Alt+Home")));
        edit->addAction(QStringLiteral("Keyless"));
        if (big)
            for (int m = 0; m < 20; ++m) {
                QMenu* menu = menuBar()->addMenu(QStringLiteral("Menu %1").arg(m));
                for (int i = 0; i < 40; ++i)
                    menu->addAction(QStringLiteral("Item %1.%2").arg(m).arg(i))
                        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Shift+F%1").arg(i % 12 + 1)));
            }
    }

    static int s_windows;
};

int FixtureWindow::s_windows = 1;

// Asked for an item's accessible interface the first time a client reads it; Qt then makes its
// own.
QAccessibleInterface* noticeReads(const QString& key, QObject* object)
{
    const auto* action = qobject_cast<QAction*>(object);
    if (key == QLatin1String("QAction") && action && action->text() == QLatin1String("Reopen Closed Window"))
        say(QStringLiteral("reopen item read"));
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QAccessible::installFactory(noticeReads);
    app.setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Kettlewing Fixture"));
    const bool big = app.arguments().contains(QStringLiteral("--big"));
    // "--windows N" opens N windows at start.
    const qsizetype at = app.arguments().indexOf(QStringLiteral("--windows"));
    const int windows =
        at > 0 && at + 1 < app.arguments().size() ? std::max(1, app.arguments()[at + 1].toInt()) : 1;
    // "--activate": the first window takes the focus, as a window manager would give it.
    const bool activate = app.arguments().contains(QStringLiteral("--activate"));
    for (int i = 0; i < windows; ++i) {
        auto* w = new FixtureWindow(i == 0 ? 1 : ++FixtureWindow::s_windows, big);
        w->show();
        if (activate && i == 0) w->activateWindow();
    }
    say(QStringLiteral("ready"));
    return app.exec();
}
