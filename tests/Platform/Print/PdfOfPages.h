#pragma once

#include "tests/support/TestEnvironment.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

// A small real PDF whose pages say their numbers.
inline QByteArray pdfOfPages(int pages)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i) writer.newPage();
        painter.drawText(100, 100, QStringLiteral("page %1").arg(i + 1));
    }
    painter.end();
    return out.data();
}

// A PDF that opens only with a password, made by the qpdf command the project installs.
inline QByteArray lockedPdf(const QByteArray& pdf)
{
    const QString folder = QString::fromStdString(TestEnvironment::freshFolder("locked"));
    QFile in(folder + "/in.pdf");
    EXPECT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(pdf);
    in.close();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"),
               {"--encrypt", "secret", "owner", "256", "--", folder + "/in.pdf", folder + "/out.pdf"});
    EXPECT_TRUE(qpdf.waitForFinished(20000) && qpdf.exitCode() == 0)
        << qpdf.readAllStandardError().toStdString();
    QFile out(folder + "/out.pdf");
    EXPECT_TRUE(out.open(QIODevice::ReadOnly));
    return out.readAll();
}
