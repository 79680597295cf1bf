#pragma once
// The session state: the whole problem and its results, shared by every window.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/Table4.h"

namespace quorvel {

constexpr int MaxVars = 4;

template <typename T> using PerVar = std::array<T, MaxVars>;

struct Session {
    // Problem size.
    std::int32_t LastVar = 0;
    std::int32_t CurVar = 0;
    std::int32_t NumData = 0;
    std::int32_t Deg0 = 0, Deg1 = 0, Deg2 = 0, Deg3 = 0;
    std::int32_t Pts0 = 0, Pts1 = 0, Pts2 = 0, Pts3 = 0;

    // Per-variable specification. VarName holds LastVar + 1 names once they are accepted.
    std::vector<std::string> VarName;
    PerVar<std::int32_t> Degree{};
    PerVar<std::int32_t> Points{};
    PerVar<double> LowerLimit{};
    PerVar<double> UpperLimit{};
    PerVar<double> Center{};
    PerVar<double> Step{};
    PerVar<bool> Spaced{};
    PerVar<bool> PowerBasis{};
    PerVar<bool> TrigBasis{};
    PerVar<double> Period{};

    // Values and tables.
    std::vector<double> X0{0.0}, X1{0.0}, X2{0.0}, X3{0.0};
    Table4 FunVal;
    Table4 Coef;
    Table4 FunEst;

    // Results and status.
    bool ResultsReady = false;
    bool Singular = false;
    double CorrCoef = 0, StdError = 0, SumSqResid = 0, AvgFunGiven = 0, AvgFunEst = 0;
    bool LoadingFile = false;

    // Transfer cell and constants.
    double VarXValue = 0;
    double halfpi = 0, pi = 0, e = 0;

    // Environment.
    std::string StartDir;
    std::string FileName;
    std::string SavedDecimal;

    // Working fields of the panel, the editors and the evaluation window.
    std::int32_t DegreeAtFocus = 0;
    std::int32_t PointsAtFocus = 0;
    PerVar<double> EvalPoint{};
    PerVar<double> EvalOffset{};
    double EvalResult = 0;
    PerVar<bool> ValuesGiven{};
    PerVar<std::int32_t> AddCount{};
    PerVar<std::int32_t> FunIndex{};
    std::vector<std::string> StartSet;
    bool Refreshing = false;
    int EditedVar = 0; // the variable the values editor shows

    // The last error number met by the script object's functions (the main window's ierr).
    std::int32_t ierr = 0;

    // Start-up state: constants computed, CurVar 1, every value array and table one zero.
    void startUp();

    // Empties every per-variable array (names, specification, evaluation point, editor flags
    // and indices); StartSet is left alone. The number of variables is kept.
    void ResetVariableArrays();
    // Deg0..Deg3 and Pts0..Pts3 <- Degree and Points, the shape every table is used with.
    void SyncAxisCounts() {
        Deg0 = Degree[0], Deg1 = Degree[1], Deg2 = Degree[2], Deg3 = Degree[3];
        Pts0 = Points[0], Pts1 = Points[1], Pts2 = Points[2], Pts3 = Points[3];
    }

    // Gives Xk the index range 0..Points(k), keeping the values that remain; new ones are 0.
    // Does nothing for k outside 0..3. Returns false, changing nothing, when memory runs out.
    bool ResizeVarValues(int k);

    // Value array of variable k (0..3).
    std::vector<double>& values(int k);
    const std::vector<double>& values(int k) const;

    // VarXValue <- value i of variable ix. ix selects X0..X3 by value (2.0 selects X2); any
    // other ix, or an i outside the array, does nothing. i is rounded halves to even.
    void GetVarX(double ix, double i);
    // Value i of variable ix <- VarXValue, with the same selection.
    void SetVarX(double ix, double i);

    // Scalar copies used by the fit.
    std::array<std::int32_t, 4> degs() const { return {Deg0, Deg1, Deg2, Deg3}; }
    std::array<std::int32_t, 4> pts() const { return {Pts0, Pts1, Pts2, Pts3}; }

    // Field by field; lets a caller check that a refused operation left the record untouched.
    bool operator==(const Session& other) const = default;
};

} // namespace quorvel
