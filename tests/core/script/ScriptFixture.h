#pragma once
// An engine set up as the program sets it up, recording every error it reports.

#include <gtest/gtest.h>

#include "script/Class1.h"
#include "script/ScriptEngine.h"
#include "script/ScriptSetup.h"

#include <string>
#include <vector>

namespace quorvel {

class ScriptFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.setErrorHandler([this](const std::string& description) { errors.push_back(description); });
        ASSERT_TRUE(setUpScript(engine, sh));
        ASSERT_TRUE(errors.empty());
    }

    // Runs a line and returns the one error it reported, or "" when it ran.
    std::string run(const std::string& line) {
        errors.clear();
        const bool ok = engine.execute(line);
        EXPECT_EQ(ok, errors.empty()) << line;
        EXPECT_LE(errors.size(), 1u) << line;
        return errors.empty() ? std::string() : errors.front();
    }

    ScriptEngine engine;
    Class1 sh;
    std::vector<std::string> errors;
};

} // namespace quorvel
