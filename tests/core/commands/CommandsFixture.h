#pragma once
// A session taken through the panel's commands as a user takes the main window through it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/PanelCommands.h"
#include "model/PanelActions.h"

namespace quorvel::testing {

struct PanelUser {
    Session s;
    PanelSnapshot panel; // what the panel's fields hold

    PanelUser() { commands::startUp(s, "/start"); }

    PerVar<std::string> degreeTexts() const {
        PerVar<std::string> t;
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] = panel.vars[k].degreeText;
        return t;
    }
    PerVar<std::string> pointsTexts() const {
        PerVar<std::string> t;
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] = panel.vars[k].pointsText;
        return t;
    }

    // The number of variables and the names, each accepted and left.
    void statePanel(const std::string& order, const std::string& names) {
        ASSERT_TRUE(commands::acceptNumberOfVariables(s, order));
        const commands::Outcome left = commands::numberOfVariablesLeft(s, degreeTexts(), pointsTexts());
        ASSERT_EQ(left.message, "");
        ASSERT_TRUE(commands::acceptNames(s, names).accepted);
    }

    // Gives variable k's count field the focus, types text into it and leaves it.
    commands::Outcome enterPoints(int k, const std::string& text) {
        quorvel::enterPoints(s, panel.vars[static_cast<std::size_t>(k)].pointsText);
        panel.vars[static_cast<std::size_t>(k)].pointsText = text;
        return commands::pointsLeft(s, k, pointsTexts());
    }
    commands::Outcome enterDegree(int k, const std::string& text) {
        quorvel::enterDegree(s, panel.vars[static_cast<std::size_t>(k)].degreeText);
        panel.vars[static_cast<std::size_t>(k)].degreeText = text;
        return commands::degreeLeft(s, k, text);
    }

    // One variable x on [0, 2] with three values, center 1, degree 1 and the function values
    // 1, 2, 4: the fit is 7/3 + 1.5 (x - 1).
    void lineProblem() {
        statePanel("1", "x");
        panel.vars[0].lowerText = "0";
        panel.vars[0].upperText = "2";
        panel.vars[0].centerText = "1";
        ASSERT_EQ(enterPoints(0, "3").message, "");
        s.FunVal(0, 0, 0, 0) = 1;
        s.FunVal(1, 0, 0, 0) = 2;
        s.FunVal(2, 0, 0, 0) = 4;
    }
};

} // namespace quorvel::testing
