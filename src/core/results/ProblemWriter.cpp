#include "results/ProblemFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <random>
#include <system_error>

#include "convert/Convert.h"
#include "fit/Compute.h"
#include "fit/ThreadPool.h"
#include "results/ProblemSizes.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

const char* flagText(bool flag) {
    return flag ? "#TRUE#" : "#FALSE#";
}

// One file written under a temporary name beside its target; every write is checked and the
// first error is kept.
class PendingFile {
  public:
    PendingFile(std::string target, std::string role) : target_(std::move(target)), role_(std::move(role)) {}
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() { discard(); }

    Status open() {
        // The name only has to differ from files that exist; "x" below refuses those.
        std::mt19937_64 gen(
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            reinterpret_cast<std::uintptr_t>(this));
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string name = target_ + ".~" + integerText(static_cast<std::int64_t>(gen() >> 20));
            errno = 0;
            // "x": never reuse a name that happens to exist.
            file_ = std::fopen(name.c_str(), "wbx");
            if (file_) {
                temp_ = std::move(name);
                copyPermissions();
                return Status::success();
            }
            if (errno != EEXIST) break;
        }
        return Status::failure("The " + role_ + " " + target_ + " cannot be created: " + reason(errno) + ".");
    }

    void line(std::string_view text) {
        buffer_.append(text);
        buffer_.append("\r\n");
        if (buffer_.size() >= 1 << 16) flush();
    }

    // Lines already formatted, each with its line end.
    void lines(std::string_view text) {
        flush();
        buffer_.assign(text);
        flush();
    }

    // A write that could not be done at all, such as one without the memory to format it.
    void fail(int err) {
        if (error_ == 0) error_ = err;
    }

    Status close() {
        flush();
        errno = 0;
        if (std::fclose(file_) != 0 && error_ == 0) error_ = errno ? errno : EIO;
        file_ = nullptr;
        if (error_ != 0)
            return Status::failure("The " + role_ + " " + target_ + " cannot be written: " + reason(error_) +
                                   ".");
        return Status::success();
    }

    // Puts the written file in place of the target.
    Status commit() {
        std::error_code ec;
        fs::rename(temp_, target_, ec);
        if (ec)
            return Status::failure("The " + role_ + " " + target_ + " cannot be replaced: " + ec.message() +
                                   ".");
        temp_.clear();
        return Status::success();
    }

    void discard() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        if (!temp_.empty()) std::remove(temp_.c_str());
        temp_.clear();
    }

  private:
    void flush() {
        if (buffer_.empty() || !file_) return;
        errno = 0;
        if (error_ == 0 && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            error_ = errno ? errno : EIO;
        buffer_.clear();
    }

    // A replaced file keeps who may read it.
    void copyPermissions() {
        std::error_code ec;
        const fs::file_status old = fs::status(target_, ec);
        if (!ec && fs::is_regular_file(old)) fs::permissions(temp_, old.permissions(), ec);
    }

    static std::string reason(int err) { return err ? std::strerror(err) : "unknown error"; }

    std::string target_, role_, temp_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
    int error_ = 0;
};

Status checkWritable(const Session& s) {
    const int n = s.LastVar;
    if (n < 0 || n >= MaxVars)
        return Status::failure("There is no problem to save: the number of variables is not set.");
    if (s.VarName.size() < static_cast<std::size_t>(n) + 1)
        return Status::failure("There is no problem to save: the variable names are not set.");
    for (int k = 0; k <= n; ++k) {
        const std::string& name = s.VarName[static_cast<std::size_t>(k)];
        if (name.find_first_of("\"\r\n") != std::string::npos)
            return Status::failure(
                "The name of variable " + integerText(k + 1) + " (" + name +
                ") holds a double quote or a line break, which the problem file cannot keep.");
    }
    std::int64_t grid = 0;
    if (Status st = checkProblemSizes(n, s.Degree, s.Points, s.VarName, grid); !st) {
        std::string message = st.message();
        message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        return Status::failure(message + ": the problem is not saved.");
    }
    for (int k = 0; k <= n; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        if (s.values(k).size() < static_cast<std::size_t>(s.Points[idx]) + 1 ||
            s.FunVal.upper(k) < s.Points[idx] || (s.ResultsReady && s.Coef.upper(k) < s.Degree[idx]))
            return Status::failure("The tables of " + problemVariableLabel(s.VarName, k) +
                                   " do not match its specification: the problem is not saved.");
    }
    if (s.ResultsReady && s.NumData != grid)
        return Status::failure("The results do not belong to the current grid: compute again before saving.");
    return Status::success();
}

void writeProblem(const Session& s, PendingFile& out) {
    const int n = s.LastVar;
    out.line(printForm(n));
    for (int k = 0; k <= n; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        std::string line = "\"" + s.VarName[idx] + "\"";
        line += "," + generalNumberText(s.LowerLimit[idx]);
        line += "," + generalNumberText(s.UpperLimit[idx]);
        line += "," + generalNumberText(s.Center[idx]);
        line += std::string(",") + flagText(s.PowerBasis[idx]);
        line += "," + generalNumberText(s.Period[idx]);
        line += "," + integerText(s.Degree[idx]);
        out.line(line);
    }
    out.line(flagText(s.ResultsReady));
    if (!s.ResultsReady) return;
    PerVar<std::int32_t> d{};
    for (int k = 0; k <= n; ++k)
        d[static_cast<std::size_t>(k)] = s.Degree[static_cast<std::size_t>(k)];
    for (std::int32_t p3 = 0; p3 <= d[3]; ++p3)
        for (std::int32_t p2 = 0; p2 <= d[2]; ++p2)
            for (std::int32_t p1 = 0; p1 <= d[1]; ++p1)
                for (std::int32_t p0 = 0; p0 <= d[0]; ++p0)
                    out.line(printForm(s.Coef(p0, p1, p2, p3)));
}

