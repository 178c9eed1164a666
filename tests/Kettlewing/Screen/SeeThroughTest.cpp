#include "Kettlewing/Screen/SeeThrough.h"

#include "Platform/Fake/FakeCompositing.h"
#include "Platform/Platform.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

qsizetype pixels(const QRegion& region)
{
    qsizetype n = 0;
    for (const QRect& r : region)
        n += qsizetype(r.width()) * r.height();
    return n;
}

// Of every eight rows a faint pixel shows on as many as its opacity asks, clear ones never, and
// from half opacity on always (thin lines never fall between the rows): the highlighter's 0.35
// keeps three rows of eight, where a cut at half dropped them all.
TEST(SeeThroughTest, theStippleKeepsAShareOfRowsAsLargeAsTheOpacity)
{
    const struct {
        double opacity;
        int of8;
    } table[] = {{0.0, 0}, {0.02, 0}, {0.18, 1}, {0.35, 3}, {0.45, 4}, {0.5, 8}, {0.6, 8}, {1.0, 8}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.opacity);
        QColor c(230, 200, 10);
        c.setAlphaF(float(row.opacity));
        const QRegion shape = SeeThrough::stippled(filled({20, 32}, c), QPoint(7, 3));
        EXPECT_EQ(pixels(shape), 20 * 4 * row.of8);
        EXPECT_TRUE(shape.boundingRect().isEmpty() || QRect(7, 3, 20, 32).contains(shape.boundingRect()));
        // Whole rows, spread evenly: each eight rows keep the same share.
        for (int y = 0; y < 32; y += 8)
            EXPECT_EQ(pixels(shape.intersected(QRect(7, 3 + y, 20, 8))), 20 * row.of8);
        EXPECT_LE(shape.rectCount(), 4 * row.of8);
    }
}

// Pieces stippled apart (a mark added, the laser) fit the stipple of the whole.
TEST(SeeThroughTest, piecesStippledApartMakeTheStippleOfTheWhole)
{
    const auto paint = [](QPainter& p) {
        QColor c(255, 214, 10);
        c.setAlphaF(0.35f);
        p.fillRect(QRect(0, 0, 40, 30), c);
    };
    const QRegion whole = SeeThrough::stippled(QRect(0, 0, 40, 30), 1.0, paint);
    QRegion pieces;
    for (const QRect& r : {QRect(0, 0, 13, 30), QRect(13, 0, 27, 11), QRect(13, 11, 27, 19)})
        pieces += SeeThrough::stippled(r, 1.0, paint);
    EXPECT_FALSE(whole.isEmpty());
    EXPECT_TRUE(whole.xored(pieces).isEmpty());
}

// The server shows a pixel as it is: a translucent one shows its own colour, never darkened.
TEST(SeeThroughTest, theStippleShowsEachPixelsOwnColourAtFullStrength)
{
    QColor c(224, 30, 30);
    c.setAlphaF(0.35f);
    const QImage solid = SeeThrough::solid(filled({2, 2}, c));
    const QColor shown = solid.pixelColor(1, 1);
    EXPECT_EQ(shown.alpha(), 255);
    EXPECT_NEAR(shown.red(), 224, 3);
    EXPECT_NEAR(shown.green(), 30, 3);
    EXPECT_EQ(SeeThrough::solid(filled({1, 1}, Qt::transparent)).pixel(0, 0), 0u);
    // An image the caller keeps stays as it was.
    const QImage kept = filled({2, 2}, c);
    const QRgb before = kept.pixel(1, 1);
    EXPECT_EQ(SeeThrough::solid(kept).pixelColor(1, 1).alpha(), 255);
    EXPECT_EQ(kept.pixel(1, 1), before);
}

// The content of a panel (the picker, Run) cuts the panel's own window: a child's mask alone
// clips its painting and leaves the window's clear corners black.
TEST(SeeThroughTest, aPanelsContentCutsThePanelsWindow)
{
    auto compositing = std::make_shared<FakeCompositing>();
    compositing->blending = false;
    Platform::install<Compositing>(compositing);
    {
        QWidget panel;
        panel.setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* content = new QWidget;
        SeeThrough::keepCut(content, [content] {
            QPainterPath plate;
            plate.addRoundedRect(QRectF(content->rect()), 14, 14);
            return plate;
        });
        layout->addWidget(content);
        panel.resize(200, 120);
        panel.show();
        const QRegion m = panel.mask();
        EXPECT_FALSE(m.isEmpty());
        EXPECT_FALSE(m.contains(QPoint(0, 0)));
        EXPECT_FALSE(m.contains(QPoint(199, 119)));
        EXPECT_TRUE(m.contains(QPoint(100, 60)));
        compositing->set(true);
        EXPECT_TRUE(panel.mask().isEmpty());
    }
    Platform::install<Compositing>(nullptr);
}

// A rounded window is cut to its plate while no compositor runs, and follows one that starts or
// stops while it shows.
TEST(SeeThroughTest, aCutWindowFollowsTheCompositor)
{
    auto compositing = std::make_shared<FakeCompositing>();
    compositing->blending = false;
    Platform::install<Compositing>(compositing);
    {
        QWidget window;
        window.setAttribute(Qt::WA_TranslucentBackground);
        window.resize(200, 120);
        SeeThrough::keepCut(&window, [&] {
            QPainterPath plate;
            plate.addRoundedRect(QRectF(window.rect()), 14, 14);
            return plate;
        });
        window.show();
        const auto cut = [&] {
            const QRegion m = window.mask();
            return !m.isEmpty() && !m.contains(QPoint(0, 0)) && !m.contains(QPoint(199, 119)) &&
                   m.contains(QPoint(100, 0)) && m.contains(QPoint(0, 60)) && m.contains(QPoint(100, 60));
        };
        EXPECT_TRUE(cut());
        window.resize(300, 120);
        EXPECT_TRUE(window.mask().contains(QPoint(250, 60))) << "the cut follows the size";
        compositing->set(true);
        EXPECT_TRUE(window.mask().isEmpty());
        compositing->set(false);
        window.resize(200, 120);
        EXPECT_TRUE(cut());
    }
    Platform::install<Compositing>(nullptr);
}
} // namespace
