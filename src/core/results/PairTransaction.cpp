#include "results/PairTransaction.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quorvel {

// The facts about a target that the save needs, gathered before anything is touched.
struct SaveTarget {
    bool existed = false;
    unsigned mode = 0666;
    uid_t owner = 0;
    gid_t group = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

namespace {

namespace fs = std::filesystem;

std::function<FaultAction(SaveStep)>& faultHook() {
    static std::function<FaultAction(SaveStep)> hook;
    return hook;
}

FaultAction faultAt(SaveStep step) {
    const auto& hook = faultHook();
    return hook ? hook(step) : FaultAction::Go;
}

std::string reason(int err) {
    return err ? std::strerror(err) : "unknown error";
}

bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// True when the file is gone, or was never there.
bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// A rename is only durable once its folder is.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string followLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) break;
        path = target.is_absolute() ? target.string() : (fs::path(path).parent_path() / target).string();
    }
    return path;
}

bool writeAll(int fd, const char* data, std::size_t size, int& err) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Only one save or mending of a pair at a time: the lock is on the problem file's folder, where
// the journal lives.
class FolderLock {
  public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }

    Status take(const PairPaths& pair) {
        fd_ = ::open(folderOf(pair.problem).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened for reading cannot be locked; the save goes on alone.
        if (fd_ < 0) return Status::success();
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return Status::success();
        return Status::failure(pair.problem +
                               " is being saved by another program at this moment; try again once "
                               "that save is done.");
    }

  private:
    int fd_ = -1;
};

// What the journal holds: how far the save got and which old files there were.
struct Journal {
    bool committing = false;
    bool problemExisted = true, dataExisted = true;
    std::string data; // the data file the save wrote, checked against the one derived again
};

constexpr const char* JournalTitle = "Quorvel save journal 1";

std::string journalText(const Journal& j) {
    std::string text = JournalTitle;
    text += "\nstate ";
    text += j.committing ? "committing" : "writing";
    text += "\nproblem ";
    text += j.problemExisted ? "existed" : "absent";
    text += "\ndata ";
    text += j.dataExisted ? "existed" : "absent";
    text += "\ndata-path " + std::to_string(j.data.size()) + "\n" + j.data + "\n";
    return text;
}

// False when the journal cannot be read or is not one that a save writes.
bool readJournal(const std::string& path, Journal& j) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 65536) {
        text.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t got = ::read(fd, text.data(), text.size());
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);

    std::size_t at = 0;
    auto nextLine = [&](std::string& line) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        line = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string title, state, problem, data, length;
    if (!nextLine(title) || title != JournalTitle || !nextLine(state) || !nextLine(problem) ||
        !nextLine(data) || !nextLine(length))
        return false;
    if (state != "state writing" && state != "state committing") return false;
    if (problem != "problem existed" && problem != "problem absent") return false;
    if (data != "data existed" && data != "data absent") return false;
    if (length.rfind("data-path ", 0) != 0) return false;
    std::size_t size = 0;
    try {
        size = std::stoul(length.substr(10));
    } catch (const std::exception&) {
        return false;
    }
    if (size > text.size() - at) return false;
    j.committing = state == "state committing";
    j.problemExisted = problem == "problem existed";
    j.dataExisted = data == "data existed";
    j.data = text.substr(at, size);
    return true;
}

// Replaces the journal as a whole, so that it is never seen half written.
Status writeJournal(const PairPaths& pair, const Journal& j) {
    const std::string next = pair.journal() + "-next";
    const std::string text = journalText(j);
    int err = 0;
    removeFile(next);
    const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = errno;
    } else {
        if (writeAll(fd, text.data(), text.size(), err) && ::fsync(fd) != 0) err = errno;
        if (::close(fd) != 0 && err == 0) err = errno;
        if (err == 0 && ::rename(next.c_str(), pair.journal().c_str()) != 0) err = errno;
    }
    if (err != 0) {
        removeFile(next);
        return Status::failure("The save journal " + pair.journal() + " cannot be written: " + reason(err) +
                               ".");
    }
    syncFolder(folderOf(pair.problem));
    return Status::success();
}

void syncFolders(const PairPaths& pair) {
    syncFolder(folderOf(pair.problem));
    if (folderOf(pair.data) != folderOf(pair.problem)) syncFolder(folderOf(pair.data));
}

