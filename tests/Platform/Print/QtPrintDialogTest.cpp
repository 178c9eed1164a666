// Qt's print dialog, from the document engine beside the tests as it is beside the program,
// over a print server of the test's own (PrivateCupsd.h): what is set in the dialog comes back.
#include "Platform/Linux/LazyDocuments.h"
#include "tests/Platform/Print/PrivateCupsd.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Drives a modal print dialog from inside its own event loop and checks what comes back. A test
// first hands whenShown the steps to take, then calls ask, which blocks; the timer fires while ask
// is blocked, runs the steps and closes the dialog, and ask returns the answer to compare. The
// steps must end in accept or reject, or ask would not return. The server from the base fixture is
// shared by the suite, so a change to its queue outlasts the test that made it.
class QtPrintDialogTest : public WithPrivateCupsd<QtPrintDialogTest> {
protected:
    // Runs `use` on the dialog once it is shown (it is modal: `ask` returns when it is closed).
    void whenShown(std::function<void(QDialog*)> use)
    {
        // Made on the heap because whenShown returns before the timer fires. The lambda copies
        // `use` for the same reason, but what the steps capture by reference must live until ask
        // returns.
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, use] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            // Stopped before the steps run: they may open a dialog with an event loop of its own,
            // where a running timer would fire again and repeat them. deleteLater, since the timer
            // is still emitting its signal.
            poll->stop();
            poll->deleteLater();
            use(dialog);
        });
        poll->start();
    }
};

// Looks a widget up by the object name Qt gave it. A missing one is recorded as a failure and
// comes back null rather than ending the steps, so callers test the pointer and still get to close
// the dialog.
template <class T> T* child(QDialog* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}
} // namespace

TEST_F(QtPrintDialogTest, shouldGiveBackThePrinterCopiesAndPagesChosenOverItsWindow)
{
    LazyPrintDialog printDialog;
    QWidget window;
    QWidget* parentSeen = nullptr;
    QString printerShown;
    whenShown([&](QDialog* dialog) {
        parentSeen = dialog->parentWidget();
        if (auto* printers = child<QComboBox>(dialog, "printers")) printerShown = printers->currentText();
        if (auto* copies = child<QSpinBox>(dialog, "copies")) copies->setValue(3);
        if (auto* range = child<QRadioButton>(dialog, "printRange")) range->setChecked(true);
        if (auto* from = child<QSpinBox>(dialog, "from")) from->setValue(2);
        if (auto* to = child<QSpinBox>(dialog, "to")) to->setValue(4);
        dialog->accept();
    });
    const PrintDialog::Answer answer = printDialog.ask(QStringLiteral("kwpdf"), &window);
    EXPECT_EQ(parentSeen, &window);
    EXPECT_EQ(printerShown, QStringLiteral("kwpdf"));
    ASSERT_EQ(answer.outcome, PrintDialog::Outcome::Chosen) << answer.why.toStdString();
    EXPECT_EQ(answer.settings.printer, QStringLiteral("kwpdf"));
    EXPECT_EQ(answer.settings.copies, 3);
    EXPECT_EQ(answer.settings.firstPage, 2);
    EXPECT_EQ(answer.settings.lastPage, 4);

    // Every page, one copy, the default printer when none is named.
    whenShown([](QDialog* dialog) { dialog->accept(); });
    // The same printDialog is asked again, so this also shows that the 3 copies and pages 2 to 4
    // of the first answer don't carry over.
    const PrintDialog::Answer plain = printDialog.ask({}, nullptr);
    ASSERT_EQ(plain.outcome, PrintDialog::Outcome::Chosen);
    EXPECT_EQ(plain.settings.printer, QStringLiteral("kwpdf"));
    EXPECT_EQ(plain.settings.copies, 1);
    EXPECT_EQ(plain.settings.firstPage, 0);
    EXPECT_EQ(plain.settings.orientation, QPageLayout::Portrait);

    // The paper and its orientation, set in the printer's properties.
    whenShown([](QDialog* dialog) {
        auto* properties = child<QPushButton>(dialog, "properties");
        // Closes the dialog even without the button; the Chosen check below then fails instead of
        // the test hanging.
        if (!properties) return dialog->reject();
        // The printer's properties are a modal dialog of their own, over this one.
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, dialog] {
            auto* page = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Until the properties open, the active modal widget is still the print dialog itself,
            // which must not be taken for them.
            if (!page || page == dialog || !page->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            if (auto* sizes = child<QComboBox>(page, "pageSizeCombo"))
                for (int i = 0; i < sizes->count(); ++i)
                    if (sizes->itemText(i).startsWith(QStringLiteral("A5"))) sizes->setCurrentIndex(i);
            // click() also emits clicked(), which setChecked() would not.
            if (auto* landscape = child<QRadioButton>(page, "landscape")) landscape->click();
            page->accept();
        });
        // Started before the click, which holds this code until the properties are closed; the
        // accept after it then takes the paper just set.
        poll->start();
        properties->click();
        dialog->accept();
    });
    const PrintDialog::Answer turned = printDialog.ask(QStringLiteral("kwpdf"), nullptr);
    ASSERT_EQ(turned.outcome, PrintDialog::Outcome::Chosen);
    ASSERT_TRUE(turned.settings.paper);
    EXPECT_EQ(turned.settings.paper->id(), QPageSize::A5);
    EXPECT_EQ(turned.settings.orientation, QPageLayout::Landscape);

    // A changed value must not turn a rejected dialog into a choice.
    whenShown([](QDialog* dialog) {
        if (auto* copies = child<QSpinBox>(dialog, "copies")) copies->setValue(5);
        dialog->reject();
    });
    EXPECT_EQ(printDialog.ask(QStringLiteral("kwpdf"), nullptr).outcome, PrintDialog::Outcome::Cancelled);
}

