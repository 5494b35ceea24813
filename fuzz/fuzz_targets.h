#pragma once
// The fuzz targets: one per reader of bytes from outside the program. Each
// takes any bytes, must neither crash nor hang, and throws PropertyViolation
// when a property that holds for every input fails. The libFuzzer programs
// (fuzzer.cpp, built with -DTAVRIN_FUZZ=ON) and the replay test of the normal
// test run call the same functions.

#include <stdexcept>
#include <string_view>
#include <vector>

namespace tavrin::fuzz {

class PropertyViolation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// readTree; what it reads, written again, reads back the same.
void treeFile(std::string_view bytes);
// parseTextResult; every record's book and class number hold no separator.
void textResult(std::string_view bytes);
// parseTabResult; one record per line, book and class number hold no TAB.
void tabResult(std::string_view bytes);
// fromGbk, toGbk, truncateToGbkBytes and compareGbkNoCase on parts of the
// bytes; valid UTF-8 survives the way to GBK and back.
void gbk(std::string_view bytes);
// The bytes as an Access file: AccessFile opened and every table read, in
// this process. Only AccessError may come out.
void accessFile(std::string_view bytes);

struct Target {
    const char *name; // also the folder of its seeds and reproducers
    void (*run)(std::string_view bytes);
};
const std::vector<Target> &targets();

} // namespace tavrin::fuzz
