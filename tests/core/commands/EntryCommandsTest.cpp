#include "commands/EntryCommands.h"

#include <gtest/gtest.h>

#include "CommandsFixture.h"
#include "commands/FitCommands.h"
#include "support/TempFolder.h"

namespace quorvel::commands {
namespace {

using testing::PanelUser;
using testing::TempFolder;

// x on [0, 2] with three values, applied, the start directory the test's own.
struct EntryCommands : ::testing::Test {
    void SetUp() override {
        u.lineProblem();
        u.s.StartDir = folder.dir().string();
        ASSERT_TRUE(applyPanel(u.s, u.panel).applied);
    }
    TempFolder folder{"quorvel-entry-commands-"};
    PanelUser u;
};

TEST_F(EntryCommands, EditValuesMakesTheValuesTypedOnceAndOpensTheEditor) {
    const EntryOutcome first = editValues(u.s, 0, 1000);
    EXPECT_TRUE(first.openEditor);
    EXPECT_TRUE(first.uncheckSpaced);
    EXPECT_TRUE(first.disablePoints);
    EXPECT_EQ(first.message, "");
    EXPECT_EQ(u.s.EditedVar, 0);
    EXPECT_TRUE(u.s.ValuesGiven[0]);
    EXPECT_EQ(u.s.X0, (std::vector<double>{0, 1, 2}));

    u.s.X0[1] = 1.25;
    const EntryOutcome again = editValues(u.s, 0, 1000);
    EXPECT_TRUE(again.openEditor);
    EXPECT_FALSE(again.disablePoints);
    EXPECT_EQ(u.s.X0[1], 1.25);
}

TEST_F(EntryCommands, EditValuesRefusesMoreValuesThanTheEditorCanShowChangingNothing) {
    const Session before = u.s;
    const EntryOutcome out = editValues(u.s, 0, 2);
    EXPECT_FALSE(out.openEditor);
    EXPECT_FALSE(out.uncheckSpaced);
    EXPECT_NE(out.message.find("x"), std::string::npos) << out.message;
    EXPECT_EQ(u.s, before);
}

TEST_F(EntryCommands, AddValuesAsksForTheVariableAndGrowsItsCount) {
    const AddQuestion question = askAddValues(u.s, 0);
    EXPECT_EQ(question.prompt, "How many additional values for variable x?");
    EXPECT_EQ(question.title, "Add values for variable x");
    EXPECT_TRUE(question.uncheckSpaced);
    EXPECT_EQ(u.s.EditedVar, 0);

    const EntryOutcome out = addValues(u.s, 0, "2");
    EXPECT_TRUE(out.openEditor);
    EXPECT_TRUE(out.disablePoints);
    EXPECT_EQ(out.pointsText, "5");
    EXPECT_EQ(u.s.FunVal.upper(0), 4);
    EXPECT_EQ(u.s.FunVal(2, 0, 0, 0), 4);
    EXPECT_EQ(u.s.FunVal(4, 0, 0, 0), 0);
}

TEST_F(EntryCommands, AddValuesOfNoneOrTooManyOpensNothing) {
    struct Row {
        const char* answer;
        std::int32_t rowLimit;
        bool message;
    };
    const Row rows[] = {{"", 1000, false}, {"0", 1000, false}, {"-3", 1000, false}, {"2", 4, true}};
    for (const Row& row : rows) {
        const std::int32_t points = u.s.Points[0];
        askAddValues(u.s, 0);
        const EntryOutcome out = addValues(u.s, 0, row.answer, row.rowLimit);
        EXPECT_FALSE(out.openEditor) << row.answer;
        EXPECT_EQ(!out.message.empty(), row.message) << row.answer << ": " << out.message;
        EXPECT_FALSE(out.pointsText) << row.answer;
        EXPECT_EQ(u.s.Points[0], points) << row.answer;
    }
}

TEST_F(EntryCommands, DeleteMovesTheLastValueIntoTheRowUntilTwoAreLeft) {
    ASSERT_TRUE(editValues(u.s, 0, 1000).openEditor);
    const DeleteRowOutcome out = deleteRow(u.s, 0);
    EXPECT_TRUE(out.deleted);
    EXPECT_EQ(out.variable, 0);
    EXPECT_EQ(out.movedText, "2");
    EXPECT_FALSE(out.rowWasLast);
    EXPECT_EQ(out.pointsText, "2");
    EXPECT_EQ(u.s.FunVal(0, 0, 0, 0), 4);

    const DeleteRowOutcome refused = deleteRow(u.s, 1);
    EXPECT_FALSE(refused.deleted);
    EXPECT_NE(refused.message, "");
    EXPECT_FALSE(refused.pointsText);
}

// The buttons' commands read the panel in first; a refusal there ends them with its message.
TEST_F(EntryCommands, EditAndAddValuesApplyThePanelFirst) {
    u.panel.vars[0].upperText = "4"; // typed since the panel was applied
    const auto rows = [] { return std::int32_t{1000}; };
    const EntryOutcome edit = editValues(u.s, u.panel, 0, rows);
    EXPECT_TRUE(edit.openEditor);
    EXPECT_EQ(u.s.X0, (std::vector<double>{0, 2, 4}));

    u.panel.vars[0].pointsText = "1";
    int asked = 0;
    const EntryOutcome refused = editValues(u.s, u.panel, 0, [&asked] { return ++asked; });
    EXPECT_EQ(asked, 0); // the editor's rows are not asked for when nothing is to be shown
    EXPECT_FALSE(refused.openEditor);
    EXPECT_FALSE(refused.uncheckSpaced);
    EXPECT_NE(refused.message, "");
    const AddQuestion notAsked = askAddValues(u.s, u.panel, 0);
    EXPECT_FALSE(notAsked.ask);
    EXPECT_EQ(notAsked.message, refused.message);

    u.panel.vars[0].pointsText = "3";
    const AddQuestion question = askAddValues(u.s, u.panel, 0);
    EXPECT_TRUE(question.ask);
    EXPECT_EQ(question.message, "");
    EXPECT_EQ(question.prompt, "How many additional values for variable x?");
}

TEST_F(EntryCommands, AStaleTableMadeByTheApplyClearsTheResults) {
    ASSERT_TRUE(compute(u.s, u.panel).ready());
    u.panel.vars[0].degreeText = "0"; // typed but never left
    const EntryOutcome edit = editValues(u.s, u.panel, 0, [] { return std::int32_t{1000}; });
    EXPECT_TRUE(edit.resultsCleared);
    EXPECT_TRUE(edit.openEditor);
    EXPECT_FALSE(u.s.ResultsReady);
}

TEST_F(EntryCommands, TheValuesEditorIsTitledByTheVariableAndLeavesItsLastValueInTransfer) {
    u.s.X0 = {0, 1, 2.5};
    EXPECT_EQ(showValuesOf(u.s, 0), "Enter/edit values of variable: x");
    EXPECT_EQ(u.s.VarXValue, 2.5);
    EXPECT_EQ(showValuesOf(u.s, 1), "Enter/edit values of variable: ");
}

TEST_F(EntryCommands, EditFunctionSetsTheStartAndClosesEveryCountField) {
    u.panel.vars[0].spacedChecked = false;
    u.s.X0 = {9, 9, 9}; // not typed in the values editor: made equally spaced again
    const std::optional<StartSetAnswer> start = parseStartSet("1", u.s.Points, u.s.LastVar);
    ASSERT_TRUE(start);
    const EntryOutcome out = editFunction(u.s, *start, u.panel);
    EXPECT_TRUE(out.openEditor);
    EXPECT_TRUE(out.disablePoints);
    EXPECT_EQ(out.message, "");
    EXPECT_EQ(u.s.StartSet, (std::vector<std::string>{"1"}));
    EXPECT_EQ(u.s.FunIndex[0], 1);
    EXPECT_EQ(u.s.X0, (std::vector<double>{0, 1, 2}));
}

TEST_F(EntryCommands, EditFunctionOnAPanelThatCannotBeAppliedSaysSoOnceAndOpensNothing) {
    u.panel.vars[0].pointsText = "1";
    const std::optional<StartSetAnswer> start = parseStartSet("2", u.s.Points, u.s.LastVar);
    ASSERT_TRUE(start);
    const EntryOutcome out = editFunction(u.s, *start, u.panel);
    EXPECT_FALSE(out.openEditor);
    EXPECT_FALSE(out.disablePoints);
    EXPECT_NE(out.message.find("variable 1 (x)"), std::string::npos) << out.message;
}

} // namespace
} // namespace quorvel::commands

namespace quorvel::commands {
namespace {

TEST(StartSetQuestion, AsksAgainUntilEveryVariableHasAnIndexInRange) {
    testing::PanelUser u;
    u.lineProblem(); // three values: indices 0..2
    const StartSetQuestion q = askStartSet();
    EXPECT_EQ(q.prompt, "Enter indices of starting set, separated by commas:");
    EXPECT_EQ(q.title, "Review of function");
    EXPECT_FALSE(answerStartSet(u.s, "3"));
    EXPECT_FALSE(answerStartSet(u.s, "-1"));
    const std::optional<StartSetAnswer> start = answerStartSet(u.s, " 2");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->pieces, (std::vector<std::string>{" 2"}));
    EXPECT_EQ(start->point[0], 2);
}

} // namespace
} // namespace quorvel::commands
