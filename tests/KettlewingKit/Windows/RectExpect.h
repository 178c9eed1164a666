#pragma once

#include <QRectF>
#include <gtest/gtest.h>

// Each side apart, so a failure says which one is off.
inline void expectRect(const QRectF& got, const QRectF& want)
{
    EXPECT_EQ(got.x(), want.x());
    EXPECT_EQ(got.y(), want.y());
    EXPECT_EQ(got.width(), want.width());
    EXPECT_EQ(got.height(), want.height());
}
