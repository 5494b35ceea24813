#pragma once
// Result files for the merge tests: text and tab lines in GBK, SQLite
// result databases, and a named pipe that holds a merge at one input until
// the test feeds it.

#include "results/result_record.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::test {

inline const std::string kSep = "   |   ";

// Lines in GBK, each ended by CR CR LF (text) or CR LF (tab).
std::string textLines(const std::vector<std::string> &utf8Lines);
std::string tabLines(const std::vector<std::string> &utf8Lines);

// A SQLite result: the template's 挑书结果 with rows of KX号, 书名, 分类号.
void makeDatabaseResult(const std::filesystem::path &path, const std::vector<results::SaveDate> &rows);
// An empty result template at path.
void makeResultTemplate(const std::filesystem::path &path);

// A named pipe standing for an input: whoever reads it waits until feed()
// writes its bytes and closes. A pipe never fed is released at the end, so
// that no test can leave a merge waiting.
class HeldInput {
public:
    explicit HeldInput(std::filesystem::path path);
    ~HeldInput();
    HeldInput(const HeldInput &) = delete;
    HeldInput &operator=(const HeldInput &) = delete;
    const std::filesystem::path &path() const { return path_; }
    // Waits (ten seconds at most) until a reader has opened the pipe: it is
    // then held inside its read.
    void waitForReader();
    // Writes the bytes and closes: the reader reads them and the end.
    void feed(const std::string &bytes);

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool fed_ = false;
};

} // namespace tavrin::test
