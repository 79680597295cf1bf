/*
 * Saves a session as a problem file and a data file named path + ".dat", and loads such a pair
 * back. Saving checks the session first, writes both files under temporary names and then renames
 * them into place. Loading takes the counts from both files before it sizes the tables, then fills
 * them, and a failed load resets the session. The writers and readPair must agree field for field:
 * coefficients run with the first index fastest, function values with the last.
 */
#include "results/ProblemFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <system_error>

#include "convert/Convert.h"
#include "model/Limits.h"
#include "fit/Compute.h"
#include "fit/ThreadPool.h"
#include "results/FieldReader.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

// Messages count variables from one, so an unnamed variable at index 0 is called "variable 1". A
// names list that is too short is treated like an empty name.
std::string variableLabel(const std::vector<std::string>& names, int k) {
    const auto idx = static_cast<std::size_t>(k);
    if (idx < names.size() && !names[idx].empty()) return names[idx];
    return "variable " + integerText(k + 1);
}

std::string indexTuple(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return "(" + integerText(a) + "," + integerText(b) + "," + integerText(c) + "," + integerText(d) + ")";
}

const char* flagText(bool flag) {
    return flag ? "#TRUE#" : "#FALSE#";
}

// The grid the counts of variables 0..lastVar span, or a message naming the variable that makes
// it unreasonable. Degrees must stay below the number of values, as the panel requires.
Status checkSizes(int lastVar, const PerVar<std::int32_t>& degree, const PerVar<std::int32_t>& points,
                  const std::vector<std::string>& names, std::int64_t& grid) {
    // The product is counted afresh on each call, so readPair can call this after each variable
    // with a growing lastVar and still end with the whole grid.
    grid = 1;
    for (int k = 0; k <= lastVar; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        const std::string who = variableLabel(names, k);
        if (points[idx] < 0)
            return Status::failure("the number of intervals of " + who + " is negative (" +
                                   integerText(points[idx]) + ")");
        if (degree[idx] < 0) return Status::failure("the degree of " + who + " is negative");
        // Points counts intervals, one less than the values: with 4 intervals there are 5 values,
        // so degree 4 passes and degree 5 is refused.
        if (degree[idx] > points[idx])
            return Status::failure("the degree of " + who + " (" + integerText(degree[idx]) +
                                   ") is not less than its number of values (" +
                                   integerText(points[idx] + 1LL) + ")");
        // The count is widened to 64 bits before the 1 is added, and the limit is tested after
        // every factor, so an oversized product is not multiplied further.
        grid *= static_cast<std::int64_t>(points[idx]) + 1;
        if (grid > MaxGridPoints)
            return Status::failure("the grid is too large once " + who + " is counted (more than " +
                                   integerText(MaxGridPoints) + " points)");
    }
    return Status::success();
}

// Call it only after checkSizes has passed: no degree then exceeds its interval count, so this
// product stays within the grid already checked. Degrees 2 and 3 give 3 * 4 = 12.
std::int64_t coefficientCount(int lastVar, const PerVar<std::int32_t>& degree) {
    std::int64_t count = 1;
    for (int k = 0; k <= lastVar; ++k)
        count *= static_cast<std::int64_t>(degree[static_cast<std::size_t>(k)]) + 1;
    return count;
}

// ---- Writing ----

// One file written under a temporary name beside its target; every write is checked and the
// first error is kept.
class PendingFile {
  public:
    PendingFile(std::string target, std::string role) : target_(std::move(target)), role_(std::move(role)) {}
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() { discard(); }

