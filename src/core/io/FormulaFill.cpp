/*
 * Evaluates a script formula at the points of a session's grid on several threads and puts the
 * values into a copy of the function table. computeFunctionValues checks the axes, compiles the
 * formula once on the calling thread to catch bad syntax and unknown names, then hands runs of
 * consecutive points to a pool, where a worker builds its own engine for its first chunk. Workers
 * share atomics and an error record under a mutex, and write to different cells. The outcome is
 * read after parallelFor returns, an evaluation error taking precedence over a cancel.
 * fillFunctionValues moves the table into the session when the outcome is Filled.
 */
#include "io/FormulaFill.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "convert/Convert.h"
#include "fit/Compute.h"
#include "parallel/ThreadPool.h"
#include "script/Class1.h"
#include "script/Program.h"
#include "script/ScriptEngine.h"
#include "script/ScriptSetup.h"

namespace quorvel::io {

namespace {

// The unit of work, and the interval at which a worker looks for a cancel and reports progress. A
// grid of 40000 points makes 3 chunks: 16384, 16384 and 7232 points.
constexpr std::int64_t ChunkPoints = 1 << 14;

// One engine with its own extension object, so threads share nothing while they evaluate.
struct Evaluator {
    ScriptEngine engine;
    Class1 object;
    std::string error;

    // The handler captures this, so an Evaluator must stay at one address once prepared; the
    // workers' evaluators sit behind unique_ptr, which keeps them in place.
    bool prepare(const std::vector<std::string>& names, std::string_view formula) {
        engine.setErrorHandler([this](const std::string& description) { error = description; });
        setUpScript(engine, object);
        // Drops anything the set-up reported, so that after a failed prepareFormula the text
        // belongs to the formula.
        error.clear();
        return engine.prepareFormula(names, formula);
    }
};

// Axes beyond lastVar keep an extent of 1, so their index stays 0 without a special case. The x
// pointers borrow the session's vectors, which must not change while the formula is evaluated.
struct Grid {
    int lastVar = 0;
    std::array<std::int64_t, 4> extent{1, 1, 1, 1};
    std::array<const double*, 4> x{};
    std::int64_t points = 1;

