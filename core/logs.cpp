#include "core/logs.h"

#include "core/gbk.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace tavrin {
namespace {

std::mutex &appendMutex()
{
    static std::mutex m;
    return m;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

bool appendLocked(const std::filesystem::path &path, std::string_view bytes)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "ab"));
    if (!file)
        return false;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    return true;
}

} // namespace

bool AppendBytesToFile(const std::filesystem::path &path, std::string_view bytes)
{
    std::lock_guard lock(appendMutex());
    return appendLocked(path, bytes);
}

bool AppendToFile(const std::filesystem::path &path, std::string_view utf8Text)
{
    return AppendBytesToFile(path, toGbk(utf8Text));
}

Logs::Logs(std::filesystem::path directory) : directory_(std::move(directory)) {}

void Logs::WriteLog(std::string_view utf8Text) const
{
    std::string text;
    text.reserve(utf8Text.size() + 8);
    for (char c : utf8Text) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    AppendToFile(operationLogPath(), text);
}

void Logs::writeException(std::string_view bookNumber, std::string_view message) const
{
    std::string record = toGbk(bookNumber);
    record += toGbk(message);
    record += "\r\n";
    AppendBytesToFile(exceptionLogPath(), record);
}

} // namespace tavrin