// Removes the journal once nothing depends on it any more.
void endJournal(const PairPaths& pair) {
    removeFile(pair.journal() + "-next");
    removeFile(pair.journal());
    syncFolder(folderOf(pair.problem));
}

// Puts the old files back: the kept copy takes its name again, and a file that a committing save
// brought in where there was none goes. The new files go in any case.
Status rollBack(const PairPaths& pair, const Journal& j) {
    const std::pair<const std::string*, bool> files[] = {{&pair.data, j.dataExisted},
                                                         {&pair.problem, j.problemExisted}};
    for (const auto& [target, existed] : files) {
        const std::string kept = PairPaths::kept(*target);
        if (present(kept)) {
            if (::rename(kept.c_str(), target->c_str()) != 0)
                return Status::failure("the old file cannot take the name " + *target +
                                       " again: " + reason(errno));
            // Two names of one file: the rename above leaves both.
            removeFile(kept);
        } else if (j.committing && !existed && !removeFile(*target)) {
            return Status::failure("the new file " + *target + " cannot be removed: " + reason(errno));
        }
        removeFile(PairPaths::fresh(*target));
    }
    syncFolders(pair);
    endJournal(pair);
    return Status::success();
}

// Puts the new files in place of the old ones, then lets the old ones go.
Status rollForward(const PairPaths& pair) {
    for (const std::string* target : {&pair.data, &pair.problem}) {
        const std::string fresh = PairPaths::fresh(*target);
        if (present(fresh) && ::rename(fresh.c_str(), target->c_str()) != 0)
            return Status::failure("the new file cannot take the name " + *target + ": " + reason(errno));
    }
    syncFolders(pair);
    removeFile(PairPaths::kept(pair.data));
    removeFile(PairPaths::kept(pair.problem));
    endJournal(pair);
    return Status::success();
}

// Mends the pair under the lock: a committing save is finished, any other is undone.
Status mend(const PairPaths& pair, std::string& note) {
    note.clear();
    if (!present(pair.journal())) {
        // Leftovers of a save cut short before its journal existed.
        removeFile(pair.journal() + "-next");
        removeFile(PairPaths::fresh(pair.problem));
        removeFile(PairPaths::fresh(pair.data));
        return Status::success();
    }
    Journal j;
    j.data = pair.data;
    const bool readable = readJournal(pair.journal(), j);
    if (readable && j.data != pair.data)
        return Status::failure("An interrupted save of " + pair.problem + " wrote its data to " + j.data +
                               ", which is no longer its data file " + pair.data +
                               "; the pair is left alone until one of them is put back.");
    if (!readable) j = Journal{false, true, true, pair.data};
    if (j.committing) {
        if (Status st = rollForward(pair); st) {
            note = "A save of " + pair.problem +
                   " was cut short; it has now been finished, so the pair holds "
                   "what that save wrote.";
            return st;
        }
    }
    if (Status st = rollBack(pair, j); !st)
        return Status::failure("A save of " + pair.problem +
                               " was cut short and can be neither finished nor undone (" + st.message() +
                               "); the pair is left alone until that is put right.");
    note = "A save of " + pair.problem +
           " was cut short; it has been undone, so the pair is as it was before "
           "that save.";
    return Status::success();
}

bool mayWrite(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

Status checkTarget(const std::string& path, const std::string& role, SaveTarget& target) {
    const std::string folder = folderOf(path);
    auto refuse = [&](const std::string& why) {
        return Status::failure("The " + role + " " + path + " " + why + ": the problem is not saved.");
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return refuse("is a folder");
        if (!S_ISREG(st.st_mode)) return refuse("is not a regular file");
        if (!mayWrite(path)) return refuse("may not be written (" + reason(errno) + ")");
        struct stat dir {};
        const uid_t me = ::geteuid();
        if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && me != 0 && st.st_uid != me &&
            dir.st_uid != me)
            return refuse("belongs to another user in a shared folder, where only its owner may replace it");
        target.existed = true;
        target.mode = st.st_mode & 0777;
        target.owner = st.st_uid;
        target.group = st.st_gid;
        target.device = st.st_dev;
        target.inode = st.st_ino;
    } else if (errno != ENOENT) {
        return refuse("cannot be reached (" + reason(errno) + ")");
    }
    if (!mayWrite(folder)) {
        if (errno == ENOENT) return refuse("cannot be created: its folder " + folder + " does not exist");
        return refuse("cannot be created: its folder " + folder + " may not be written (" + reason(errno) +
                      ")");
    }
    return Status::success();
}

} // namespace