    // Only a name that already exists is worth another try; any other error, such as a missing
    // folder, ends the loop at once and is the one reported.
    Status open() {
        std::random_device seed;
        std::mt19937_64 gen(seed());
        for (int attempt = 0; attempt < 16; ++attempt) {
            // The shift leaves 44 bits, so the number is never negative as a signed 64-bit value.
            // The name extends the target's own path, which keeps the later rename inside one
            // folder.
            std::string name = target_ + ".~" + integerText(static_cast<std::int64_t>(gen() >> 20));
            errno = 0;
            // "x": never reuse a name that happens to exist.
            file_ = std::fopen(name.c_str(), "wbx");
            if (file_) {
                // temp_ is set only once the file has been created here, so discard() cannot
                // remove a file that belongs to someone else.
                temp_ = std::move(name);
                copyPermissions();
                return Status::success();
            }
            if (errno != EEXIST) break;
        }
        return Status::failure("The " + role_ + " " + target_ + " cannot be created: " + reason(errno) + ".");
    }

    // The file is open in binary mode, so the line end is spelled out and reaches the disk
    // unchanged. Text gathers until 65536 bytes are waiting.
    void line(std::string_view text) {
        buffer_.append(text);
        buffer_.append("\r\n");
        if (buffer_.size() >= 1 << 16) flush();
    }

    // Lines already formatted, each with its line end.
    void lines(std::string_view text) {
        // Whatever line() has buffered must go out first, or the block would land ahead of earlier
        // lines.
        flush();
        buffer_.assign(text);
        flush();
    }

    // A write that could not be done at all, such as one without the memory to format it.
    void fail(int err) {
        // Nothing is reported here; the error waits until close() turns it into a message. An
        // earlier error is not overwritten, as it is the likelier cause.
        if (error_ == 0) error_ = err;
    }

    // Needs a file opened by open(). fclose may still have bytes of its own to write, so a full
    // disk can show up only here and its result counts like a write. file_ is cleared even on
    // failure, so that discard() does not close it twice.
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
        // To be called after a successful close(). The rename puts the whole file in place in one
        // step; on failure temp_ stays set, so the destructor removes the temporary file.
        fs::rename(temp_, target_, ec);
        if (ec)
            return Status::failure("The " + role_ + " " + target_ + " cannot be replaced: " + ec.message() +
                                   ".");
        temp_.clear();
        return Status::success();
    }

    // The destructor calls this, so every early return of a save cleans up after itself. After a
    // commit both file_ and temp_ are empty and it does nothing.
    void discard() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        if (!temp_.empty()) std::remove(temp_.c_str());
        temp_.clear();
    }

  private:
    void flush() {
        if (buffer_.empty() || !file_) return;
        // The library may report a short write without setting errno, so it is cleared first and
        // EIO stands in when it is still 0. After the first error nothing more is written, but the
        // buffer is still emptied so that it does not grow.
        errno = 0;
        if (error_ == 0 && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            error_ = errno ? errno : EIO;
        buffer_.clear();
    }

    // A replaced file keeps who may read it.
    void copyPermissions() {
        std::error_code ec;
        const fs::file_status old = fs::status(target_, ec);
        // With no regular file at the target there is nothing to copy, and the new file keeps the
        // permissions it was created with.
        if (!ec && fs::is_regular_file(old)) fs::permissions(temp_, old.permissions(), ec);
    }

    static std::string reason(int err) { return err ? std::strerror(err) : "unknown error"; }

    std::string target_, role_, temp_;
    std::FILE* file_ = nullptr;
    std::string buffer_;
    int error_ = 0;
};

