#include "commands/FunctionEditorCommands.h"

#include <algorithm>

#include "convert/Convert.h"
#include "entry/FunctionWalk.h"
#include "entry/ValuesEditing.h"

namespace quorvel::commands {

namespace {

std::size_t at(int k) {
    return static_cast<std::size_t>(k);
}

// Variables 0..LastVar, at most the four a grid point has.
std::size_t usedVariables(const Session& session) {
    return session.LastVar < 0 ? 0 : std::min(at(session.LastVar) + 1, at(MaxVars));
}

void readIndices(Session& session, const std::vector<std::string>& indexTexts) {
    const std::size_t n = std::min(usedVariables(session), indexTexts.size());
    for (std::size_t k = 0; k < n; ++k)
        session.FunIndex[k] = indexOf(indexTexts[k]);
}

std::string funTextAtCurrentPoint(const Session& session) {
    return generalNumberText(funValAt(session, currentPoint(session)));
}

void moveTo(Session& session, const GridPoint& point) {
    for (std::size_t k = 0; k < point.size(); ++k)
        session.FunIndex[k] = point[k];
}

} // namespace

FunctionEditorLoad loadFunctionEditor(Session& session) {
    session.Refreshing = false;
    FunctionEditorLoad load;
    load.funText = funTextAtCurrentPoint(session);
    for (std::size_t k = 0; k < usedVariables(session); ++k) {
        const int var = static_cast<int>(k);
        load.nameTexts.push_back((k < session.VarName.size() ? session.VarName[k] : std::string()) + "(");
        session.GetVarX(var, session.FunIndex[k]);
        load.indexTexts.push_back(k < session.StartSet.size() ? session.StartSet[k]
                                                              : integerText(session.FunIndex[k]));
        load.valueTexts.push_back(valueRowText(session, var, session.FunIndex[k]));
    }
    return load;
}

FunctionPointView functionPointView(Session& session) {
    FunctionPointView view;
    const std::size_t n = usedVariables(session);
    for (std::size_t k = 0; k < n; ++k)
        view.indexTexts.push_back(integerText(session.FunIndex[k]));
    view.funText = funTextAtCurrentPoint(session);
    for (std::size_t k = 0; k < n; ++k) {
        session.GetVarX(static_cast<int>(k), session.FunIndex[k]);
        view.valueTexts.push_back(valueRowText(session, static_cast<int>(k), session.FunIndex[k]));
    }
    return view;
}

void storeShownPoint(Session& session, const std::vector<std::string>& indexTexts, std::string_view funText) {
    readIndices(session, indexTexts);
    storeFunVal(session, currentPoint(session), readLeadingNumber(funText));
}

namespace {

// Keeps what the boxes show, then moves one point along the grid with `step`.
FunctionPointView stepFunctionPoint(Session& session, const std::vector<std::string>& indexTexts,
                                    std::string_view funText,
                                    void (*step)(GridPoint&, const PerVar<std::int32_t>&, int)) {
    storeShownPoint(session, indexTexts, funText);
    GridPoint p = currentPoint(session);
    step(p, session.Points, session.LastVar);
    moveTo(session, p);
    return functionPointView(session);
}

} // namespace

FunctionPointView nextFunctionPoint(Session& session, const std::vector<std::string>& indexTexts,
                                    std::string_view funText) {
    return stepFunctionPoint(session, indexTexts, funText, nextPoint);
}

FunctionPointView previousFunctionPoint(Session& session, const std::vector<std::string>& indexTexts,
                                        std::string_view funText) {
    return stepFunctionPoint(session, indexTexts, funText, previousPoint);
}

std::string stepFunctionIndex(Session& session, int k, std::string_view indexText, int delta) {
    session.FunIndex[at(k)] = stepIndex(indexOf(indexText), session.Points[at(k)], delta);
    return integerText(session.FunIndex[at(k)]);
}

std::optional<std::string> functionIndexTyped(const Session& session, int k, std::string_view text) {
    if (!indexInRange(text, session.Points[at(k)])) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> variableIndexTyped(Session& session, int k, std::string_view text) {
    if (!indexInRange(text, session.Points[at(k)])) return std::nullopt;
    session.FunIndex[at(k)] = indexOf(text);
    session.GetVarX(k, session.FunIndex[at(k)]);
    return integerText(session.FunIndex[at(k)]);
}

std::string variableValueText(const Session& session, int k) {
    return valueRowText(session, k, session.FunIndex[at(k)]);
}

std::string functionValueAt(Session& session, const std::vector<std::string>& indexTexts) {
    readIndices(session, indexTexts);
    return funTextAtCurrentPoint(session);
}

void variableValueTyped(Session& session, int k, std::string_view valueText, std::string_view indexText) {
    session.VarXValue = readLeadingNumber(valueText);
    session.SetVarX(k, indexOf(indexText));
}

} // namespace quorvel::commands
