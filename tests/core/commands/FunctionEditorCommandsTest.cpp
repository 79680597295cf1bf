#include "commands/FunctionEditorCommands.h"

#include <gtest/gtest.h>

#include "CommandsFixture.h"
#include "commands/EntryCommands.h"

namespace quorvel::commands {
namespace {

using Texts = std::vector<std::string>;

// x on [0, 2] with three values and y on [0, 1] with two, f(i, j) = 10 i + j, the editor
// opened at the starting set typed as START.
struct FunctionEditor : ::testing::Test {
    void open(const std::string& start) {
        u.statePanel("2", "x,y");
        u.panel.vars[0].lowerText = "0";
        u.panel.vars[0].upperText = "2";
        u.panel.vars[1].lowerText = "0";
        u.panel.vars[1].upperText = "1";
        ASSERT_EQ(u.enterPoints(0, "3").message, "");
        const std::optional<StartSetAnswer> answer = answerStartSet(u.s, start);
        ASSERT_TRUE(answer);
        ASSERT_TRUE(editFunction(u.s, *answer, u.panel).openEditor);
        for (int i = 0; i <= 2; ++i)
            for (int j = 0; j <= 1; ++j)
                u.s.FunVal(i, j, 0, 0) = 10 * i + j;
    }
    testing::PanelUser u;
};

TEST_F(FunctionEditor, LoadsThePointOfTheStartingSetWithItsPiecesAsTyped) {
    open("1, 1");
    u.s.Refreshing = true;
    const FunctionEditorLoad load = loadFunctionEditor(u.s);
    EXPECT_FALSE(u.s.Refreshing);
    EXPECT_EQ(load.nameTexts, (Texts{"x(", "y("}));
    EXPECT_EQ(load.indexTexts, (Texts{"1", " 1"}));
    EXPECT_EQ(load.valueTexts, (Texts{"1", "1"}));
    EXPECT_EQ(load.funText, "11");
}

// The last variable runs fastest; past the last point comes the first, before the first the last.
TEST_F(FunctionEditor, NextAndPreviousStoreTheShownValueAndWalkTheGrid) {
    open("0,0");
    const FunctionPointView next = nextFunctionPoint(u.s, {"2", "1"}, "7.5");
    EXPECT_EQ(u.s.FunVal(2, 1, 0, 0), 7.5);
    EXPECT_EQ(next.indexTexts, (Texts{"0", "0"}));
    EXPECT_EQ(next.funText, "0");
    EXPECT_EQ(next.valueTexts, (Texts{"0", "0"}));

    const FunctionPointView back = previousFunctionPoint(u.s, next.indexTexts, next.funText);
    EXPECT_EQ(back.indexTexts, (Texts{"2", "1"}));
    EXPECT_EQ(back.funText, "7.5");
    EXPECT_EQ(back.valueTexts, (Texts{"2", "1"}));

    const FunctionPointView on = nextFunctionPoint(u.s, {"1", "0"}, "10");
    EXPECT_EQ(on.indexTexts, (Texts{"1", "1"}));
    EXPECT_EQ(on.funText, "11");
}

TEST_F(FunctionEditor, AVariablesStepWrapsWithinItsIndices) {
    open("0,0");
    EXPECT_EQ(stepFunctionIndex(u.s, 0, "2", +1), "0");
    EXPECT_EQ(stepFunctionIndex(u.s, 0, "0", -1), "2");
    EXPECT_EQ(u.s.FunIndex[0], 2);
    EXPECT_EQ(stepFunctionIndex(u.s, 1, "0", +1), "1");
    EXPECT_EQ(u.s.FunIndex[1], 1);
}

TEST_F(FunctionEditor, TypedIndicesFollowOnlyWhenInRange) {
    open("0,0");
    EXPECT_EQ(functionIndexTyped(u.s, 0, "2"), std::optional<std::string>("2"));
    EXPECT_FALSE(functionIndexTyped(u.s, 0, "3"));
    EXPECT_FALSE(functionIndexTyped(u.s, 1, "-1"));

    const Session before = u.s;
    EXPECT_FALSE(variableIndexTyped(u.s, 0, "5"));
    EXPECT_EQ(u.s.FunIndex, before.FunIndex);

    EXPECT_EQ(variableIndexTyped(u.s, 0, "1.6"), std::optional<std::string>("2"));
    EXPECT_EQ(u.s.FunIndex[0], 2);
    EXPECT_EQ(u.s.VarXValue, 2);
    EXPECT_EQ(variableValueText(u.s, 0), "2");
    EXPECT_EQ(functionValueAt(u.s, {"2", "1"}), "21");
    EXPECT_EQ(u.s.FunIndex[1], 1);
}

TEST_F(FunctionEditor, ATypedFunctionValueIsStoredAtTheShownPoint) {
    open("0,0");
    storeShownPoint(u.s, {"1", "1"}, "-32.5x");
    EXPECT_EQ(u.s.FunVal(1, 1, 0, 0), -32.5);
    EXPECT_EQ(u.s.FunIndex[0], 1);
    storeShownPoint(u.s, {"9", "0"}, "4"); // outside the table: nothing is stored
    EXPECT_EQ(u.s.FunVal(2, 0, 0, 0), 20);
}

TEST_F(FunctionEditor, ATypedVariableValueChangesThatValueOnly) {
    open("0,0");
    variableValueTyped(u.s, 0, "1.75", "1");
    EXPECT_EQ(u.s.X0, (std::vector<double>{0, 1.75, 2}));
    EXPECT_EQ(u.s.X1, (std::vector<double>{0, 1}));
}

} // namespace
} // namespace quorvel::commands
