#pragma once
// A file that replaces its target only when it is complete. It is built
// under a temporary name in the target's folder (so that the final rename
// stays on one file system and is atomic) and renamed onto the target by
// commit(). Until then an existing target stays exactly as it was; a file
// given up (not committed) is removed together with any journal the
// database engine left beside it.
//
// A writer that dies (killed, or the machine stopped) cannot remove its
// temporary file, so every temporary file says whether its writer lives:
//  - its name is "<target name>.part-<12 letters and digits>", and the
//    database engine's journals of it add "-journal", "-wal" or "-shm";
//  - its writer holds an advisory lock (flock) on it from before the name
//    is visible until the file is renamed or removed. The kernel drops the
//    lock with the last descriptor of the writer, however the writer ends,
//    so a temporary file that can be locked has no writer any more. flock
//    locks are apart from the POSIX locks of the database engine, which
//    therefore never sees them.
// Whenever a temporary file is made, the ones in its folder whose writer is
// gone are removed first (removeAbandonedTemporaryFiles), so leftovers of a
// killed export, merge or import go with the next one.

#include "core/unique_fd.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tavrin {

class ReplacementFile {
public:
    // Removes the abandoned temporary files of target's folder, then creates
    // the temporary file, empty and locked, beside target. Throws
    // FileError naming the target when its folder cannot take a new file.
    explicit ReplacementFile(std::filesystem::path target);
    // Removes the temporary file and its journals unless committed, then
    // lets go of the lock.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    const std::filesystem::path &temporaryPath() const { return temporary_; }
    const std::filesystem::path &target() const { return target_; }
    // The temporary file, open for reading and writing. It stays open (and
    // locked) until the object ends, so a database connection opened on the
    // file later and closed before then never sees it closed under it.
    int descriptor() const { return fd_.get(); }

    // Renames the temporary file onto the target, replacing a file there, and
    // makes the rename durable. The caller has written and synced the
    // contents. Refuses (FileError, nothing renamed) a target that a
    // database connection of this process has open: replacing such a file
    // would send that connection's later writes into a file nobody sees.
    void commit();
    // The same, but never over an existing file: FileError (nothing
    // renamed) when the target exists.
    void commitAsNewFile();
    // Why the folder's record of the rename may not have reached the disk (the
    // system's error number from syncing the folder after the rename); 0 when
    // it did.
    int folderSyncError() const { return folderSyncError_; }

private:
    void rename(bool replace);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    UniqueFd fd_;
    bool committed_ = false;
    int folderSyncError_ = 0;
};

// A folder for a writer's scratch files (the sorted runs of a merge) beside
// its target, named and locked as a temporary file is: "<target
// name>.part-<token>", a folder whose writer holds an advisory lock on it.
// The writer removes it with everything in it when it ends; a folder left by
// a writer that died goes with the next cleaning of its parent folder.
class TemporaryFolder {
public:
    // Throws FileError naming the folder when it cannot be made.
    explicit TemporaryFolder(const std::filesystem::path &target);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
    UniqueFd fd_;
};

// Whether a file name is that of a temporary file, or of a journal of one.
bool isTemporaryFileName(std::string_view name);

// Removes from folder the temporary files whose writer is gone, each with
// its journals, and journals whose temporary file is gone; returns how many
// files it removed. A file whose lock is held (a live writer, in this
// process or another) is left alone, and so is every file of another name.
// Never throws: a file that cannot be removed stays.
std::size_t removeAbandonedTemporaryFiles(const std::filesystem::path &folder);

} // namespace tavrin