// Tests what the writers rely on when they index the session's arrays without checks of their own,
// so it must pass before writeProblem or writeData runs. It changes nothing, and no file has been
// created yet when it fails.
Status checkWritable(const Session& s) {
    const int n = s.LastVar;
    if (n < 0 || n >= MaxVars)
        return Status::failure("There is no problem to save: the number of variables is not set.");
    if (s.VarName.size() < static_cast<std::size_t>(n) + 1)
        return Status::failure("There is no problem to save: the variable names are not set.");
    for (int k = 0; k <= n; ++k) {
        const std::string& name = s.VarName[static_cast<std::size_t>(k)];
        // writeProblem puts the name between plain double quotes without escaping, and the reader
        // wants the quote closed on the same line, so either character would make the file
        // unreadable.
        if (name.find_first_of("\"\r\n") != std::string::npos)
            return Status::failure(
                "The name of variable " + integerText(k + 1) + " (" + name +
                ") holds a double quote or a line break, which the problem file cannot keep.");
    }
    std::int64_t grid = 0;
    if (Status st = checkSizes(n, s.Degree, s.Points, s.VarName, grid); !st) {
        std::string message = st.message();
        // The messages of checkSizes start in lower case because readPair places them after a file
        // name and line. Here the message opens a sentence: "the degree of X is negative" becomes
        // "The degree of X is negative".
        message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        return Status::failure(message + ": the problem is not saved.");
    }
    for (int k = 0; k <= n; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        // The writers run from 0 up to and including Points, so 4 intervals need 5 values and a
        // FunVal upper bound of at least 4. Coef matters only when results will be written.
        if (s.values(k).size() < static_cast<std::size_t>(s.Points[idx]) + 1 ||
            s.FunVal.upper(k) < s.Points[idx] || (s.ResultsReady && s.Coef.upper(k) < s.Degree[idx]))
            return Status::failure("The tables of " + variableLabel(s.VarName, k) +
                                   " do not match its specification: the problem is not saved.");
    }
    // readPair refuses a stored count that differs from the grid, so a pair saved with stale
    // results could not be opened again.
    if (s.ResultsReady && s.NumData != grid)
        return Status::failure("The results do not belong to the current grid: compute again before saving.");
    return Status::success();
}

// Writes the last variable's index, one line of seven fields per variable, the results flag and,
// with results, one coefficient per line. Center and period go out as numbers, so the "*" that the
// reader accepts for them is not written.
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
    // Variables past n keep degree 0, so the four loops serve any number of variables: degrees 2
    // and 3 write 3 * 4 = 12 lines, with p0 changing fastest.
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
    // Unused variables have extent 1. Extents 200, 200, 1 and 1 give 40000 values, which make
    // three blocks: two of 16384 and a last one of 7232.
    const std::array<std::int64_t, 4> extent{p[0] + 1LL, p[1] + 1LL, p[2] + 1LL, p[3] + 1LL};
    const std::int64_t total = extent[0] * extent[1] * extent[2] * extent[3];
    constexpr std::int64_t Block = 1 << 14;
    const std::int64_t blocks = (total + Block - 1) / Block;

    auto format = [&](std::int64_t block, std::string& text) {
        std::int64_t n = block * Block;
        const std::int64_t last = std::min(total, n + Block);
        std::array<std::int32_t, 4> i{};
        std::int64_t rest = n;
        // Turns the block's first position into four indices, taking remainders from the fastest
        // index back. With extents 200, 200, 1 and 1, block 1 starts at 16384: i[1] is 16384 % 200
        // = 184 and i[0] is 81. No block therefore depends on the one before it.
        for (int k = 3; k >= 0; --k) {
            i[static_cast<std::size_t>(k)] =
                static_cast<std::int32_t>(rest % extent[static_cast<std::size_t>(k)]);
            rest /= extent[static_cast<std::size_t>(k)];
        }
        text.clear();
        for (; n < last; ++n) {
            text += printForm(s.FunVal.at(i));
            text += "\r\n";
            // Steps the indices like an odometer: the last one goes up, and one that reaches its
            // extent returns to 0 and carries into the index before it.
            for (int k = 3; k >= 0; --k) {
                const auto idx = static_cast<std::size_t>(k);
                if (++i[idx] < extent[idx]) break;
                i[idx] = 0;
            }
        }
    };

    // More threads than blocks would have nothing to do. A grid of up to 16384 points is a single
    // block and is formatted below without a pool.
    const int threads = static_cast<int>(std::min<std::int64_t>(fitThreads(), blocks));
    if (threads <= 1) {
        std::string text;
        for (std::int64_t b = 0; b < blocks; ++b) {
            format(b, text);
            out.lines(text);
        }
        return;
    }
    fit::ThreadPool pool(threads);
    // Only one batch of text is held in memory at a time. Four blocks per thread give each thread
    // several to work on between two writes; 8 threads make batches of 32 blocks.
    const std::int64_t batch = 4LL * threads;
    std::vector<std::string> texts(static_cast<std::size_t>(batch));
    std::atomic<bool> outOfMemory{false};
    for (std::int64_t first = 0; first < blocks; first += batch) {
        const std::int64_t count = std::min(batch, blocks - first);
        // Each task writes only its own texts[c], so the strings need no lock. The order of the
        // file comes from the loop that writes them after parallelFor has returned, not from which
        // thread finished first.
        pool.parallelFor(static_cast<std::size_t>(count), [&](std::size_t c, int) {
            // A failed allocation is caught inside the task and passed on through the flag, so it
            // does not leave the worker as an exception.
            try {
                format(first + static_cast<std::int64_t>(c), texts[c]);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        });
        // A batch with a missing block must not be written, as later values would move up into its
        // place. The recorded error makes close() fail, and the save stops before any rename.
        if (outOfMemory) {
            out.fail(ENOMEM);
            return;
        }
        for (std::int64_t c = 0; c < count; ++c)
            out.lines(texts[static_cast<std::size_t>(c)]);
    }
}

