// A plain Qt window of another process for the X tests: white, with big black lines of text the
// test chose, so that a still of it can be read back, and a title of its own.
//   KettlewingTextWindow <title> <x> <y> <width> <height> <line>...
// Prints "shown <window id>" once the window has been drawn, then runs until stopped.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {
// Says it is shown after its first painting has gone to the server.
class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (m_said) return;
        m_said = true;
        QTimer::singleShot(50, this, [this] {
            std::printf("shown %llu\n", static_cast<unsigned long long>(winId()));
            std::fflush(stdout);
        });
    }

private:
    bool m_said = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fputs("usage: KettlewingTextWindow <title> <x> <y> <width> <height> <line>...\n", stderr);
        return 2;
    }
    Window window;
    window.setWindowTitle(args[1]);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    QFont font = window.font();
    font.setPixelSize(36);
    for (const QString& line : args.mid(6)) {
        auto* label = new QLabel(line, &window);
        label->setFont(font);
        layout->addWidget(label);
    }
    layout->addStretch();
    window.setGeometry(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    window.show();
    return app.exec();
}
