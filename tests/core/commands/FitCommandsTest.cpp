#include "commands/FitCommands.h"

#include <gtest/gtest.h>

#include "CommandsFixture.h"
#include "results/Report.h"
#include "script/Class1.h"
#include "script/ScriptEngine.h"
#include "script/ScriptSetup.h"

namespace quorvel::commands {
namespace {

using testing::PanelUser;

TEST(ComputeCommand, FitsThePanelAndListsTheReport) {
    PanelUser u;
    u.lineProblem();
    const ComputeOutcome out = compute(u.s, u.panel);
    EXPECT_TRUE(out.ready());
    EXPECT_TRUE(u.s.ResultsReady);
    EXPECT_EQ(out.message, "");
    EXPECT_TRUE(out.lines.empty());
    EXPECT_EQ(listedResults(u.s), ListResults(u.s));
    EXPECT_DOUBLE_EQ(u.s.Coef(0, 0, 0, 0), 7.0 / 3);
    EXPECT_DOUBLE_EQ(u.s.Coef(1, 0, 0, 0), 1.5);
}

TEST(ComputeCommand, RefusesADegreeNotBelowItsCountListingNothing) {
    PanelUser u;
    u.lineProblem();
    u.panel.vars[0].degreeText = "3"; // never left, so never checked against the three values
    const ComputeOutcome out = compute(u.s, u.panel);
    EXPECT_EQ(out.fit, FitOutcome::Failed);
    EXPECT_FALSE(u.s.ResultsReady);
    EXPECT_TRUE(out.lines.empty());
    EXPECT_TRUE(listedResults(u.s).empty());
    EXPECT_NE(out.message, "");
}

TEST(ComputeCommand, ListsTheSingularLineAloneWithoutAMessage) {
    PanelUser u;
    u.lineProblem();
    u.panel.vars[0].lowerText = "1";
    u.panel.vars[0].upperText = "1"; // every value the same: no line through them is determined
    const ComputeOutcome out = compute(u.s, u.panel);
    EXPECT_EQ(out.fit, FitOutcome::Singular);
    EXPECT_EQ(out.lines, (std::vector<std::string>{SingularMessage}));
    EXPECT_EQ(out.message, "");
}

struct EvaluateCommand : ::testing::Test {
    void SetUp() override {
        u.lineProblem();
        ASSERT_TRUE(compute(u.s, u.panel).ready());
        engine.setErrorHandler([this](const std::string& e) { errors.push_back(e); });
        setUpScript(engine, sh);
    }
    PanelUser u;
    Class1 sh;
    ScriptEngine engine;
    std::vector<std::string> errors;
};

TEST_F(EvaluateCommand, GivesTheEstimateAndAssignsTheCoordinateToTheVariablesName) {
    const EvaluateOutcome out = evaluate(u.s, &engine, {"1"});
    EXPECT_EQ(out.kind, EvaluateOutcome::Kind::Evaluated);
    EXPECT_EQ(out.value, "2.33333333333333");
    EXPECT_EQ(out.note, "");
    EXPECT_EQ(engine.valueOf("x"), 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(EvaluateCommand, NotesAPointOutsideTheLimits) {
    const EvaluateOutcome out = evaluate(u.s, nullptr, {"3"});
    EXPECT_EQ(out.kind, EvaluateOutcome::Kind::Evaluated);
    EXPECT_EQ(out.value, "5.33333333333333");
    EXPECT_NE(out.note, "");
}

TEST_F(EvaluateCommand, NamesTheCoordinateTooLargeToRead) {
    ASSERT_EQ(commands::evaluate(u.s, nullptr, {"2"}).kind, EvaluateOutcome::Kind::Evaluated);
    const PerVar<double> before = u.s.EvalPoint;
    const EvaluateOutcome out = evaluate(u.s, &engine, {"1e999"});
    EXPECT_EQ(out.kind, EvaluateOutcome::Kind::Refused);
    EXPECT_EQ(out.focus, Focus::Coordinate);
    EXPECT_EQ(out.variable, 0);
    EXPECT_NE(out.message.find("x"), std::string::npos) << out.message;
    EXPECT_EQ(u.s.EvalPoint, before);
}

TEST_F(EvaluateCommand, RefusesTheWrongNumberOfCoordinatesWithoutAFieldToBlame) {
    const EvaluateOutcome out = evaluate(u.s, nullptr, {"1", "2"});
    EXPECT_EQ(out.kind, EvaluateOutcome::Kind::Refused);
    EXPECT_EQ(out.focus, Focus::Unchanged);
}

TEST_F(EvaluateCommand, HasNothingToEvaluateOnceTheResultsAreCleared) {
    ASSERT_TRUE(u.enterPoints(0, "4").resultsCleared);
    const EvaluateOutcome out = evaluate(u.s, &engine, {"1"});
    EXPECT_EQ(out.kind, EvaluateOutcome::Kind::NoResults);
    EXPECT_EQ(out.message, "");
    EXPECT_EQ(engine.valueOf("x"), 0);
}

} // namespace
} // namespace quorvel::commands