// Writes the last variable's index, the interval count and spacing flag of each variable, the
// variables' values, the function values and, with results, one line of six statistics. The counts
// come first so that readPair can judge the size before it reads a value.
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
        // A variable with 0 intervals gets no value line. readData skips it by the same test, and
        // the two must stay alike or each later field would be read as something else.
        if (p[static_cast<std::size_t>(k)] == 0) continue;
        const std::vector<double>& x = s.values(k);
        for (std::int32_t i = 0; i <= p[static_cast<std::size_t>(k)]; ++i)
            out.line(printForm(x[static_cast<std::size_t>(i)]));
    }
    writeFunctionValues(s, p, out);
    if (!s.ResultsReady) return;
    // The order of these six fields is fixed by readPair, which reads the grid count first and
    // then the five statistics of its stats table.
    out.line(integerText(s.NumData) + "," + generalNumberText(s.CorrCoef) + "," +
             generalNumberText(s.StdError) + "," + generalNumberText(s.SumSqResid) + "," +
             generalNumberText(s.AvgFunGiven) + "," + generalNumberText(s.AvgFunEst));
}

// ---- Reading ----

// The fields of one file, with messages that name the file and the line.
class FileFields {
  public:
    FileFields(std::string name, std::string role) : name_(std::move(name)), role_(std::move(role)) {}

    // The other methods use reader_, which exists only after this has succeeded. A folder is ruled
    // out first because some platforms let one be opened for reading and fail only later. Binary
    // mode keeps offsets in step with the file's size in bytes.
    Status open() {
        std::error_code ec;
        if (fs::is_directory(name_, ec)) return Status::failure(name_ + ": the " + role_ + " is a folder.");
        errno = 0;
        if (!buf_.open(name_, std::ios::in | std::ios::binary))
            return Status::failure(name_ + ": the " + role_ + " cannot be opened (" +
                                   (errno ? std::strerror(errno) : "unknown error") + ").");
        size_ = fs::file_size(name_, ec);
        // An unknown size becomes the largest value, which mayHold takes as "cannot tell" and lets
        // pass.
        if (ec) size_ = std::numeric_limits<std::uintmax_t>::max();
        reader_.emplace(buf_);
        return Status::success();
    }

    // False when the rest of the file is too short for this many more fields (each needs at
    // least one character and a separator), so that no table is sized for fields that are
    // not there.
    bool mayHold(std::int64_t fields) const {
        if (fields <= 0 || size_ == std::numeric_limits<std::uintmax_t>::max()) return true;
        const std::uint64_t left = size_ > reader_->offset() ? size_ - reader_->offset() : 0;
        // The last field needs no separator, hence the added 1: the 9 bytes of "1,2,3,4,5" give 9
        // / 2 + 1 = 5 fields. A true result is no promise that the fields are there, since longer
        // fields take more room.
        return left / 2 + 1 >= static_cast<std::uint64_t>(fields);
    }

