// Replays every seed and every crash reproducer of the fuzz targets through
// the same target functions, without fuzzing: fuzz/corpus/<target>/ and
// fuzz/crashes/<target>/, and the real Access files of the fixtures for the
// Access reader. The Access reproducers are read in a child process too,
// where they must give an AccessError naming the file.

#include "access/access_isolated.h"
#include "fuzz/fuzz_targets.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

const fs::path kFuzzDir = TAVRIN_FUZZ_DIR;

std::vector<fs::path> filesIn(const fs::path &dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(FuzzReplay, EverySeedAndReproducerPassesItsTarget)
{
    for (const fuzz::Target &target : fuzz::targets()) {
        std::vector<fs::path> inputs = filesIn(kFuzzDir / "corpus" / target.name);
        const std::vector<fs::path> crashes = filesIn(kFuzzDir / "crashes" / target.name);
        inputs.insert(inputs.end(), crashes.begin(), crashes.end());
        if (std::string_view(target.name) == "access_file") {
            const auto fixtures = filesIn(test::fixture("access"));
            inputs.insert(inputs.end(), fixtures.begin(), fixtures.end());
        }
        EXPECT_FALSE(inputs.empty()) << target.name << " has no seeds";
        for (const fs::path &input : inputs) {
            SCOPED_TRACE(input);
            try {
                target.run(test::readBytes(input));
            } catch (const std::exception &e) {
                ADD_FAILURE() << target.name << ": " << e.what();
            }
        }
    }
}

TEST(FuzzReplay, AccessReproducersAreAccessErrorsInAChildProcess)
{
    access::setIsolatedReaderProgram(TAVRIN_ACCESS_READER);
    const std::vector<fs::path> inputs = filesIn(kFuzzDir / "crashes" / "access_file");
    EXPECT_FALSE(inputs.empty());
    for (const fs::path &input : inputs) {
        SCOPED_TRACE(input);
        try {
            for (const std::string &table : access::tableNamesIsolated(input))
                access::readTableIsolated(
                    input, table, [](const std::vector<access::Column> &) {}, [](access::Row &&) {});
            ADD_FAILURE() << "read without an error";
        } catch (const access::AccessError &e) {
            EXPECT_NE(std::string(e.what()).find(input.string()), std::string::npos) << e.what();
        }
    }
}
