// The walk's own judgement, on small windows made to hold one fault each, or a layout that looks
// like one and is not: what it reports, and what it must leave alone.
#include "tests/e2e/LayoutWalk.h"

#include "Kettlewing/Look/Text.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs a table of small windows through the layout walk and checks the walk's verdict on each. A
// case's function builds its widgets inside an empty window and returns the verdict it expects.
// The test then shows the window, lets pending events settle, and runs the case's chosen check on
// it. A case passes when the check lists something exactly where a fault was expected, so faults
// and harmless look-alikes go through the same path.
struct Case {
    const char* what;
    // Fills the window (laid out as the case says) and returns whether the walk must report it.
    std::function<bool(QWidget&)> make;
    // Entries that leave this out get the general check; those about scrolling or default buttons
    // name their own.
    QStringList (*check)(const QWidget*) = &LayoutWalk::faults;
};

const QString longText = QStringLiteral("A text far longer than the little room this window has for it");

const Case cases[] = {
    {"a label narrower than its text",
     [](QWidget& w) {
         auto* l = new QLabel(longText, &w);
         l->setGeometry(0, 0, 80, 20);
         return true;
     }},
    {"a label shortened with an ellipsis and whole in its tooltip",
     [](QWidget& w) {
         auto* l = Look::oneLine(longText, {}, &w);
         l->setGeometry(0, 0, 80, 20);
         // Only with the full text here does the shortened label count as harmless.
         l->setToolTip(longText);
         return false;
     }},
    {"a wrapped label shorter than its lines",
     [](QWidget& w) {
         auto* l = new QLabel(longText, &w);
         l->setWordWrap(true);
         // One line's height, while at 120 wide the text wraps onto several.
         l->setGeometry(0, 0, 120, l->fontMetrics().height());
         return true;
     }},
    {"a picture larger than its label, drawn at twice the pixels",
     [](QWidget& w) {
         QPixmap picture(64, 64);
         picture.fill(Qt::darkCyan);
         picture.setDevicePixelRatio(2);
         auto* l = new QLabel(&w);
         l->setPixmap(picture);
         // 64 pixels at ratio 2 take 32 units, so a width of 22 cuts off 10 while the height just
         // fits.
         l->setGeometry(0, 0, 22, 32);
         return true;
     }},
    {"a picture of twice the pixels its label holds at its size",
     [](QWidget& w) {
         QPixmap picture(64, 64);
         picture.fill(Qt::darkCyan);
         picture.setDevicePixelRatio(2);
         auto* l = new QLabel(&w);
         l->setPixmap(picture);
         // 64 / 2 = 32 fits exactly; comparing raw pixels with the label's size would report a
         // fault here.
         l->setGeometry(0, 0, 32, 32);
         return false;
     }},
    {"a push button narrower than its text",
     [](QWidget& w) {
         (new QPushButton(longText, &w))->setGeometry(0, 0, 80, 30);
         return true;
     }},
    {"two siblings over each other",
     [](QWidget& w) {
         (new QPushButton(QStringLiteral("One"), &w))->setGeometry(0, 0, 100, 30);
         (new QPushButton(QStringLiteral("Two"), &w))->setGeometry(60, 0, 100, 30);
         // The first spans x 0 to 99 and the second starts at 60, so they share 40 columns.
         return true;
     }},
    {"the pages of a stack",
     [](QWidget& w) {
         auto* stack = new QStackedWidget(&w);
         stack->setGeometry(0, 0, 200, 100);
         // The stack becomes the parent of its pages and gives them the same area, showing one at
         // a time.
         stack->addWidget(new QLabel(QStringLiteral("One")));
         stack->addWidget(new QLabel(QStringLiteral("Two")));
         return false;
     }},
    {"a part past the edge of its holder",
     [](QWidget& w) {
         auto* holder = new QWidget(&w);
         // The button inside starts at 60 and is 80 wide, so it ends at 140, 40 past this width;
         // its height fits.
         holder->setGeometry(0, 0, 100, 40);
         (new QPushButton(QStringLiteral("Out"), holder))->setGeometry(60, 0, 80, 30);
         return true;
     }},
    {"a divider with no width",
     [](QWidget& w) {
         auto* line = new QFrame(&w);
         line->setFrameShape(QFrame::HLine);
         line->setGeometry(10, 10, 0, 3);
         return true;
     }},
    {"an empty holder with no height",
     [](QWidget& w) {
         (new QWidget(&w))->setGeometry(10, 10, 100, 0);
         return false;
     }},
    {"content wider than its scroll area's view",
     [](QWidget& w) {
         auto* area = new QScrollArea(&w);
         area->setGeometry(0, 0, 200, 100);
         auto* content = new QWidget;
         // The minimum keeps the content at 400 against an area 200 wide, so it can't be seen
         // whole without scrolling sideways.
         content->setMinimumSize(400, 50);
         area->setWidget(content);
         return true;
     },
     &LayoutWalk::sideways},
    {"a default button scrolled out of view",
     [](QWidget& w) {
         auto* area = new QScrollArea(&w);
         area->setGeometry(0, 0, 200, 100);
         area->setWidgetResizable(true);
         auto* content = new QWidget;
         auto* column = new QVBoxLayout(content);
         // The gap alone is three times the area's height of 100, so the button below it starts
         // out of view. Resizing with the area can't squeeze out this fixed spacing.
         column->addSpacing(300);
         auto* ok = new QPushButton(QStringLiteral("OK"));
         ok->setDefault(true);
         column->addWidget(ok);
         area->setWidget(content);
         return true;
     },
     &LayoutWalk::buttonsOutOfView},
    {"a default button in view",
     [](QWidget& w) {
         auto* ok = new QPushButton(QStringLiteral("OK"), &w);
         ok->setDefault(true);
         ok->setGeometry(10, 10, 80, 30);
         return false;
     },
     &LayoutWalk::buttonsOutOfView},
    {"a status broken onto two lines with room beside it",
     [](QWidget& w) {
         auto* l = new QLabel(QStringLiteral("Files from\nthe file index"), &w);
         // Sized to its own hint, so neither line is cut: the fault is the break itself, in a
         // window 400 wide.
         l->setGeometry(0, 0, l->sizeHint().width(), l->sizeHint().height());
         return true;
     }},
};

TEST(LayoutWalk, reportsWhatAUserSeesWrongAndLeavesLayoutsThatOnlyLookLikeIt)
{
    for (const Case& c : cases) {
        // A new window for each case, which deletes the children made in it when the round ends.
        QWidget window;
        window.resize(400, 200);
        const bool fault = c.make(window);
        window.show();
        // A failure here ends the whole test, whereas a wrong verdict below lets the remaining
        // cases run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        const QStringList found = c.check(&window);
        // Compares only whether anything was reported, not which fault; the message lists what was
        // found.
        EXPECT_EQ(!found.isEmpty(), fault)
            << c.what << ":\n  " << found.join(QStringLiteral("\n  ")).toStdString();
    }
}

} // namespace