    Status fail(std::int64_t line, const std::string& detail) const {
        return Status::failure(name_ + ", line " + integerText(line) + ": " + detail + ".");
    }

    // what is a callable, so its text is built only when a message needs it and not for each of
    // the many values read. The field stays in field_, where the typed readers below find its text
    // and line.
    template <typename What> Status field(What&& what) {
        switch (reader_->next(field_)) {
        case FieldResult::Ok: return Status::success();
        case FieldResult::End:
            // Nothing consumed and nothing left to read means an empty file, which gets a plainer
            // message than one that stops midway.
            if (buf_.sgetc() == std::char_traits<char>::eof() && reader_->offset() == 0)
                return fail(field_.line, "the file is empty where " + what() + " should be");
            return fail(field_.line, "the file ends where " + what() + " should be");
        case FieldResult::UnclosedQuote:
            return fail(field_.line, what() + " opens a double quote that its line does not close");
        case FieldResult::TextAfterQuote:
            return fail(field_.line, "unexpected text follows the closing quote of " + what());
        }
        return fail(field_.line, "unreadable field");
    }

    template <typename What> Status number(double& value, What&& what) {
        if (Status st = field(what); !st) return st;
        return checkNumber(parseNumberField(field_.text, value), what);
    }

    template <typename What> Status integer(std::int32_t& value, What&& what) {
        double v = 0;
        if (Status st = number(v, what); !st) return st;
        // A number can be well formed and still not fit an integer, so this failure has its own
        // message. value is assigned only on success.
        const std::optional<std::int32_t> rounded = roundToInt32(v);
        if (!rounded)
            return fail(field_.line, what() + " is not a whole number in range: \"" + field_.text + "\"");
        value = *rounded;
        return Status::success();
    }

    template <typename What> Status flag(bool& value, What&& what) {
        if (Status st = field(what); !st) return st;
        const std::optional<bool> f = parseFlagField(field_.text);
        if (!f) return fail(field_.line, what() + " is not #TRUE# or #FALSE#: \"" + field_.text + "\"");
        value = *f;
        return Status::success();
    }

    template <typename What> Status text(std::string& value, What&& what) {
        if (Status st = field(what); !st) return st;
        value = field_.text;
        return Status::success();
    }

    // A number that "*" may stand for; star is set and value left alone for "*".
    template <typename What> Status numberOrStar(std::string& text, bool& star, double& value, What&& what) {
        if (Status st = field(what); !st) return st;
        text = field_.text;
        // Only a bare * counts as the star; a quoted one goes on to the number parser like other
        // text.
        star = !field_.quoted && text == "*";
        if (star) return Status::success();
        return checkNumber(parseNumberField(text, value), what);
    }

    // The line of the field read last, for complaints about a value that was read well but does
    // not fit the rest of the pair.
    std::int64_t lastLine() const { return field_.line; }

  private:
    template <typename What> Status checkNumber(NumberField result, What&& what) const {
        switch (result) {
        case NumberField::Ok: return Status::success();
        case NumberField::TooLarge:
            return fail(field_.line, what() + " is too large a number: \"" + field_.text + "\"");
        case NumberField::NotANumber: break;
        }
        return fail(field_.line, what() + " is not a number: \"" + field_.text + "\"");
    }

    std::string name_, role_;
    std::filebuf buf_;
    std::uintmax_t size_ = 0;
    std::optional<FieldReader> reader_;
    Field field_;
};