// The steps of one save, each undone by the roll-back when a later one fails.
struct PairSave {
    PairPaths pair;
    Journal journal;
    bool killed = false;

    // False when the test hook stops the save here; err is set when it makes the step fail.
    bool step(SaveStep s, int& err) {
        switch (faultAt(s)) {
        case FaultAction::Go: return true;
        case FaultAction::Kill: killed = true; return false;
        case FaultAction::Fail: err = EACCES; return false;
        }
        return true;
    }

    // Keeps an old file under its second name: a second link where the file system has them, or
    // else the file itself moved aside (the journal then knows where it is).
    static int keep(const std::string& target) {
        const std::string kept = PairPaths::kept(target);
        removeFile(kept);
        if (::link(target.c_str(), kept.c_str()) == 0) return 0;
        if (errno != EPERM && errno != EMLINK && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
            return errno;
        return ::rename(target.c_str(), kept.c_str()) == 0 ? 0 : errno;
    }

    Status undo(const std::string& message) {
        if (killed) return Status::failure("The save was stopped.");
        if (Status st = rollBack(pair, journal); !st)
            return Status::failure(message + " The old files could not all be put back (" + st.message() +
                                   "); the next Open of " + pair.problem + " tries again.");
        return Status::failure(message + " The previous files are kept.");
    }

    Status run(const std::function<void(PairOutput&, PairOutput&)>& write) {
        SaveTarget problemTarget, dataTarget;
        if (Status st = checkTarget(pair.problem, "problem file", problemTarget); !st) return st;
        if (Status st = checkTarget(pair.data, "data file", dataTarget); !st) return st;
        if (pair.problem == pair.data ||
            (problemTarget.existed && dataTarget.existed && problemTarget.device == dataTarget.device &&
             problemTarget.inode == dataTarget.inode))
            return Status::failure("The problem file " + pair.problem + " and its data file " + pair.data +
                                   " are one file: the problem is not saved.");

        FolderLock lock;
        if (Status st = lock.take(pair); !st) return st;
        std::string note;
        if (Status st = mend(pair, note); !st) return st;

        journal = Journal{false, problemTarget.existed, dataTarget.existed, pair.data};
        int err = 0;
        if (!step(SaveStep::BeginJournal, err)) {
            if (killed) return Status::failure("The save was stopped.");
            return Status::failure("The save journal " + pair.journal() +
                                   " cannot be written: " + reason(err) + ".");
        }
        if (Status st = writeJournal(pair, journal); !st) return st;

        PairOutput problem(pair.problem, "problem file"), data(pair.data, "data file");
        if (!step(SaveStep::WriteNewFiles, err))
            return undo("The problem file " + pair.problem + " cannot be written: " + reason(err) + ".");
        if (Status st = problem.create(problemTarget); !st) return undo(st.message());
        if (Status st = data.create(dataTarget); !st) return undo(st.message());
        try {
            write(problem, data);
        } catch (const std::bad_alloc&) {
            problem.fail(ENOMEM);
        }
        if (Status st = problem.finish(); !st) return undo(st.message());
        if (Status st = data.finish(); !st) return undo(st.message());

        if (!step(SaveStep::KeepOldFiles, err) || (dataTarget.existed && (err = keep(pair.data)) != 0) ||
            (problemTarget.existed && (err = keep(pair.problem)) != 0))
            return undo("The old files of " + pair.problem +
                        " cannot be kept while the new ones go in: " + reason(err) + ".");

        journal.committing = true;
        if (!step(SaveStep::CommitJournal, err))
            return undo("The save journal " + pair.journal() + " cannot be written: " + reason(err) + ".");
        if (Status st = writeJournal(pair, journal); !st) {
            journal.committing = false;
            return undo(st.message());
        }

        // The data file goes first: a pair is only opened through its problem file.
        if (!step(SaveStep::ReplaceData, err) ||
            (::rename(PairPaths::fresh(pair.data).c_str(), pair.data.c_str()) != 0 && (err = errno) != 0))
            return undo("The data file " + pair.data + " cannot be replaced: " + reason(err) + ".");
        if (!step(SaveStep::ReplaceProblem, err) ||
            (::rename(PairPaths::fresh(pair.problem).c_str(), pair.problem.c_str()) != 0 &&
             (err = errno) != 0))
            return undo("The problem file " + pair.problem + " cannot be replaced: " + reason(err) + ".");
        syncFolders(pair);

        // From here the new pair stands; what is left is tidying that the next Open also does.
        if (!step(SaveStep::RemoveOldFiles, err))
            return killed ? Status::failure("The save was stopped.") : Status::success();
        removeFile(PairPaths::kept(pair.data));
        removeFile(PairPaths::kept(pair.problem));
        if (!step(SaveStep::EndJournal, err))
            return killed ? Status::failure("The save was stopped.") : Status::success();
        endJournal(pair);
        return Status::success();
    }
};

PairPaths resolvePair(const std::string& problemPath) {
    return PairPaths{followLinks(problemPath), followLinks(problemPath + ".dat")};
}

void setSaveFaultHook(std::function<FaultAction(SaveStep)> hook) {
    faultHook() = std::move(hook);
}

Status savePair(const std::string& problemPath, const std::function<void(PairOutput&, PairOutput&)>& write) {
    PairSave save;
    save.pair = resolvePair(problemPath);
    return save.run(write);
}

Status recoverPair(const PairPaths& pair, std::string& note) {
    note.clear();
    const std::string next = pair.journal() + "-next";
    if (!present(pair.journal()) && !present(next) && !present(PairPaths::fresh(pair.problem)) &&
        !present(PairPaths::fresh(pair.data)))
        return Status::success();
    FolderLock lock;
    if (Status st = lock.take(pair); !st) return st;
    return mend(pair, note);
}

PairOutput::~PairOutput() {
    if (fd_ >= 0) ::close(fd_);
}

Status PairOutput::create(const SaveTarget& target) {
    const std::string name = PairPaths::fresh(target_);
    removeFile(name);
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return Status::failure("The " + role_ + " " + target_ + " cannot be created: " + reason(errno) + ".");
    // A replaced file keeps who owns it (where the user may give it away) and who may use it.
    if (target.existed) {
        // Only root gives a file away; the group may still be one of the user's.
        if (::fchown(fd_, target.owner, target.group) != 0)
            (void)::fchown(fd_, static_cast<uid_t>(-1), target.group);
        ::fchmod(fd_, static_cast<mode_t>(target.mode));
    }
    return Status::success();
}

void PairOutput::line(std::string_view text) {
    buffer_.append(text);
    buffer_.append("\r\n");
    if (buffer_.size() >= 1 << 16) flush();
}

void PairOutput::lines(std::string_view text) {
    flush();
    if (fd_ < 0 || error_ != 0 || !writeAll(fd_, text.data(), text.size(), error_)) return;
    // Long files go to the disk while the rest is formatted, so the sync at the end has less left.
    written_ += text.size();
    constexpr std::uint64_t Started = std::uint64_t{8} << 20;
    if (written_ - startedUpTo_ >= Started) {
        ::sync_file_range(fd_, static_cast<off_t>(startedUpTo_), static_cast<off_t>(written_ - startedUpTo_),
                          SYNC_FILE_RANGE_WRITE);
        startedUpTo_ = written_;
    }
}

void PairOutput::fail(int err) {
    if (error_ == 0) error_ = err;
}

void PairOutput::flush() {
    if (!buffer_.empty() && fd_ >= 0 && error_ == 0 && writeAll(fd_, buffer_.data(), buffer_.size(), error_))
        written_ += buffer_.size();
    buffer_.clear();
}

Status PairOutput::finish() {
    flush();
    if (fd_ >= 0) {
        if (error_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL) error_ = errno;
        if (::close(fd_) != 0 && error_ == 0) error_ = errno;
        fd_ = -1;
    }
    if (error_ != 0)
        return Status::failure("The " + role_ + " " + target_ + " cannot be written: " + reason(error_) +
                               ".");
    return Status::success();
}

} // namespace quorvel
