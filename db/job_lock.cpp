#include "db/job_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace tavrin::db {
namespace {

// The one key of the whole-catalogue jobs among the server's advisory
// locks; each database has its own set of them.
constexpr std::int64_t kJobLockKey = 0x54617672696e4a62; // "TavrinJb"

} // namespace

std::filesystem::path jobLockFile(const std::filesystem::path &catalogue)
{
    return catalogue.string() + ".job-lock";
}

ExclusiveJobLock::ExclusiveJobLock(Connection &connection)
{
    connection.open();
    if (connection.isReadOnly()) {
        held_ = true;
        return;
    }
    if (connection.engine() == Engine::Postgres) {
        Prepared take(connection, "select case when pg_try_advisory_lock(cast(? as bigint)) then 1 else 0 end");
        take.bind(0, kJobLockKey);
        held_ = take.step() && take.integer(0) == 1;
        take.reset();
        if (held_)
            server_ = &connection;
        return;
    }
    const std::filesystem::path path = jobLockFile(connection.settings().file);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd)
        throw DbError("无法建立作业锁文件 " + path.string() + "：" + std::strerror(errno), ErrorCode::CannotOpen);
    int rc;
    while ((rc = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        if (errno == EWOULDBLOCK)
            return;
        throw DbError("无法锁定作业锁文件 " + path.string() + "：" + std::strerror(errno), ErrorCode::Other);
    }
    file_ = std::move(fd);
    held_ = true;
}

ExclusiveJobLock::~ExclusiveJobLock()
{
    if (!server_)
        return; // the lock file's lock goes with its descriptor
    try {
        Prepared release(*server_, "select case when pg_advisory_unlock(cast(? as bigint)) then 1 else 0 end");
        release.bind(0, kJobLockKey);
        release.step();
        release.reset();
    } catch (const DbError &) {
        // The server lets it go when the connection ends.
    }
}

} // namespace tavrin::db
