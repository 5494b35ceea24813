#include "core/logs.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tavrin;
using tavrin::test::readBytes;

TEST(Logs, OperationLogWritesGbkWithCrLf)
{
    test::TempDir dir;
    Logs logs(dir.path());
    logs.WriteLog("insert出错\n");
    EXPECT_EQ(readBytes(logs.operationLogPath()), std::string("insert\xB3\xF6\xB4\xED\r\n"));
    EXPECT_EQ(readBytes(logs.operationLogPath()).size(), 12u);

    logs.WriteLog("Open Database failer: 100% wrong %s\n");
    EXPECT_EQ(readBytes(logs.operationLogPath()),
              std::string("insert\xB3\xF6\xB4\xED\r\nOpen Database failer: 100% wrong %s\r\n"));
}

TEST(Logs, AppendIsByteExactAndMissingDirectoryCreatesNothing)
{
    test::TempDir dir;
    EXPECT_TRUE(AppendToFile(dir / "a.dat", "x\r\n"));
    EXPECT_TRUE(AppendToFile(dir / "a.dat", "y\n"));
    EXPECT_EQ(readBytes(dir / "a.dat"), "x\r\ny\n");

    const auto missing = dir / "missing";
    EXPECT_FALSE(AppendToFile(missing / "a.dat", "x"));
    EXPECT_FALSE(std::filesystem::exists(missing));

    Logs logs(missing);
    logs.WriteLog("insert出错\n"); // silently dropped
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(Logs, ExceptionRecordsFromTwoThreadsStayWhole)
{
    test::TempDir dir;
    Logs logs(dir.path());
    auto writer = [&](const char *number) {
        for (int i = 0; i < 500; ++i)
            logs.writeException(number, "值太长");
    };
    std::thread a(writer, "KX1");
    std::thread b(writer, "KX2");
    a.join();
    b.join();
    const std::string bytes = readBytes(logs.exceptionLogPath());
    const std::string one = "KX1" + std::string("\xD6\xB5\xCC\xAB\xB3\xA4") + "\r\n";
    const std::string two = "KX2" + std::string("\xD6\xB5\xCC\xAB\xB3\xA4") + "\r\n";
    ASSERT_EQ(bytes.size(), 1000 * one.size());
    for (std::size_t pos = 0; pos < bytes.size(); pos += one.size()) {
        const std::string record = bytes.substr(pos, one.size());
        EXPECT_TRUE(record == one || record == two) << pos;
    }
}
