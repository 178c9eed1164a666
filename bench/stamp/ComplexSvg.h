/*
 * Builds an SVG as text from a generator with a fixed seed, so repeated runs work on the same
 * picture. A path is one start point, six quadratic curves and a close.
 */
#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// A stamp of 200 filled, curved paths: the picture the SVG benches decode.
inline QByteArray complexSvg()
{
    QByteArray svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">)";
    QRandomGenerator random(7);
    for (int i = 0; i < 200; ++i) {
        // The padding keeps six hex digits: a draw of 255 gives "ff", written as #0000ff.
        svg += "<path fill=\"#" + QByteArray::number(random.bounded(0xFFFFFF), 16).rightJustified(6, '0') +
               "\" fill-opacity=\"0.6\" d=\"M" + QByteArray::number(random.bounded(256)) + ' ' +
               QByteArray::number(random.bounded(256));
        for (int k = 0; k < 6; ++k)
            svg += " Q" + QByteArray::number(random.bounded(256)) + ' ' +
                   QByteArray::number(random.bounded(256)) + ' ' + QByteArray::number(random.bounded(256)) +
                   ' ' + QByteArray::number(random.bounded(256));
        svg += "Z\"/>";
    }
    return svg + "</svg>";
}
