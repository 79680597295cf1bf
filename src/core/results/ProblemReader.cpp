#include "results/ProblemFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "convert/Convert.h"
#include "results/FieldReader.h"
#include "results/PairTransaction.h"
#include "results/ProblemSizes.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

std::string indexTuple(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return "(" + integerText(a) + "," + integerText(b) + "," + integerText(c) + "," + integerText(d) + ")";
}

// Longest fields the format can need: a name may be long, a number or a flag never is.
constexpr std::size_t MaxNameLength = 1 << 16;
constexpr std::size_t MaxNumberLength = 1 << 10;

// Reads a file straight through its descriptor, so that what was checked is what is read.
class DescriptorBuffer : public std::streambuf {
  public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
    ~DescriptorBuffer() override { ::close(fd_); }

  protected:
    int_type underflow() override {
        const ssize_t got = readSome(buffer_, sizeof buffer_);
        if (got <= 0) return traits_type::eof();
        setg(buffer_, buffer_, buffer_ + got);
        return traits_type::to_int_type(buffer_[0]);
    }
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        if (gptr() != egptr()) return std::streambuf::xsgetn(s, n);
        const ssize_t got = readSome(s, static_cast<std::size_t>(n));
        return got > 0 ? got : 0;
    }

  private:
    ssize_t readSome(char* to, std::size_t n) {
        for (;;) {
            const ssize_t got = ::read(fd_, to, n);
            if (got >= 0 || errno != EINTR) return got;
        }
    }

    int fd_;
    char buffer_[4096];
};

std::string kindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, ";
    if (S_ISFIFO(mode)) return "a named pipe, ";
    if (S_ISCHR(mode)) return "a character device, ";
    if (S_ISBLK(mode)) return "a block device, ";
    if (S_ISSOCK(mode)) return "a socket, ";
    return "";
}

// The fields of one file, with messages that name the file and the line.
class FileFields {
  public:
    FileFields(std::string name, std::string role, bool lineEndRequired)
        : name_(std::move(name)), role_(std::move(role)), lineEndRequired_(lineEndRequired) {}

    // Only a regular file is read: a pipe or a device could block or never end. The file is
    // opened without waiting so that a pipe is refused rather than waited on.
    Status open() {
        errno = 0;
        const int fd = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            const int err = errno;
            if (err == ENXIO) return Status::failure(name_ + ": the " + role_ + " is not a regular file.");
            return Status::failure(name_ + ": the " + role_ + " cannot be opened (" +
                                   (err ? std::strerror(err) : "unknown error") + ").");
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Status::failure(name_ + ": the " + role_ + " is " + kindOfFile(st.st_mode) +
                                   "not a regular file.");
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        size_ = static_cast<std::uintmax_t>(st.st_size);
        buf_.emplace(fd);
        reader_.emplace(*buf_);
        return Status::success();
    }

    // False when the rest of the file is too short for this many more fields (each needs at
    // least one character and a separator), so that no table is sized for fields that are
    // not there.
    bool mayHold(std::int64_t fields) const {
        if (fields <= 0 || size_ == std::numeric_limits<std::uintmax_t>::max()) return true;
        const std::uint64_t left = size_ > reader_->offset() ? size_ - reader_->offset() : 0;
        return left / 2 + 1 >= static_cast<std::uint64_t>(fields);
    }

    Status fail(std::int64_t line, const std::string& detail) const {
        return Status::failure(name_ + ", line " + integerText(line) + ": " + detail + ".");
    }

