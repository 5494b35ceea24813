#include "db/connection_string.h"

#include <algorithm>
#include <cctype>

namespace tavrin::db {
namespace {

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

} // namespace


ConnectionSettings parseConnectionString(std::string_view text)
{
    ConnectionSettings settings;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto eq = text.find('=', pos);
        if (eq == std::string_view::npos)
            break;
        const std::string key = lowerAscii(trim(text.substr(pos, eq - pos)));
        std::size_t valueStart = eq + 1;
        while (valueStart < text.size() && text[valueStart] == ' ')
            ++valueStart;
        std::string value;
        std::size_t next;
        if (valueStart < text.size() && (text[valueStart] == '"' || text[valueStart] == '\'')) {
            // A quoted value may hold ";"; a doubled quote stands for one.
            const char quote = text[valueStart];
            std::size_t i = valueStart + 1;
            for (; i < text.size(); ++i) {
                if (text[i] == quote) {
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        value += quote;
                        ++i;
                        continue;
                    }
                    break;
                }
                value += text[i];
            }
            next = text.find(';', i);
        } else {
            next = text.find(';', valueStart);
            value = trim(text.substr(valueStart, next == std::string_view::npos ? std::string_view::npos
                                                                                : next - valueStart));
        }
        if (key == "data source")
            settings.dataSource = value;
        else if (key == "jet oledb:database password")
            settings.password = value;
        if (next == std::string_view::npos)
            break;
        pos = next + 1;
    }
    return settings;
}

namespace {
std::string quoteValue(const std::string &value)
{
    if (value.find_first_of(";\"'") == std::string::npos && value == trim(value))
        return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}
} // namespace

std::string catalogueConnectionString(const std::filesystem::path &file, const std::string &password)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + quoteValue(file.string()) +
           ";Mode=Share Deny None;Extended Properties=;Jet OLEDB:System database=;Jet OLEDB:Registry Path=;"
           "Jet OLEDB:Database Password=" +
           quoteValue(password) +
           ";Jet OLEDB:Engine Type=5;Jet OLEDB:Database Locking Mode=1;Jet OLEDB:Global Partial Bulk Ops=2;"
           "Jet OLEDB:Global Bulk Transactions=1;Jet OLEDB:New Database Password=;"
           "Jet OLEDB:Create System Database=False;Jet OLEDB:Encrypt Database=False;"
           "Jet OLEDB:Don't Copy Locale on Compact=False;Jet OLEDB:Compact Without Replica Repair=False;"
           "Jet OLEDB:SFP=False";
}

std::string resultConnectionString(const std::filesystem::path &file)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + quoteValue(file.string()) +
           ";Mode=Share Deny None;Extended Properties=;Jet OLEDB:System database=;Jet OLEDB:Registry Path=;"
           "Jet OLEDB:Engine Type=5;Jet OLEDB:Database Locking Mode=1;Jet OLEDB:Global Partial Bulk Ops=2;"
           "Jet OLEDB:Global Bulk Transactions=1;Jet OLEDB:New Database Password=;"
           "Jet OLEDB:Create System Database=False;Jet OLEDB:Encrypt Database=False;"
           "Jet OLEDB:Don't Copy Locale on Compact=False;Jet OLEDB:Compact Without Replica Repair=False;"
           "Jet OLEDB:SFP=False";
}

} // namespace tavrin::db