    // Grid indices of point p, the first variable fastest.
    std::array<std::int32_t, 4> indices(std::int64_t p) const {
        // Splits p like a number with mixed bases. With extents 3 and 4, p = 7 gives 7 % 3 = 1,
        // then 7 / 3 = 2 and 2 % 4 = 2, so the indices are (1, 2, 0, 0).
        std::array<std::int32_t, 4> i{};
        for (std::size_t k = 0; k < 4; ++k) {
            i[k] = static_cast<std::int32_t>(p % extent[k]);
            p /= extent[k];
        }
        return i;
    }
};

std::string pointText(const Session& s, const Grid& g, std::int64_t p) {
    const auto i = g.indices(p);
    std::string text;
    for (int k = 0; k <= g.lastVar; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        if (k) text += ", ";
        text += s.VarName[kk] + "=" + generalNumberText(g.x[kk][i[kk]]);
    }
    return text;
}

// A name the formula reads that is neither a variable of the problem nor one the script set-up
// gives a value (halfpi, pi, e) would read as 0 at every point: almost always a typing slip.
std::string unknownName(const std::vector<std::string>& names, std::string_view formula) {
    const script::CompileResult compiled =
        script::compileLine("formulavalue=" + std::string(formula), {{"sh", true}});
    // A formula that does not compile yields no name here; the caller has already had it refused
    // by prepareFormula.
    if (compiled.error) return {};
    std::vector<std::string> known{"halfpi", "pi", "e"};
    // Each variable under the key its assignment gives it, as the engine reads a name with blanks.
    for (const std::string& name : names) {
        // Compiles a dummy assignment to the name and takes its target from the compiled program,
        // so both sides of the comparison below are spelled the compiler's way.
        const script::CompileResult input = script::compileLine(name + "=0", {{"sh", true}});
        if (!input.error && !input.program.statements.empty() && input.program.statements.front().name >= 0)
            known.push_back(
                input.program.names[static_cast<std::size_t>(input.program.statements.front().name)]);
    }
    for (const script::Statement& st : compiled.program.statements)
        for (const script::Instr& i : st.code)
            if (i.op == script::Op::LoadVar && i.name >= 0) {
                const std::string& name = compiled.program.names[static_cast<std::size_t>(i.name)];
                if (std::find(known.begin(), known.end(), name) == known.end()) return name;
            }
    return {};
}

} // namespace

FillResult fillFunctionValues(Session& session, std::string_view formula, const FillProgress& progress,
                              int threads) {
    // The session stays untouched until the outcome is Filled. ierr changes just when an object
    // error occurred; otherwise it keeps its earlier value.
    Table4 table;
    FillResult result = computeFunctionValues(session, formula, table, progress, threads);
    if (result.outcome != FillOutcome::Filled) return result;
    session.FunVal = std::move(table);
    if (result.objectErrors > 0) session.ierr = result.firstObjectErrorNumber;
    return result;
}

FillResult computeFunctionValues(const Session& session, std::string_view formula, Table4& table,
                                 const FillProgress& progress, int threads) {
    FillResult result;
    const int n = session.LastVar;
    if (n < 0 || n >= MaxVars || session.VarName.size() != static_cast<std::size_t>(n) + 1) {
        result.status = Status::failure("The variables need their names before a formula can use them.");
        return result;
    }
    Grid g;
    g.lastVar = n;
    for (int k = 0; k <= n; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        // Points holds the last index, so 5 means 6 values. The value vector and FunVal must both
        // reach that far, because the evaluation loop indexes them without further checks; a
        // larger FunVal is accepted.
        const std::int64_t count = std::int64_t{session.Points[kk]} + 1;
        if (count < 1 || session.values(k).size() < static_cast<std::size_t>(count) ||
            session.FunVal.extent(k) < count) {
            result.status = Status::failure("The values of " + session.VarName[kk] +
                                            " do not match its number of values; apply the specs first.");
            return result;
        }
        g.extent[kk] = count;
        g.x[kk] = session.values(k).data();
        g.points *= count;
    }
    for (int k = n + 1; k < MaxVars; ++k)
        g.x[static_cast<std::size_t>(k)] = session.values(k).data();

    // This trial compile on the calling thread refuses a bad formula before the table is copied or
    // the pool is used.
    Evaluator first;
    if (!first.prepare(session.VarName, formula)) {
        result.status = Status::failure(first.error);
        return result;
    }
    if (const std::string name = unknownName(session.VarName, formula); !name.empty()) {
        result.status =
            Status::failure("The formula uses " + name + ", which is not a variable of the problem.");
        return result;
    }

    try {
        // Copying the whole table gives it the right shape and keeps cells outside the grid as
        // they were. After a later refusal or cancel it may be partly filled, so a caller must use
        // it just for Filled.
        table = session.FunVal;
    } catch (const std::bad_alloc&) {
        result.status = Status::failure("There is not enough memory for a second function table.");
        return result;
    }

    // A count of its own is for comparing counts; otherwise the work takes the core's pool.
    const std::shared_ptr<parallel::ThreadPool> pool = threads > 0 && threads != parallel::threadCount()
                                                           ? std::make_shared<parallel::ThreadPool>(threads)
                                                           : parallel::corePool();
    // One slot per worker number, so a worker reaches its own evaluator without a lock.
    std::vector<std::unique_ptr<Evaluator>> evaluators(static_cast<std::size_t>(pool->size()));
    const std::int64_t chunks = (g.points + ChunkPoints - 1) / ChunkPoints;
    // The largest integer stands for no error yet, so the first failing point compares lower.
    std::atomic<std::int64_t> firstError{std::numeric_limits<std::int64_t>::max()};
    std::atomic<std::int64_t> done{0};
    std::atomic<bool> cancel{false};
    std::mutex errorMutex;
    std::string errorText;
    std::atomic<std::int64_t> objectErrors{0};
    std::atomic<std::int64_t> firstObjectPoint{std::numeric_limits<std::int64_t>::max()};
    std::int32_t firstObjectNumber = 0;
    double* out = table.data();

    auto body = [&](std::size_t chunk, int worker) {
        if (cancel.load(std::memory_order_relaxed)) return;
        const std::int64_t begin = static_cast<std::int64_t>(chunk) * ChunkPoints;
        const std::int64_t end = std::min(begin + ChunkPoints, g.points);
        // A chunk that starts after the earliest known error cannot hold an earlier one. Chunks
        // that start before it still run, which makes the reported point the first in grid order
        // whatever the thread timing. A stale relaxed read merely costs extra work.
        if (begin > firstError.load(std::memory_order_relaxed)) return;
        auto& ev = evaluators[static_cast<std::size_t>(worker)];
        if (!ev) {
            ev = std::make_unique<Evaluator>();
            ev->prepare(session.VarName, formula);
        }
        auto i = g.indices(begin);
        double x[MaxVars];
        for (std::int64_t p = begin; p < end; ++p) {
            for (int k = 0; k <= n; ++k)
                x[k] = g.x[static_cast<std::size_t>(k)][i[static_cast<std::size_t>(k)]];
            // Cleared for each point, so that a nonzero value after the evaluation belongs to this
            // point.
            ev->object.ierr = 0;
            double v = 0;
            if (!ev->engine.evaluateFormula(x, v)) {
                std::lock_guard<std::mutex> lock(errorMutex);
                // Compared again under the lock, so that the point and its text change together
                // and a later point cannot replace an earlier one.
                if (p < firstError.load()) {
                    firstError.store(p);
                    errorText = ev->error;
                }
                return;
            }
            // Unlike an engine error, this does not stop the fill: the point is counted and v is
            // still stored.
            if (ev->object.ierr != 0) {
                objectErrors.fetch_add(1, std::memory_order_relaxed);
                std::lock_guard<std::mutex> lock(errorMutex);
                if (p < firstObjectPoint.load()) {
                    firstObjectPoint.store(p);
                    firstObjectNumber = ev->object.ierr;
                }
            }
            // The table computes the cell itself, since its extents may exceed the grid's.
            out[table.index(i[0], i[1], i[2], i[3])] = v;
            // Steps the indices like an odometer, in the order Grid::indices uses. With extents 3
            // and 4, (2, 1) becomes (0, 2).
            for (std::size_t k = 0; k < 4; ++k) {
                if (++i[k] < g.extent[k]) break;
                i[k] = 0;
            }
        }
        // The total includes the chunks other workers have finished. Reporting from worker 0 alone
        // keeps two threads from entering progress at once.
        const std::int64_t total = done.fetch_add(end - begin, std::memory_order_relaxed) + (end - begin);
        if (worker == 0 && progress && !progress(total, g.points)) cancel.store(true);
    };
    try {
        pool->parallelFor(static_cast<std::size_t>(chunks), body);
    } catch (const std::bad_alloc&) {
        result.status = Status::failure("There is not enough memory to evaluate the formula.");
        return result;
    }
    // Worker 0 may not have finished last, so this call reports the full count; it can still
    // cancel.
    if (progress && !cancel.load() && !progress(g.points, g.points)) cancel.store(true);
    if (firstError.load() != std::numeric_limits<std::int64_t>::max()) {
        result.status = Status::failure(errorText + " (at " + pointText(session, g, firstError.load()) + ")");
        return result;
    }
    if (cancel.load()) {
        result.outcome = FillOutcome::Cancelled;
        result.status = Status::failure("The fill was cancelled; the function values are as they were.");
        return result;
    }
    result.outcome = FillOutcome::Filled;
    result.points = g.points;
    result.objectErrors = objectErrors.load();
    if (result.objectErrors > 0) {
        result.firstObjectError = pointText(session, g, firstObjectPoint.load());
        result.firstObjectErrorNumber = firstObjectNumber;
    }
    return result;
}

} // namespace quorvel::io