    template <typename What> Status field(What&& what, std::size_t maxLength = MaxNumberLength) {
        switch (reader_->next(field_, maxLength)) {
        case FieldResult::Ok:
            // The program ends every line it writes; a data file that stops inside its last
            // field has been cut short.
            if (lineEndRequired_ && field_.atFileEnd)
                return fail(field_.line, "the file ends inside " + what() + " (\"" +
                                             fieldExcerpt(field_.text) +
                                             "\" without its line end): it is cut short");
            return Status::success();
        case FieldResult::End:
            if (buf_->sgetc() == std::char_traits<char>::eof() && reader_->offset() == 0)
                return fail(field_.line, "the file is empty where " + what() + " should be");
            return fail(field_.line, "the file ends where " + what() + " should be");
        case FieldResult::UnclosedQuote:
            return fail(field_.line, what() + " opens a double quote that its line does not close");
        case FieldResult::TextAfterQuote:
            return fail(field_.line, "unexpected text follows the closing quote of " + what());
        case FieldResult::TooLong:
            return fail(field_.line, what() + " is longer than any this file can hold (more than " +
                                         integerText(static_cast<std::int64_t>(maxLength)) +
                                         " characters): \"" + fieldExcerpt(field_.text) + "\"");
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
        const std::optional<std::int32_t> rounded = roundToInt32(v);
        if (!rounded)
            return fail(field_.line,
                        what() + " is not a whole number in range: \"" + fieldExcerpt(field_.text) + "\"");
        value = *rounded;
        return Status::success();
    }

    template <typename What> Status flag(bool& value, What&& what) {
        if (Status st = field(what); !st) return st;
        const std::optional<bool> f = parseFlagField(field_.text);
        if (!f)
            return fail(field_.line,
                        what() + " is not #TRUE# or #FALSE#: \"" + fieldExcerpt(field_.text) + "\"");
        value = *f;
        return Status::success();
    }

    template <typename What> Status text(std::string& value, What&& what) {
        if (Status st = field(what, MaxNameLength); !st) return st;
        value = std::move(field_.text);
        return Status::success();
    }

    // A number that "*" may stand for; star is set and value left alone for "*".
    template <typename What> Status numberOrStar(std::string& text, bool& star, double& value, What&& what) {
        if (Status st = field(what); !st) return st;
        text = field_.text;
        // A quoted field is its text without the quotes, so a quoted "*" stands for the midpoint too.
        star = text == "*";
        if (star) return Status::success();
        return checkNumber(parseNumberField(text, value), what);
    }

    std::int64_t lastLine() const { return field_.line; }

  private:
    template <typename What> Status checkNumber(NumberField result, What&& what) const {
        switch (result) {
        case NumberField::Ok: return Status::success();
        case NumberField::TooLarge:
            return fail(field_.line,
                        what() + " is too large a number: \"" + fieldExcerpt(field_.text) + "\"");
        case NumberField::NotANumber: break;
        }
        return fail(field_.line, what() + " is not a number: \"" + fieldExcerpt(field_.text) + "\"");
    }

    std::string name_, role_;
    bool lineEndRequired_;
    std::optional<DescriptorBuffer> buf_;
    std::uintmax_t size_ = 0;
    std::optional<FieldReader> reader_;
    Field field_;
};

Status readPair(const std::string& path, Session& s, LoadedTexts& texts) {
    if (path.empty()) return Status::failure("No problem file was named.");
    // A save cut short is finished or undone first, so that what is read is one whole pair.
    if (Status st = recoverPair(resolvePair(path), texts.recovery); !st) return st;
    FileFields pf(path, "problem file", false);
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
        auto of = [&](const char* what) {
            return [&, what] { return std::string(what) + " of " + problemVariableLabel(s.VarName, k); };
        };
        if (Status st = pf.text(s.VarName[idx], [&] { return "the name of " + ordinal; }); !st) return st;
        if (Status st = pf.number(s.LowerLimit[idx], of("the lower limit")); !st) return st;
        if (Status st = pf.number(s.UpperLimit[idx], of("the upper limit")); !st) return st;
        bool star = false;
        double center = 0;
        if (Status st = pf.numberOrStar(texts.centerText[idx], star, center, of("the center")); !st)
            return st;
        s.Center[idx] = star ? (s.UpperLimit[idx] + s.LowerLimit[idx]) / 2 : center;
        if (Status st = pf.flag(s.PowerBasis[idx], of("the basis flag")); !st) return st;
        std::string periodText;
        double period = 0;
        if (Status st = pf.numberOrStar(periodText, star, period, of("the period")); !st) return st;
        s.Period[idx] = star ? 2 * s.pi : period;
        if (Status st = pf.integer(s.Degree[idx], of("the degree")); !st) return st;
        if (s.Degree[idx] < 0)
            return pf.fail(pf.lastLine(),
                           "the degree of " + problemVariableLabel(s.VarName, k) + " is negative");
        s.TrigBasis[idx] = false;
    }
    bool results = false;
    if (Status st = pf.flag(results, [] { return std::string("the results flag"); }); !st) return st;

