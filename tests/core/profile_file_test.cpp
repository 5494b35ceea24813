#include "core/profile_file.h"
#include "core/settings.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tavrin;

TEST(ProfileFile, ReadsWithWindowsRules)
{
    const ProfileFile f = ProfileFile::parse("; comment\r\n"
                                             "[Count]\r\n"
                                             "IntervalCount = 5\r\n"
                                             "[interval1]\r\n"
                                             "intervaltype=1\r\n"
                                             "BYear=1990abc\r\n"
                                             "EYear=\r\n"
                                             "Name=\"quoted value\"\r\n");
    EXPECT_EQ(f.readInt("count", "INTERVALCOUNT"), 5);
    EXPECT_EQ(f.readInt("Interval1", "IntervalType"), 1);
    EXPECT_EQ(f.readInt("Interval1", "BYear"), 1990);
    EXPECT_EQ(f.readInt("Interval1", "EYear"), 0);
    EXPECT_EQ(f.readInt("Interval2", "BYear"), 0);
    EXPECT_EQ(f.readString("Interval1", "Name"), "quoted value");
    EXPECT_EQ(f.readString("Interval1", "Missing", "fallback"), "fallback");
}

TEST(ProfileFile, MissingFileReadsAsEmpty)
{
    test::TempDir dir;
    const ProfileFile f = ProfileFile::load(dir / "years.ini");
    EXPECT_FALSE(f.exists());
    EXPECT_EQ(f.readInt("Count", "IntervalCount"), 0);
}

TEST(Settings, ReadsPasswordAndLogDirectory)
{
    test::TempDir dir;
    test::writeBytes(dir / kSettingsFileName, Settings::fileText("p#1;x", "/var/tmp/tavrin-logs"));
    const Settings s = Settings::load(dir.path());
    EXPECT_EQ(s.password, "p#1;x");
    EXPECT_EQ(s.logDirectory, std::filesystem::path("/var/tmp/tavrin-logs"));

    test::TempDir empty;
    const Settings d = Settings::load(empty.path());
    EXPECT_EQ(d.password, "");
    EXPECT_EQ(d.logDirectory, Settings::defaultLogDirectory());
}
