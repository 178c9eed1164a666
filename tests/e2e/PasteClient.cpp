// A second application for the clipboard history's end-to-end test.
//   PasteClient copy <text> <html> [<mark>]   owns the clipboard with the text, the HTML and an
//                                             optional private mark, until it is stopped
//   PasteClient field <title>                 a text field window that prints what it holds
//                                             ("TEXT:" and the text, line feeds as \n) at each change
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextEdit>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("copy")) {
        auto* data = new QMimeData;
        data->setText(args[2]);
        data->setHtml(args[3]);
        if (args.size() >= 5) data->setData(args[4], "secret");
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        std::fputs("owned\n", stdout);
        std::fflush(stdout);
        return app.exec();
    }
    if (args.size() >= 3 && args[1] == QLatin1String("field")) {
        QTextEdit edit;
        edit.setWindowTitle(args[2]);
        edit.resize(400, 200);
        QObject::connect(&edit, &QTextEdit::textChanged, &edit, [&edit] {
            QString text = edit.toPlainText();
            text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            std::fputs(("TEXT:" + text + "\n").toUtf8().constData(), stdout);
            std::fflush(stdout);
        });
        edit.show();
        edit.activateWindow();
        return app.exec();
    }
    std::fputs("usage: PasteClient copy <text> <html> [<mark>] | field <title>\n", stderr);
    return 2;
}
