#pragma once
// The function editor's steps: loading the editor, Next and Previous point, one variable's
// step, and what typing into its index, value and function boxes changes. Each step takes the
// boxes' texts and returns the texts the editor is to show.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Session.h"

namespace quorvel::commands {

// The editor's texts for variables 0..LastVar at the point FunIndex holds.
struct FunctionPointView {
    std::vector<std::string> indexTexts; // txtFunIndex(k), and txtVarIndex(k) alike
    std::vector<std::string> valueTexts; // txtVar(k): the variable's value at its index
    std::string funText;                 // txtFun: the function value at the point
};

// The editor's load, once Edit function has set the starting point: Refreshing <- false, and
// the index boxes show the pieces of the starting set as typed (blanks kept).
struct FunctionEditorLoad : FunctionPointView {
    std::vector<std::string> nameTexts; // lblVar(k): "name("
};
FunctionEditorLoad loadFunctionEditor(Session& session);

// The view at FunIndex, each index in its integer text.
FunctionPointView functionPointView(Session& session);

// What the editor shows is stored: FunIndex <- the index boxes' readings, and the function
// value there <- funText's leading number. txtFun's change does this on every keystroke.
void storeShownPoint(Session& session, const std::vector<std::string>& indexTexts, std::string_view funText);

// Next and Previous point: the shown point is stored, then FunIndex moves to the next (previous)
// grid point, the last variable fastest, wrapping at either end. Returns the new point's view.
FunctionPointView nextFunctionPoint(Session& session, const std::vector<std::string>& indexTexts,
                                    std::string_view funText);
FunctionPointView previousFunctionPoint(Session& session, const std::vector<std::string>& indexTexts,
                                        std::string_view funText);

// The + and - of variable k: FunIndex(k) <- its index box's reading moved by delta, wrapping
// within 0..Points(k). Returns the text its index box is to show.
std::string stepFunctionIndex(Session& session, int k, std::string_view indexText, int delta);

// The function row's index box of variable k was typed into: the text, when it is an index in
// range, is shown in the variable's own index box as well; otherwise nothing follows.
std::optional<std::string> functionIndexTyped(const Session& session, int k, std::string_view text);

// The variable's index box of k was typed into. Out of range: nullopt and nothing changes.
// Otherwise FunIndex(k) <- its reading and VarXValue <- the variable's value there; the result
// is the text the function row's index box is to show. The window then shows
// variableValueText and functionValueAt, in that order.
std::optional<std::string> variableIndexTyped(Session& session, int k, std::string_view text);

// txtVar(k)'s text: the value of variable k at FunIndex(k).
std::string variableValueText(const Session& session, int k);

// FunIndex <- the index boxes' readings; the text of the function value at that point.
std::string functionValueAt(Session& session, const std::vector<std::string>& indexTexts);

// The value box of variable k was typed into: its value at the index its index box holds
// <- the text's leading number, through VarXValue. Its values are no longer equally spaced, so
// its spaced box is to be unchecked.
void variableValueTyped(Session& session, int k, std::string_view valueText, std::string_view indexText);

} // namespace quorvel::commands
