// Test entry: every test binary runs in a fresh temporary HOME and XDG folders,
// so nothing can read or write the user's real files, and removes them at the end.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <iostream>
#include <string_view>

#ifdef KETTLEWING_TEST_GUI
#include <QApplication>
#include <QFontInfo>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace {
// Whether text is laid out in the sans the run asked for: one that isn't installed would quietly
// test the usual one again. A failure in CI, a warning elsewhere.
bool fontAsAsked()
{
#ifdef KETTLEWING_TEST_GUI
    const QString sans = qEnvironmentVariable("KETTLEWING_TEST_SANS");
    if (const QString got = QFontInfo(QApplication::font()).family(); !sans.isEmpty() && got != sans) {
        std::cerr << "Asked to lay text out in " << sans.toStdString() << ", which is not installed ("
                  << got.toStdString() << " came instead)\n";
        return !TestEnvironment::strict();
    }
#endif
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // The build lists every binary's tests: that needs no application, whose start (fonts,
    // the platform plugin) would be most of the listing's time.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--gtest_list_tests") {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }
    TestEnvironment::isolate();
    TestEnvironment::chooseFonts();
#ifdef KETTLEWING_TEST_GUI
    // The test listing at build time runs without CTest's environment; widget tests never
    // need a real display unless they start their own and say so.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    int result = 1;
    {
        TestApp app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        if (fontAsAsked()) result = RUN_ALL_TESTS();
    }
    TestEnvironment::removeRoot();
    return result;
}
