// A timing check run by hand: writing picked books into an Excel result and
// reading them back. Prints one line per step, tab-separated: what,
// milliseconds, books.
//
//   build/tests/results/tavrin-xlsx-result-timing [books] [file]

#include "results/xlsx_result_reader.h"
#include "results/xlsx_result_writer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tavrin::results;

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const std::filesystem::path file = argc > 2 ? argv[2] : "/tmp/tavrin-xlsx-result-timing.xlsx";

    auto start = std::chrono::steady_clock::now();
    {
        XlsxResultWriter writer(file);
        for (int i = 0; i < count; ++i) {
            PickRow b;
            b.isbn = std::to_string(9787000000000LL + i);
            b.title = "少年小树之歌（插图本）第" + std::to_string(i) + "册";
            b.author = "[美]佛瑞斯特·卡特著";
            b.publisher = "浙江文艺出版社";
            b.published = "2005.7";
            b.classNumber = "I712.45";
            b.bookNumber = "KX" + std::to_string(100000 + i);
            if (i % 10 != 7)
                b.priceFen = 100 + (i * 37) % 20000;
            b.copies = 1 + i % 4;
            writer.write(b);
        }
        writer.commit();
    }
    std::printf("write\t%.1f\t%d\n", msSince(start), count);

    start = std::chrono::steady_clock::now();
    const std::size_t read = readXlsxResult(file).size();
    std::printf("read\t%.1f\t%zu\n", msSince(start), read);
    return 0;
}