TEST_F(QtPrintDialogTest, shouldGiveBackTheFileWhenPrintingToAFileWasChosen)
{
    LazyPrintDialog printDialog;
    const QString file = QString::fromStdString(TestEnvironment::freshFolder("to-file")) + "/out.pdf";
    QString offered;
    whenShown([&](QDialog* dialog) {
        if (auto* printers = child<QComboBox>(dialog, "printers")) {
            // Qt lists it after the printers, under a name of its own.
            for (int i = 0; i < printers->count(); ++i)
                if (printers->itemText(i).contains(QStringLiteral("File"))) {
                    offered = printers->itemText(i);
                    printers->setCurrentIndex(i);
                }
        }
        if (auto* name = child<QLineEdit>(dialog, "filename")) name->setText(file);
        dialog->accept();
    });
    const PrintDialog::Answer answer = printDialog.ask(QStringLiteral("kwpdf"), nullptr);
    // Empty when no entry's text held "File"; the checks below would then be about an ordinary
    // print.
    ASSERT_FALSE(offered.isEmpty());
    ASSERT_EQ(answer.outcome, PrintDialog::Outcome::Chosen) << answer.why.toStdString();
    EXPECT_EQ(answer.settings.outputFile, file);
    // A job for a file names no printer, though kwpdf was asked for.
    EXPECT_TRUE(answer.settings.printer.isEmpty());

    // The file chosen before must not stick to the next ask.
    whenShown([](QDialog* dialog) { dialog->accept(); });
    EXPECT_TRUE(printDialog.ask(QStringLiteral("kwpdf"), nullptr).settings.outputFile.isEmpty());
}

TEST_F(QtPrintDialogTest, shouldNameTheDefaultPrintersPaper)
{
    LazyPrintDialog printDialog;
    const auto a4 = printDialog.defaultPageSize();
    ASSERT_TRUE(a4.has_value());
    EXPECT_EQ(a4->id(), QPageSize::A4);

    // lpadmin finds the test's server through CUPS_SERVER, which start() put in the environment.
    // The second answer comes from the same printDialog, so a size remembered from the first call
    // would still say A4 and fail.
    QProcess lpadmin;
    lpadmin.start(QStringLiteral("/usr/sbin/lpadmin"),
                  {QStringLiteral("-p"), QStringLiteral("kwpdf"), QStringLiteral("-o"),
                   QStringLiteral("PageSize=Letter")});
    ASSERT_TRUE(lpadmin.waitForFinished(10000) && lpadmin.exitCode() == 0) << cupsd.log().toStdString();
    const auto letter = printDialog.defaultPageSize();
    ASSERT_TRUE(letter.has_value());
    EXPECT_EQ(letter->id(), QPageSize::Letter);
}
