#include "access/access_isolated.h"

#include "access/access_frame.h"
#include "core/program_dir.h"
#include "core/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tavrin::access {

namespace {

constexpr const char *kReaderProgramName = "tavrin-catalogue";
constexpr const char *kReaderCommand = "access-read";

// A reader that writes nothing for this long is taken to hang (libmdb can
// loop on a damaged page chain) and is stopped.
constexpr int kStallSeconds = 120;
// How long a reader whose output broke off may take to end by itself.
constexpr int kBrokenGraceSeconds = 5;
// What the child says on stderr is kept up to this size.
constexpr std::size_t kMaxMessage = 64 * 1024;

std::mutex programMutex;
std::filesystem::path readerProgram;

std::filesystem::path currentProgram()
{
    std::lock_guard lock(programMutex);
    if (!readerProgram.empty())
        return readerProgram;
    return programDirectory() / kReaderProgramName;
}

AccessError failure(const std::filesystem::path &file, const std::string &what)
{
    return AccessError("cannot read the Access file " + file.string() + ": " + what);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
};

// The reading program started with its arguments, its stdout and stderr on
// pipes, stdin on /dev/null and no other descriptor of this process. The
// destructor stops and reaps a child that is still running.
class ReaderProcess {
public:
    ReaderProcess(const std::filesystem::path &file, const std::vector<std::string> &arguments) : file_(file)
    {
        const std::filesystem::path program = currentProgram();
        Pipe out = makePipe();
        Pipe err = makePipe();

        SpawnActions actions;
        posix_spawn_file_actions_adddup2(&actions.actions, out.write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions.actions, err.write.get(), STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);

        // The child starts with no blocked signals and default handlers, so
        // that a fault ends it as a fault and a closed pipe ends it quietly.
        SpawnAttributes attributes;
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigfillset(&defaults);
        posix_spawnattr_setsigmask(&attributes.attributes, &none);
        posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
        posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> args{program.string(), kReaderCommand};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        const int rc = posix_spawn(&pid_, program.c_str(), &actions.actions, &attributes.attributes, argv.data(),
                                   environ);
        if (rc != 0) {
            pid_ = -1;
            throw failure(file_, "cannot start the reading program " + program.string() + ": " + std::strerror(rc));
        }
        out_ = std::move(out.read);
        err_ = std::move(err.read);
        ::fcntl(err_.get(), F_SETFL, O_NONBLOCK);
    }

    ~ReaderProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }

    ReaderProcess(const ReaderProcess &) = delete;
    ReaderProcess &operator=(const ReaderProcess &) = delete;

    // Reads what the child wrote to stdout; 0 at its end. Drains stderr on
    // the way so that the child never blocks on it.
    std::size_t read(char *buffer, std::size_t size)
    {
        for (;;) {
            if (out_.get() < 0)
                return 0;
            pollfd fds[2] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}};
            const nfds_t count = err_.get() >= 0 ? 2 : 1;
            const int ready = ::poll(fds, count, kStallSeconds * 1000);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                throw failure(file_, std::string("cannot wait for the reading program: ") + std::strerror(errno));
            }
            if (ready == 0) {
                ::kill(pid_, SIGKILL);
                stalled_ = true;
                out_.reset();
                return 0;
            }
            if (count == 2 && fds[1].revents)
                drainErrors();
            if (fds[0].revents) {
                const ssize_t got = ::read(out_.get(), buffer, size);
                if (got > 0)
                    return static_cast<std::size_t>(got);
                if (got < 0 && errno == EINTR)
                    continue;
                out_.reset();
                return 0;
            }
        }
    }

    // Waits for the child to end, at most graceSeconds before it is
    // stopped; returns why it failed, or nothing when it finished well.
    std::optional<std::string> wait(int graceSeconds)
    {
        out_.reset();
        // The child closes stderr when it ends; one that stopped writing
        // but does not end is stopped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(graceSeconds);
        while (err_.get() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd fd{err_.get(), POLLIN, 0};
            const int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                ::kill(pid_, SIGKILL);
                stopped_ = true;
                err_.reset();
                break;
            }
            drainErrors();
        }
        const int status = reap();
        if (stalled_)
            return "the reading program wrote nothing for " + std::to_string(kStallSeconds) + " s and was stopped";
        if (stopped_)
            return "the reading program did not end and was stopped";
        // A child that dies of the pipe this side closed after its output
        // broke off failed for that reason, which the caller knows.
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
            return std::nullopt;
        if (WIFSIGNALED(status)) {
            const int signal = WTERMSIG(status);
            const char *name = strsignal(signal);
            return "the reading program stopped on signal " + std::to_string(signal) + " (" +
                   (name ? name : "unknown") + ")";
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return std::nullopt;
        std::string message = errors_;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        if (!message.empty())
            return message;
        return "the reading program ended with status " + std::to_string(WEXITSTATUS(status));
    }

private:
    void drainErrors()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(err_.get(), chunk, sizeof chunk);
            if (got > 0) {
                const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(got),
                                                               kMaxMessage - std::min(kMaxMessage, errors_.size()));
                errors_.append(chunk, keep);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                err_.reset();
            return;
        }
    }

    int reap()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    std::filesystem::path file_;
    pid_t pid_ = -1;
    UniqueFd out_;
    UniqueFd err_;
    std::string errors_;
    bool stalled_ = false;
    bool stopped_ = false;
};

// Runs the child to its end and reads its stream with read; a stream that
// breaks off, or a child that fails, is an AccessError naming the file, with
// the child's own reason first.
template <class Read>
void runReader(const std::filesystem::path &file, const std::vector<std::string> &arguments, Read &&read)
{
    ReaderProcess child(file, arguments);
    frame::Decoder decoder([&](char *buffer, std::size_t size) { return child.read(buffer, size); });
    std::optional<std::string> broken;
    try {
        read(decoder);
        decoder.finish();
    } catch (const frame::FrameError &e) {
        broken = e.what();
    }
    if (const auto failed = child.wait(broken ? kBrokenGraceSeconds : kStallSeconds)) {
        // The reader's own AccessError already names the file.
        if (failed->find(file.string()) != std::string::npos)
            throw AccessError(*failed);
        throw failure(file, *failed);
    }
    if (broken)
        throw failure(file, "the reading program's output is broken: " + *broken);
}

} // namespace

void setIsolatedReaderProgram(std::filesystem::path program)
{
    std::lock_guard lock(programMutex);
    readerProgram = std::move(program);
}

std::vector<std::string> tableNamesIsolated(const std::filesystem::path &file)
{
    std::vector<std::string> names;
    runReader(file, {file.string()}, [&](frame::Decoder &decoder) { names = decoder.tableList(); });
    return names;
}

void readTableIsolated(const std::filesystem::path &file, std::string_view table,
                       const std::function<void(const std::vector<Column> &)> &columns,
                       const std::function<void(std::vector<std::optional<std::string>> &&)> &row)
{
    runReader(file, {file.string(), std::string(table)}, [&](frame::Decoder &decoder) {
        columns(decoder.columns());
        Row values;
        while (decoder.row(values))
            row(std::move(values));
    });
}

} // namespace tavrin::access
