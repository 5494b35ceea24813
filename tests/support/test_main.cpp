// Every test program starts a QApplication (offscreen in ctest) so that the
// same main serves logic tests and window tests, and reads Access files in a
// child process through the tavrin-catalogue of the build: a test program
// has no reading program beside it.
#include "access/access_isolated.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("tavrin-tests");
    tavrin::access::setIsolatedReaderProgram(TAVRIN_ACCESS_READER);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
