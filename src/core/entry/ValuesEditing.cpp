/*
 * Carries out the edits of a variable's value list and keeps the list in step with the function
 * table of the same session. Points(k) is the highest index in use, so a variable has Points(k) +
 * 1 values, and its array may be longer than that. Values are computed from step and lower limit
 * until ValuesGiven is set, and are typed numbers from then on; giving and adding both make that
 * switch. Adding prepares a new list and table aside and puts them in place at the end, while
 * deleting overwrites the session directly.
 */
#include "entry/ValuesEditing.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "convert/Convert.h"
#include "entry/ScratchFile.h"
#include "entry/TableOps.h"
#include "entry/ValuesGrid.h"
#include "model/Limits.h"

namespace quorvel {

namespace {

bool inUse(const Session& s, int k) {
    return k >= 0 && k <= s.LastVar && k < MaxVars;
}

std::string nameOf(const Session& s, int k) {
    auto i = static_cast<std::size_t>(k);
    return i < s.VarName.size() ? s.VarName[i] : std::string();
}

// The spaced values of variable k over 0..Points(k), as Edit values makes them typed values.
bool spacedValues(const Session& s, int k, std::vector<double>& out) {
    auto idx = static_cast<std::size_t>(k);
    // Negative Points count as 0, so the result holds at least one value, the lower limit itself.
    std::int32_t m = s.Points[idx] < 0 ? 0 : s.Points[idx];
    try {
        out.resize(static_cast<std::size_t>(m) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    for (std::int32_t i = 0; i <= m; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<double>(i) * s.Step[idx] + s.LowerLimit[idx];
    return true;
}

// The sign of a number text as the leading-number reading sees it (blanks skipped).
bool isNegativeText(std::string_view text) {
    // Only the first character that is not a blank decides, so this works where the number itself
    // is too large to have a usable value.
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') continue;
        return c == '-';
    }
    return false;
}

} // namespace

GiveOutcome giveValues(Session& session, int k) {
    GiveOutcome out;
    if (!inUse(session, k)) {
        out.status = Status::failure("There is no variable " + integerText(k + 1) + ".");
        return out;
    }
    auto idx = static_cast<std::size_t>(k);
    std::vector<double>& x = session.values(k);
    // Typed values are kept as they are here; the spaced formula would overwrite what the user
    // entered.
    if (session.ValuesGiven[idx]) {
        // A typed array shorter than its count would show stale or missing values.
        if (x.size() < static_cast<std::size_t>(session.Points[idx]) + 1 && !session.ResizeVarValues(k))
            out.status =
                Status::failure("There is not enough memory for the values of " + nameOf(session, k) + ".");
        return out;
    }
    // Filled aside and swapped in only when complete, so running out of memory leaves both the old
    // values and the flag untouched.
    std::vector<double> fresh;
    if (!spacedValues(session, k, fresh)) {
        out.status =
            Status::failure("There is not enough memory for the values of " + nameOf(session, k) + ".");
        return out;
    }
    x.swap(fresh);
    session.ValuesGiven[idx] = true;
    out.becameGiven = true;
    return out;
}

std::string valueRowLabel(const std::string& name, std::int32_t i) {
    return name + "(" + integerText(i) + ")=";
}

std::string valueRowText(const Session& session, int k, std::int32_t i) {
    if (k < 0 || k >= MaxVars || i < 0) return "0";
    const std::vector<double>& x = session.values(k);
    if (static_cast<std::size_t>(i) >= x.size()) return "0";
    return generalNumberText(x[static_cast<std::size_t>(i)]);
}

void commitValue(Session& session, int k, std::int32_t row, std::string_view text) {
    // The number reaches SetVarX through the session's VarXValue, so it must be set first.
    // VarXValue changes even when the row turns out to lie outside the array.
    session.VarXValue = readLeadingNumber(text);
    session.SetVarX(k, row);
}

AddOutcome addValues(Session& session, int k, std::string_view answer, const std::string& scratchDir,
                     std::int32_t maxValues) {
    AddOutcome out;
    if (!inUse(session, k)) {
        out.kind = AddOutcome::Kind::Refused;
        out.message = "There is no variable " + integerText(k + 1) + ".";
        return out;
    }
    const auto idx = static_cast<std::size_t>(k);
    const std::string name = nameOf(session, k);
    auto tooLarge = [&] {
        out.kind = AddOutcome::Kind::Refused;
        out.message = "So many additional values for variable " + name +
                      " would make the problem too large. Nothing was changed.";
        return out;
    };

    // A negative count of any size, even one beyond a double, adds nothing: it is the count 0.
    LeadingNumber read = readLeadingNumberChecked(answer);
    const bool negative = read.outOfRange ? isNegativeText(answer) : read.value < 0;
    if (negative) {
        session.AddCount[idx] = 0;
        return out;
    }
    // An answer such as 0.3 rounds to 0 and ends below as a count of nothing; one that does not
    // fit 32 bits leaves rounded empty and is refused.
    std::optional<std::int32_t> rounded = read.outOfRange ? std::nullopt : roundToInt32(read.value);
    if (!rounded) return tooLarge();
    const std::int32_t n = *rounded;
    if (n == 0) {
        session.AddCount[idx] = 0;
        return out;
    }

    // The extents the table is used with before the command; unused axes have the single index 0.
    Upper4 used{};
    for (int j = 0; j <= session.LastVar; ++j)
        used[static_cast<std::size_t>(j)] = session.Points[static_cast<std::size_t>(j)];
    const std::int32_t oldPoints = used[idx];
    if (oldPoints < 0) {
        out.kind = AddOutcome::Kind::Refused;
        out.message = "Variable " + name + " has no values to add to.";
        return out;
    }
    // The new number of values, oldPoints + 1 + n, must itself fit 32 bits, as it is returned in
    // count; n is positive here, so the subtraction cannot overflow.
    if (oldPoints > std::numeric_limits<std::int32_t>::max() - 1 - n) return tooLarge();
    if (Status fits = valuesGridFits(name, std::int64_t{oldPoints} + 1 + n, maxValues); !fits) {
        out.kind = AddOutcome::Kind::Refused;
        out.message = fits.message();
        return out;
    }
    // The product is tested after every axis, so it never grows past 64 bits. With Points 10 and
    // 10 and 5 values added to the first variable, it runs 16, then 176, and stays there for the
    // two unused axes of extent 1.
    std::int64_t grid = 1;
    for (int j = 0; j < 4; ++j) {
        std::int64_t extent = used[static_cast<std::size_t>(j)] + 1 + (j == k ? n : 0);
        grid *= extent;
        if (grid > MaxGridPoints || grid > std::numeric_limits<std::int32_t>::max()) return tooLarge();
    }

    // Everything is prepared aside and only then put in place, so that a refusal changes nothing.
    std::optional<Table4> grown = growAxis(session.FunVal, used, k, n);
    if (!grown) {
        out.kind = AddOutcome::Kind::Refused;
        out.message =
            "There is not enough memory for so many values of variable " + name + ". Nothing was changed.";
        return out;
    }
    // The trip runs on the grown copy, which can be dropped if it was only partly read back. It is
    // given the old bounds, so the new zero planes are not written. On success the message may
    // already hold a warning, which then goes out with Added.
    Status trip = roundTripThroughScratch(scratchDir, *grown, used, &out.message);
    if (!trip) {
        out.kind = AddOutcome::Kind::Refused;
        out.message = trip.message();
        return out;
    }

    std::vector<double> x;
    try {
        if (session.ValuesGiven[idx]) {
            const std::vector<double>& current = session.values(k);
            // The copy stops at the shorter of the array and the count in use; the first resize
            // below fills any gap with zeros. With oldPoints 4 and n 2, five values are kept and
            // the list ends with seven.
            x.assign(current.begin(),
                     current.begin() + static_cast<std::ptrdiff_t>(std::min(
                                           current.size(), static_cast<std::size_t>(oldPoints) + 1)));
        } else if (!spacedValues(session, k, x)) {
            // Thrown so that a failure here ends in the same refusal as a failed assign or resize.
            throw std::bad_alloc();
        }
        // The new values start at 0, also where a Delete left an old value past the end.
        x.resize(static_cast<std::size_t>(oldPoints) + 1, 0.0);
        x.resize(static_cast<std::size_t>(oldPoints) + 1 + static_cast<std::size_t>(n), 0.0);
    } catch (const std::exception&) {
        out.kind = AddOutcome::Kind::Refused;
        out.message =
            "There is not enough memory for so many values of variable " + name + ". Nothing was changed.";
        return out;
    }

    // The editor opens on the new values at once; its rows must be had as well.
    if (Status rows = valuesGridMemory(name, static_cast<std::int64_t>(x.size())); !rows) {
        out.kind = AddOutcome::Kind::Refused;
        out.message = rows.message();
        return out;
    }

    // Read before ValuesGiven is set below, since afterwards the change could no longer be told.
    out.becameGiven = !session.ValuesGiven[idx];
    session.AddCount[idx] = n; // only a count that was carried out is recorded
    session.ValuesGiven[idx] = true;
    session.values(k).swap(x);
    session.FunVal = std::move(*grown);
    session.Points[idx] = oldPoints + n;
    out.kind = AddOutcome::Kind::Added;
    out.count = session.Points[idx] + 1;
    return out;
}

DeleteOutcome deleteValue(Session& session, int k, std::int32_t r) {
    DeleteOutcome out;
    if (!inUse(session, k)) return out;
    const auto idx = static_cast<std::size_t>(k);
    const std::int32_t m = session.Points[idx];
    if (r < 0 || r > m) return out;
    // Points of 1 means two values, indices 0 and 1.
    if (m <= 1) {
        out.message = "Variable " + nameOf(session, k) +
                      " has only two values; a value can be deleted "
                      "only while there are three or more.";
        return out;
    }
    // The last value is taken as text and read back, so the deleted row stores the number its cell
    // shows, not the digits beyond it. This must come before Points drops, while m still names the
    // last row.
    out.movedText = valueRowText(session, k, m);
    commitValue(session, k, r, out.movedText);
    // The function values follow their variable value: with Points 4, deleting row 1 moves value 4
    // and slice 4 there, leaving the former rows 0, 4, 2, 3. The order of the values is therefore
    // not kept.
    [[maybe_unused]] const bool moved = moveSlice(session.FunVal, k, r, m);
    assert(moved && "the deleted value and the last one lie on the axis");
    // Neither the array nor the table shrinks; the former last entries stay behind, past the end
    // in use.
    session.Points[idx] = m - 1;
    out.deleted = true;
    out.rowWasLast = r == m;
    // There were m + 1 values, so m remain.
    out.count = m;
    return out;
}

} // namespace quorvel
