#pragma once
// A reader of Windows profile files (".ini"): "[Section]" headers and
// "key=value" lines. Section and key names ignore case; values are trimmed of
// blanks and of one pair of surrounding double quotes; lines beginning with
// ";" are comments. A missing file reads as empty.

#include <filesystem>
#include <map>
#include <string>

namespace tavrin {

class ProfileFile {
public:
    ProfileFile() = default;
    static ProfileFile load(const std::filesystem::path &path);
    static ProfileFile parse(const std::string &text);

    bool exists() const { return exists_; }
    // The value of a key, or fallback when the section or key is missing.
    std::string readString(const std::string &section, const std::string &key,
                           const std::string &fallback = {}) const;
    // The value's leading decimal digits (an optional sign first) as an
    // integer; missing or unreadable values read as 0.
    int readInt(const std::string &section, const std::string &key) const;

private:
    bool exists_ = false;
    std::map<std::string, std::map<std::string, std::string>> sections_; // lower-case names
};

} // namespace tavrin