// The function values in the file's order (the last index fastest). Formatting them is most of
// the cost of a save, so large grids are formatted a block at a time on every thread and then
// written in order; the text is the same whatever the number of threads.
void writeFunctionValues(const Session& s, const PerVar<std::int32_t>& p, PendingFile& out) {
    const std::array<std::int64_t, 4> extent{p[0] + 1LL, p[1] + 1LL, p[2] + 1LL, p[3] + 1LL};
    const std::int64_t total = extent[0] * extent[1] * extent[2] * extent[3];
    constexpr std::int64_t Block = 1 << 14;
    const std::int64_t blocks = (total + Block - 1) / Block;

    auto format = [&](std::int64_t block, std::string& text) {
        std::int64_t n = block * Block;
        const std::int64_t last = std::min(total, n + Block);
        std::array<std::int32_t, 4> i{};
        std::int64_t rest = n;
        for (int k = 3; k >= 0; --k) {
            i[static_cast<std::size_t>(k)] =
                static_cast<std::int32_t>(rest % extent[static_cast<std::size_t>(k)]);
            rest /= extent[static_cast<std::size_t>(k)];
        }
        text.clear();
        for (; n < last; ++n) {
            text += printForm(s.FunVal.at(i));
            text += "\r\n";
            for (int k = 3; k >= 0; --k) {
                const auto idx = static_cast<std::size_t>(k);
                if (++i[idx] < extent[idx]) break;
                i[idx] = 0;
            }
        }
    };

    auto inOrder = [&] {
        std::string text;
        for (std::int64_t b = 0; b < blocks; ++b) {
            format(b, text);
            out.lines(text);
        }
    };
    const int threads = static_cast<int>(std::min<std::int64_t>(fitThreads(), blocks));
    if (threads <= 1) return inOrder();
    std::optional<fit::ThreadPool> pool;
    try {
        pool.emplace(threads);
    } catch (const std::system_error&) {
        return inOrder(); // no threads to be had: one is enough
    }
    const std::int64_t batch = 4LL * threads;
    std::vector<std::string> texts(static_cast<std::size_t>(batch));
    std::atomic<bool> outOfMemory{false};
    for (std::int64_t first = 0; first < blocks; first += batch) {
        const std::int64_t count = std::min(batch, blocks - first);
        pool->parallelFor(static_cast<std::size_t>(count), [&](std::size_t c, int) {
            try {
                format(first + static_cast<std::int64_t>(c), texts[c]);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        });
        if (outOfMemory) {
            out.fail(ENOMEM);
            return;
        }
        for (std::int64_t c = 0; c < count; ++c)
            out.lines(texts[static_cast<std::size_t>(c)]);
    }
}

void writeData(const Session& s, PendingFile& out) {
    const int n = s.LastVar;
    out.line(printForm(n));
    for (int k = 0; k <= n; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        out.line(printForm(s.Points[idx]));
        out.line(flagText(s.Spaced[idx]));
    }
    PerVar<std::int32_t> p{};
    for (int k = 0; k <= n; ++k)
        p[static_cast<std::size_t>(k)] = s.Points[static_cast<std::size_t>(k)];
    for (int k = 0; k <= n; ++k) {
        if (p[static_cast<std::size_t>(k)] == 0) continue;
        const std::vector<double>& x = s.values(k);
        for (std::int32_t i = 0; i <= p[static_cast<std::size_t>(k)]; ++i)
            out.line(printForm(x[static_cast<std::size_t>(i)]));
    }
    writeFunctionValues(s, p, out);
    if (!s.ResultsReady) return;
    out.line(integerText(s.NumData) + "," + generalNumberText(s.CorrCoef) + "," +
             generalNumberText(s.StdError) + "," + generalNumberText(s.SumSqResid) + "," +
             generalNumberText(s.AvgFunGiven) + "," + generalNumberText(s.AvgFunEst));
}

Status writePair(const Session& session, const std::string& path) {
    if (Status st = checkWritable(session); !st) return st;

    PendingFile problem(path, "problem file");
    PendingFile data(path + ".dat", "data file");
    if (Status st = problem.open(); !st) return st;
    if (Status st = data.open(); !st) return st;
    writeProblem(session, problem);
    if (Status st = problem.close(); !st) return st;
    writeData(session, data);
    if (Status st = data.close(); !st) return st;

    // The data file goes first: a pair is only opened through its problem file.
    if (Status st = data.commit(); !st) return st;
    if (Status st = problem.commit(); !st)
        return Status::failure(st.message() + " The data file " + path + ".dat has already been replaced.");
    return Status::success();
}

} // namespace

Status WriteProblemFiles(const Session& session, const std::string& path) {
    if (path.empty()) return Status::failure("No problem file was named.");
    try {
        return writePair(session, path);
    } catch (const std::bad_alloc&) {
        return Status::failure("There is not enough memory to save the problem to " + path + ".");
    } catch (const std::exception& e) {
        return Status::failure("The problem could not be saved to " + path + ": " + e.what() + ".");
    }
}

} // namespace quorvel
