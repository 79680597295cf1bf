#include "results/ProblemFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <system_error>

#include "convert/Convert.h"
#include "fit/Compute.h"
#include "parallel/ThreadPool.h"
#include "results/FieldReader.h"
#include "results/PairTransaction.h"
#include "results/ProblemSizes.h"

namespace quorvel {

namespace {

const char* flagText(bool flag) {
    return flag ? "#TRUE#" : "#FALSE#";
}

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
                "The name of variable " + integerText(k + 1) + " (" + fieldExcerpt(name) +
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

void writeProblem(const Session& s, PairOutput& out) {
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
void writeFunctionValues(const Session& s, const PerVar<std::int32_t>& p, PairOutput& out) {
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
    std::shared_ptr<parallel::ThreadPool> pool;
    try {
        pool = parallel::corePool();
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

void writeData(const Session& s, PairOutput& out) {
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
    return savePair(path, [&](PairOutput& problem, PairOutput& data) {
        writeProblem(session, problem);
        writeData(session, data);
    });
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
