#pragma once
// A file that replaces its target only when it is complete. It is built
// under a temporary name in the target's folder (so that the final rename
// stays on one file system and is atomic) and renamed onto the target by
// commit(). Until then an existing target stays exactly as it was; a file
// given up (not committed) is removed together with any journal the
// database engine left beside it.

#include <filesystem>

namespace tavrin::results {

class ReplacementFile {
public:
    // Creates the temporary file, empty, beside target. Throws ResultFileError
    // naming the target when its folder cannot take a new file.
    explicit ReplacementFile(std::filesystem::path target);
    // Removes the temporary file and its journals unless committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    const std::filesystem::path &temporaryPath() const { return temporary_; }
    const std::filesystem::path &target() const { return target_; }

    // Renames the temporary file onto the target, replacing a file there, and
    // makes the rename durable. The caller has written and synced the
    // contents. Refuses (ResultFileError, nothing renamed) a target that a
    // database connection of this process has open: replacing such a file
    // would send that connection's later writes into a file nobody sees.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

} // namespace tavrin::results
