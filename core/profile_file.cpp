#include "core/profile_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>

namespace tavrin {
namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

} // namespace

ProfileFile ProfileFile::load(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    ProfileFile file = parse(text.str());
    file.exists_ = true;
    return file;
}

ProfileFile ProfileFile::parse(const std::string &text)
{
    ProfileFile file;
    file.exists_ = true;
    std::istringstream in(text);
    std::string line;
    std::string section;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            section = lower(trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            inSection = true;
            file.sections_[section];
            continue;
        }
        const auto eq = line.find('=');
        if (!inSection || eq == std::string::npos)
            continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        std::string value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        auto &keys = file.sections_[section];
        keys.emplace(key, value); // the first occurrence of a key wins
    }
    return file;
}

std::string ProfileFile::readString(const std::string &section, const std::string &key,
                                    const std::string &fallback) const
{
    const auto s = sections_.find(lower(section));
    if (s == sections_.end())
        return fallback;
    const auto k = s->second.find(lower(key));
    return k == s->second.end() ? fallback : k->second;
}

int ProfileFile::readInt(const std::string &section, const std::string &key) const
{
    const std::string value = readString(section, key);
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        negative = value[i++] == '-';
    long long n = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        n = n * 10 + (value[i] - '0');
        if (n > std::numeric_limits<int>::max())
            return 0;
    }
    return static_cast<int>(negative ? -n : n);
}

} // namespace tavrin