// Reads the problem file up to the results flag, then the data file's counts, and only then the
// coefficients and the data. It fills s as it goes, so after a failure s is half loaded;
// ReadProblemFiles resets it.
Status readPair(const std::string& path, Session& s, LoadedTexts& texts) {
    if (path.empty()) return Status::failure("No problem file was named.");
    FileFields pf(path, "problem file");
    if (Status st = pf.open(); !st) return st;

    std::int32_t lastVar = 0;
    if (Status st = pf.integer(lastVar, [] { return std::string("the number of variables"); }); !st)
        return st;
    if (lastVar < 0 || lastVar >= MaxVars)
        return pf.fail(pf.lastLine(), "the number of variables is out of range (" + integerText(lastVar) +
                                          " where 0 to 3 stand for one to four variables)");
    s.LastVar = lastVar;
    s.ResetVariableArrays();
    s.VarName.assign(static_cast<std::size_t>(lastVar) + 1, std::string());

    for (int k = 0; k <= lastVar; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        const std::string ordinal = "variable " + integerText(k + 1);
        // Makes the callable that field() expects. what is captured by value because the inner
        // lambda outlives the call to of; the variable's label is looked up only when a message is
        // built.
        auto of = [&](const char* what) {
            return [&, what] { return std::string(what) + " of " + variableLabel(s.VarName, k); };
        };
        if (Status st = pf.text(s.VarName[idx], [&] { return "the name of " + ordinal; }); !st) return st;
        if (Status st = pf.number(s.LowerLimit[idx], of("the lower limit")); !st) return st;
        if (Status st = pf.number(s.UpperLimit[idx], of("the upper limit")); !st) return st;
        bool star = false;
        double center = 0;
        if (Status st = pf.numberOrStar(texts.centerText[idx], star, center, of("the center")); !st)
            return st;
        // A star puts the center in the middle of the interval: limits 2 and 6 give 4. The field's
        // own text stays in texts.centerText, so the caller can tell a star from a number.
        s.Center[idx] = star ? (s.UpperLimit[idx] + s.LowerLimit[idx]) / 2 : center;
        if (Status st = pf.flag(s.PowerBasis[idx], of("the basis flag")); !st) return st;
        std::string periodText;
        double period = 0;
        if (Status st = pf.numberOrStar(periodText, star, period, of("the period")); !st) return st;
        s.Period[idx] = star ? 2 * s.pi : period;
        if (Status st = pf.integer(s.Degree[idx], of("the degree")); !st) return st;
        if (s.Degree[idx] < 0)
            return pf.fail(pf.lastLine(), "the degree of " + variableLabel(s.VarName, k) + " is negative");
        // The file has no field for this flag, so it is set here for each variable.
        s.TrigBasis[idx] = false;
    }
    bool results = false;
    if (Status st = pf.flag(results, [] { return std::string("the results flag"); }); !st) return st;

    // The data file's counts come before any table is sized, so that a hostile count is refused
    // before it costs memory.
    FileFields df(path + ".dat", "data file");
    if (Status st = df.open(); !st) return st;
    std::int32_t dataLastVar = 0;
    if (Status st = df.integer(dataLastVar, [] { return std::string("the number of variables"); }); !st)
        return st;
    if (dataLastVar != lastVar)
        return df.fail(df.lastLine(), "the number of variables (" + integerText(dataLastVar) +
                                          ") differs from the problem file's (" + integerText(lastVar) + ")");
    std::int64_t grid = 1;
    for (int k = 0; k <= lastVar; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        auto of = [&](const char* what) {
            return [&, what] { return std::string(what) + " of " + variableLabel(s.VarName, k); };
        };
        if (Status st = df.integer(s.Points[idx], of("the number of intervals")); !st) return st;
        // The spacing flag is read next and moves lastLine() on, so the line of the count is kept
        // for a message about the count.
        const std::int64_t pointsLine = df.lastLine();
        if (Status st = df.flag(s.Spaced[idx], of("the spacing flag")); !st) return st;
        // Checked after each variable, so the first one that makes the grid too large is named and
        // the counts after it are not read.
        if (Status st = checkSizes(k, s.Degree, s.Points, s.VarName, grid); !st)
            return df.fail(pointsLine, st.message());
    }

    // Entries past lastVar stay 0, so each four-deep loop below runs once for an unused variable.
    PerVar<std::int32_t> d{}, p{};
    for (int k = 0; k <= lastVar; ++k) {
        d[static_cast<std::size_t>(k)] = s.Degree[static_cast<std::size_t>(k)];
        p[static_cast<std::size_t>(k)] = s.Points[static_cast<std::size_t>(k)];
    }

    // With store false the fields are read and checked but not kept, so this can run before Coef
    // has been sized. The loops repeat the order of writeProblem, p0 fastest.
    auto readCoefficients = [&](bool store) -> Status {
        for (std::int32_t p3 = 0; p3 <= d[3]; ++p3)
            for (std::int32_t p2 = 0; p2 <= d[2]; ++p2)
                for (std::int32_t p1 = 0; p1 <= d[1]; ++p1)
                    for (std::int32_t p0 = 0; p0 <= d[0]; ++p0) {
                        double v = 0;
                        Status st =
                            pf.number(v, [&] { return "the coefficient " + indexTuple(p0, p1, p2, p3); });
                        if (!st) return st;
                        if (store) s.Coef(p0, p1, p2, p3) = v;
                    }
        return Status::success();
    };
    const std::int64_t coefficients = results ? coefficientCount(lastVar, d) : 0;
    // The file is too short for its coefficients, so it is read without a table just to find the
    // exact line and coefficient where it goes wrong. The general message follows only if that
    // pass finds no fault.
    if (!pf.mayHold(coefficients)) {
        if (Status st = readCoefficients(false); !st) return st;
        return pf.fail(pf.lastLine(), "the file ends before its coefficients do");
    }
    if (!s.Coef.recreate(d[0], d[1], d[2], d[3]))
        return Status::failure("There is not enough memory for the coefficients of " + path + ".");
    s.ResultsReady = results;
    if (results)
        if (Status st = readCoefficients(true); !st) return st;

    // Reads the variables' values and then the function values, in the order of writeData, with i3
    // fastest. With store false no table is touched, as in readCoefficients.
    auto readData = [&](bool store) -> Status {
        for (int k = 0; k < MaxVars; ++k) {
            const std::int32_t m = p[static_cast<std::size_t>(k)];
            if (m == 0) continue;
            std::vector<double>* x = store ? &s.values(k) : nullptr;
            for (std::int32_t i = 0; i <= m; ++i) {
                double v = 0;
                Status st = df.number(v, [&] {
                    return "value " + integerText(i + 1LL) + " of " + variableLabel(s.VarName, k);
                });
                if (!st) return st;
                if (x) (*x)[static_cast<std::size_t>(i)] = v;
            }
        }
        for (std::int32_t i0 = 0; i0 <= p[0]; ++i0)
            for (std::int32_t i1 = 0; i1 <= p[1]; ++i1)
                for (std::int32_t i2 = 0; i2 <= p[2]; ++i2)
                    for (std::int32_t i3 = 0; i3 <= p[3]; ++i3) {
                        double v = 0;
                        Status st = df.number(
                            v, [&] { return "the function value at " + indexTuple(i0, i1, i2, i3); });
                        if (!st) return st;
                        if (store) s.FunVal(i0, i1, i2, i3) = v;
                    }
        return Status::success();
    };
    // Counts every field still to come: intervals 4 and 2 give 5 * 3 = 15 function values and 5 +
    // 3 = 8 variable values, so 23 fields, or 29 with the six statistics.
    std::int64_t dataFields = grid + (results ? 6 : 0);
    for (int k = 0; k < MaxVars; ++k)
        if (p[static_cast<std::size_t>(k)] != 0) dataFields += p[static_cast<std::size_t>(k)] + 1LL;
    // Must come before the tables are sized, so that a short file with large counts costs a read
    // and not the memory.
    if (!df.mayHold(dataFields)) {
        if (Status st = readData(false); !st) return st;
        return df.fail(df.lastLine(), "the file ends before its data do");
    }
    for (int k = 0; k <= lastVar; ++k) {
        if (!s.ResizeVarValues(k))
            return Status::failure("There is not enough memory for the values of " + path + ".dat.");
        s.ValuesGiven[static_cast<std::size_t>(k)] = true;
    }
    if (!s.FunVal.recreate(p[0], p[1], p[2], p[3]))
        return Status::failure("There is not enough memory for the function values of " + path + ".dat.");
    if (Status st = readData(true); !st) return st;

    if (results) {
        std::int32_t numData = 0;
        if (Status st = df.integer(numData, [] { return std::string("the number of grid points"); }); !st)
            return st;
        // grid still holds the product from the last checkSizes call, which covered all the
        // variables.
        if (numData != grid)
            return df.fail(df.lastLine(), "the number of grid points (" + integerText(numData) +
                                              ") differs from the product of the counts (" +
                                              integerText(grid) + ")");
        s.NumData = numData;
        const std::pair<double*, const char*> stats[] = {
            {&s.CorrCoef, "the correlation coefficient"},
            {&s.StdError, "the standard error"},
            {&s.SumSqResid, "the sum of squared residuals"},
            {&s.AvgFunGiven, "the average of the given values"},
            {&s.AvgFunEst, "the average of the estimated values"}};
        // The init-capture copies what because a lambda cannot capture a structured binding by
        // name in C++17.
        for (const auto& [field, what] : stats)
            if (Status st = df.number(*field, [what = what] { return std::string(what); }); !st) return st;
    } else {
        // Without results the file has no statistics line, so the count comes from the grid
        // itself.
        s.NumData = static_cast<std::int32_t>(grid);
    }

    s.Deg0 = d[0], s.Deg1 = d[1], s.Deg2 = d[2], s.Deg3 = d[3];
    s.Pts0 = p[0], s.Pts1 = p[1], s.Pts2 = p[2], s.Pts3 = p[3];
    for (int k = 0; k <= lastVar; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        // Limits 0 and 10 with 4 intervals give a step of 2.5. A variable with 0 intervals gets 0
        // instead of a division by zero.
        s.Step[idx] = p[idx] != 0 ? (s.UpperLimit[idx] - s.LowerLimit[idx]) / p[idx] : 0.0;
    }
    return Status::success();
}

} // namespace

