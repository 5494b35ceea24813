#include "tests/support/temp_dir.h"

#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrin::test {

TempDir::TempDir()
{
    QTemporaryDir dir;
    dir.setAutoRemove(false);
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary directory");
    path_ = dir.path().toStdString();
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::filesystem::path fixture(const std::string &relative)
{
    return std::filesystem::path(TAVRIN_FIXTURES_DIR) / relative;
}

} // namespace tavrin::test
