#pragma once
// Connection strings of the original form. The layer reads "Data Source="
// (the file) and "Jet OLEDB:Database Password=" (the catalogue password) from
// them and ignores every other element.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::db {

struct ConnectionSettings {
    std::filesystem::path dataSource;
    std::optional<std::string> password; // set when the string names one
};

ConnectionSettings parseConnectionString(std::string_view text);
// The catalogue's connection string (names the password) and the result
// database's (names none).
std::string catalogueConnectionString(const std::filesystem::path &file, const std::string &password);
std::string resultConnectionString(const std::filesystem::path &file);

} // namespace tavrin::db