    // The data file's counts come before any table is sized, so that a hostile count is refused
    // before it costs memory.
    FileFields df(path + ".dat", "data file", true);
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
            return [&, what] { return std::string(what) + " of " + problemVariableLabel(s.VarName, k); };
        };
        if (Status st = df.integer(s.Points[idx], of("the number of intervals")); !st) return st;
        const std::int64_t pointsLine = df.lastLine();
        if (Status st = df.flag(s.Spaced[idx], of("the spacing flag")); !st) return st;
        // The panel takes at least 2 values of a variable, so a problem with one could be neither
        // fitted nor saved once opened.
        if (s.Points[idx] == 0)
            return df.fail(pointsLine, problemVariableLabel(s.VarName, k) +
                                           " has a single value (0 intervals), and every variable needs at "
                                           "least 2 values");
        if (Status st = checkProblemSizes(k, s.Degree, s.Points, s.VarName, grid); !st)
            return df.fail(pointsLine, st.message());
    }

    PerVar<std::int32_t> d{}, p{};
    for (int k = 0; k <= lastVar; ++k) {
        d[static_cast<std::size_t>(k)] = s.Degree[static_cast<std::size_t>(k)];
        p[static_cast<std::size_t>(k)] = s.Points[static_cast<std::size_t>(k)];
    }

    auto readData = [&](bool store) -> Status {
        for (int k = 0; k < MaxVars; ++k) {
            const std::int32_t m = p[static_cast<std::size_t>(k)];
            if (m == 0) continue;
            std::vector<double>* x = store ? &s.values(k) : nullptr;
            for (std::int32_t i = 0; i <= m; ++i) {
                double v = 0;
                Status st = df.number(v, [&] {
                    return "value " + integerText(i + 1LL) + " of " + problemVariableLabel(s.VarName, k);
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
    // Every table below is sized from counts that the rest of the data file must be able to hold.
    std::int64_t dataFields = grid + (results ? 6 : 0);
    for (int k = 0; k < MaxVars; ++k)
        if (p[static_cast<std::size_t>(k)] != 0) dataFields += p[static_cast<std::size_t>(k)] + 1LL;
    if (!df.mayHold(dataFields)) {
        if (Status st = readData(false); !st) return st;
        return df.fail(df.lastLine(), "the file ends before its data do");
    }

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
    const std::int64_t coefficients = results ? problemCoefficientCount(lastVar, d) : 0;
    if (!pf.mayHold(coefficients)) {
        if (Status st = readCoefficients(false); !st) return st;
        return pf.fail(pf.lastLine(), "the file ends before its coefficients do");
    }
    if (!s.Coef.recreate(d[0], d[1], d[2], d[3]))
        return Status::failure("There is not enough memory for the coefficients of " + path + ".");
    s.ResultsReady = results;
    if (results)
        if (Status st = readCoefficients(true); !st) return st;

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
        for (const auto& [field, what] : stats)
            if (Status st = df.number(*field, [what = what] { return std::string(what); }); !st) return st;
    } else {
        s.NumData = static_cast<std::int32_t>(grid);
    }

    s.Deg0 = d[0], s.Deg1 = d[1], s.Deg2 = d[2], s.Deg3 = d[3];
    s.Pts0 = p[0], s.Pts1 = p[1], s.Pts2 = p[2], s.Pts3 = p[3];
    for (int k = 0; k <= lastVar; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        s.Step[idx] = p[idx] != 0 ? (s.UpperLimit[idx] - s.LowerLimit[idx]) / p[idx] : 0.0;
    }
    return Status::success();
}

} // namespace

Status ReadProblemFiles(const std::string& path, Session& session, LoadedTexts& texts) {
    texts = LoadedTexts{};
    Status st = Status::success();
    try {
        st = readPair(path, session, texts);
    } catch (const std::bad_alloc&) {
        st = Status::failure("There is not enough memory to read " + path + ".");
    } catch (const std::exception& e) {
        st = Status::failure(path + " could not be read: " + e.what() + ".");
    }
    if (!st) {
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
