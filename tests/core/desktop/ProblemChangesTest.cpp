#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop/ProblemChanges.h"

namespace quorvel {
namespace {

// A two-variable problem with typed values for y and results, as after a fit.
struct Problem {
    Session session;
    PanelSnapshot panel;
    std::string order = "2", names = "x,y";
    PerVar<bool> spaced{true, false, true, true};

    Problem() {
        session.startUp();
        session.LastVar = 1;
        session.VarName = {"x", "y"};
        session.Points = {2, 1, 0, 0};
        session.X0 = {-5, 0, 5};
        session.X1 = {1, 4};
        EXPECT_TRUE(session.FunVal.recreate(2, 1, 0, 0));
        session.FunVal(1, 1, 0, 0) = 7;
        EXPECT_TRUE(session.Coef.recreate(1, 1, 0, 0));
        session.Coef(1, 0, 0, 0) = 0.5;
        session.ResultsReady = true;
        session.CorrCoef = 0.9;
        panel.vars[1].spacedChecked = false;
    }
    ProblemDigest digest() const { return {panelDigest(order, names, panel), dataDigest(session, spaced)}; }
};

TEST(ProblemChanges, NothingToSaveIsNeverChanged) {
    Problem p;
    ChangeTracker tracker;
    EXPECT_FALSE(tracker.changed(p.digest(), false));
    // Never opened nor saved: changed as soon as it could be saved.
    EXPECT_TRUE(tracker.changed(p.digest(), true));
    tracker.markSaved(p.digest());
    EXPECT_FALSE(tracker.changed(p.digest(), true));
}

TEST(ProblemChanges, WhatASaveWouldWriteCounts) {
    const std::pair<const char*, std::function<void(Problem&)>> edits[] = {
        {"a function value", [](Problem& p) { p.session.FunVal(2, 0, 0, 0) = 1e-300; }},
        {"a typed value", [](Problem& p) { p.session.X1[0] = 1.5; }},
        {"a name", [](Problem& p) { p.session.VarName[1] = "z"; }},
        {"a count", [](Problem& p) { p.session.Points[1] = 2; }},
        {"the results cleared", [](Problem& p) { p.session.ResultsReady = false; }},
        {"a coefficient", [](Problem& p) { p.session.Coef(0, 1, 0, 0) = -1; }},
        {"a statistic", [](Problem& p) { p.session.CorrCoef = 0.95; }},
        {"the table's shape", [](Problem& p) { EXPECT_TRUE(p.session.FunVal.recreate(1, 2, 0, 0)); }},
        {"a limit's text", [](Problem& p) { p.panel.vars[0].lowerText = "-4"; }},
        {"a center's text", [](Problem& p) { p.panel.vars[1].centerText = "0"; }},
        {"a check box", [](Problem& p) { p.panel.vars[0].spacedChecked = false; }},
        {"the names' text", [](Problem& p) { p.names = "x, y"; }},
        {"a text moved between fields",
         [](Problem& p) {
             p.panel.vars[0].lowerText = "-";
             p.panel.vars[0].upperText = "55";
         }},
    };
    for (const auto& [what, edit] : edits) {
        Problem p;
        ChangeTracker tracker;
        tracker.markSaved(p.digest());
        edit(p);
        EXPECT_TRUE(tracker.changed(p.digest(), true)) << what;
    }
}

TEST(ProblemChanges, UndoneEditAndDerivedValuesDoNotCount) {
    Problem p;
    ChangeTracker tracker;
    tracker.markSaved(p.digest());

    p.session.FunVal(1, 1, 0, 0) = 8;
    p.panel.vars[0].degreeText = "3";
    EXPECT_TRUE(tracker.changed(p.digest(), true));
    p.session.FunVal(1, 1, 0, 0) = 7;
    p.panel.vars[0].degreeText = "1";
    EXPECT_FALSE(tracker.changed(p.digest(), true));

    // Equally spaced values come from the limits again at the next save; working fields and the
    // evaluation point are not in the files.
    p.session.X0 = {-5, 1e-17, 5};
    p.session.Step[0] = 4;
    p.session.EvalPoint[0] = 2;
    p.session.FunIndex[1] = 1;
    EXPECT_FALSE(tracker.changed(p.digest(), true));

    // Without results the coefficients are not written either.
    p.session.ResultsReady = false;
    tracker.markSaved(p.digest());
    p.session.Coef(0, 0, 0, 0) = 3;
    EXPECT_FALSE(tracker.changed(p.digest(), true));
}

TEST(ProblemChanges, LargeTablesChangeByASingleValue) {
    Session s;
    s.startUp();
    ASSERT_TRUE(s.FunVal.recreate(999, 999, 0, 0));
    const PerVar<bool> spaced{true, true, true, true};
    const std::uint64_t before = dataDigest(s, spaced);
    for (std::int32_t i : {0, 1, 2, 3, 4, 517, 999}) {
        s.FunVal(i, 999, 0, 0) = 1;
        EXPECT_NE(dataDigest(s, spaced), before) << i;
        s.FunVal(i, 999, 0, 0) = 0;
        EXPECT_EQ(dataDigest(s, spaced), before) << i;
    }
    // Values swapped between two places are a change too.
    s.FunVal(0, 0, 0, 0) = 1;
    const std::uint64_t one = dataDigest(s, spaced);
    s.FunVal(0, 0, 0, 0) = 0;
    s.FunVal(1, 0, 0, 0) = 1;
    EXPECT_NE(dataDigest(s, spaced), one);
}

} // namespace
} // namespace quorvel
