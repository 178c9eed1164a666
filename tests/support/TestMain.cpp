// Test entry: every test binary runs in a fresh temporary HOME and XDG folders,
// so nothing can read or write the user's real files, and removes them at the end.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#ifdef KETTLEWING_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    TestEnvironment::isolate();
#ifdef KETTLEWING_TEST_GUI
    // The test listing at build time runs without CTest's environment; widget tests never
    // need a real display unless they start their own and say so.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    int result;
    {
        TestApp app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    TestEnvironment::removeRoot();
    return result;
}
