#include "app/task_record.h"

#include "core/gbk.h"

#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace tavrin {
namespace {

constexpr std::string_view kRecordExtension = ".log";
constexpr std::size_t kDigits = 10;

std::string twoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

std::vector<std::string> recordNames(const std::filesystem::path &directory)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isTaskRecordName(name) && it->is_regular_file(ec))
            names.push_back(name);
    }
    return names;
}

} // namespace

std::int64_t TaskRecord::count() const
{
    const auto bar = text.rfind('|');
    const std::string_view number = bar == std::string::npos ? std::string_view(text) : std::string_view(text).substr(bar + 1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size())
        return 0;
    return value;
}

QString TaskRecord::endTime() const
{
    const QString n = QString::fromStdString(name);
    return n.mid(0, 2) + QStringLiteral("月") + n.mid(2, 2) + QStringLiteral("日") + n.mid(4, 2) +
           QStringLiteral("时") + n.mid(6, 2) + QStringLiteral("分");
}

bool isTaskRecordName(std::string_view fileName)
{
    return fileName.size() == kDigits + kRecordExtension.size() && fileName.ends_with(kRecordExtension) &&
           std::all_of(fileName.begin(), fileName.begin() + kDigits, [](char c) { return c >= '0' && c <= '9'; });
}

std::string taskRecordName(const std::tm &local)
{
    return twoDigits(local.tm_mon + 1) + twoDigits(local.tm_mday) + twoDigits(local.tm_hour) +
           twoDigits(local.tm_min) + twoDigits(local.tm_sec) + std::string(kRecordExtension);
}

std::string taskRecordText(const std::string &table, const std::string &categoryName, std::int64_t count)
{
    const std::string head = !table.empty() && count > 0 ? table + "->" + categoryName : "没有对分类进行操作";
    return head + "|" + std::to_string(count);
}

std::optional<TaskRecord> findTaskRecord(const std::filesystem::path &directory)
{
    const std::vector<std::string> names = recordNames(directory);
    if (names.empty())
        return std::nullopt;
    const std::string newest = *std::max_element(names.begin(), names.end());
    std::ifstream in(directory / newest, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return TaskRecord{newest, fromGbk(bytes)};
}

bool writeTaskRecord(const std::filesystem::path &directory, const std::string &text, std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    const std::string name = taskRecordName(local);
    // Written under a temporary name and renamed when complete, so that a
    // record is never half written and the old ones go only after it stands.
    QSaveFile file(QString::fromStdString((directory / name).string()));
    const std::string bytes = toGbk(text);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit())
        return false;
    std::error_code ec;
    for (const std::string &old : recordNames(directory))
        if (old != name)
            std::filesystem::remove(directory / old, ec);
    return true;
}

} // namespace tavrin
