// The window tests run under the program's own application object, so that
// its guard over event handlers is the one under test.
#include "app/application.h"
#include "access/access_isolated.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tavrin::TavrinApplication app(argc, argv);
    QApplication::setApplicationName("tavrin-tests");
    tavrin::access::setIsolatedReaderProgram(TAVRIN_ACCESS_READER);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