// Both new files are complete and closed before either target is touched, so a failure up to that
// point leaves the old pair as it was, and the PendingFile destructors remove the temporary files.
Status WriteProblemFiles(const Session& session, const std::string& path) {
    if (path.empty()) return Status::failure("No problem file was named.");
    if (Status st = checkWritable(session); !st) return st;

    PendingFile problem(path, "problem file");
    PendingFile data(path + ".dat", "data file");
    // Both files are created before anything is formatted, so a folder that refuses them is found
    // before the long part of the save.
    if (Status st = problem.open(); !st) return st;
    if (Status st = data.open(); !st) return st;
    writeProblem(session, problem);
    if (Status st = problem.close(); !st) return st;
    writeData(session, data);
    if (Status st = data.close(); !st) return st;

    // The data file goes first: a pair is only opened through its problem file.
    if (Status st = data.commit(); !st) return st;
    // By now the new data file is in place and is not taken back, so the message has to tell the
    // user that the two files may no longer belong together.
    if (Status st = problem.commit(); !st)
        return Status::failure(st.message() + " The data file " + path + ".dat has already been replaced.");
    return Status::success();
}

// The session is loaded in place, so a failure does not bring back the problem it held before: it
// ends in the startUp() state with empty texts.
Status ReadProblemFiles(const std::string& path, Session& session, LoadedTexts& texts) {
    texts = LoadedTexts{};
    Status st = Status::success();
    try {
        // An exception thrown while strings or tables grow is turned into a failed status here, so
        // it goes through the same reset as a bad file.
        st = readPair(path, session, texts);
    } catch (const std::exception&) {
        st = Status::failure("There is not enough memory to read " + path + ".");
    }
    if (!st) {
        // These two strings do not come from the pair, so they are set aside, carried past
        // startUp() and put back.
        std::string startDir = std::move(session.StartDir);
        std::string savedDecimal = std::move(session.SavedDecimal);
        session.startUp();
        session.StartDir = std::move(startDir);
        session.SavedDecimal = std::move(savedDecimal);
        texts = LoadedTexts{};
    }
    return st;
}

} // namespace quorvel
