// The batch command's grid data options, run as a program on files the tests write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>

#include "io/DataTable.h"
#include "io/GridImport.h"
#include "results/LoadedProblem.h"
#include "results/ProblemFile.h"
#include "results/Report.h"
#include "support/TempFolder.h"

namespace quorvel {
namespace {

struct BatchResult {
    int exitCode = -1;
    std::string out, err;
};

class BatchData : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return folder_.path(name); }
    static std::string q(const std::string& p) { return "'" + p + "'"; }
    void put(const std::string& name, const std::string& text) const {
        testing::TempFolder::put(path(name), text);
    }

    BatchResult run(const std::string& arguments) const {
        const std::string errFile = path("stderr.txt");
        const std::string command =
            std::string("'") + QUORVEL_BATCH + "' " + arguments + " 2>'" + errFile + "'";
        BatchResult r;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return r;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            r.out.append(buffer, n);
        const int status = pclose(pipe);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = testing::TempFolder::slurp(errFile);
        return r;
    }

    // 1 + 2x + 3y + xy on x in {0, 1, 2, 4}, y in {-1, 0, 1}: exact for degrees 1, 1.
    std::string planeCsv() const {
        std::string text = "x,y,f\n";
        for (double y : {1.0, -1.0, 0.0})
            for (double x : {4.0, 0.0, 2.0, 1.0})
                text += io::exportNumber(x) + "," + io::exportNumber(y) + "," +
                        io::exportNumber(1 + 2 * x + 3 * y + x * y) + "\n";
        return text;
    }

    testing::TempFolder folder_{"quorvel-batchdata-"};
};

TEST_F(BatchData, ImportFitsPrintsAndSaves) {
    put("plane.csv", planeCsv());
    const BatchResult r =
        run("--import " + q(path("plane.csv")) + " --degrees 1,1 --centers 0,0 --save " + q(path("plane")));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Session s;
    s.startUp();
    LoadedTexts texts;
    ASSERT_TRUE(ReadProblemFiles(path("plane"), s, texts).ok());
    EXPECT_TRUE(s.ResultsReady);
    EXPECT_EQ(s.VarName, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(s.X0, (std::vector<double>{0, 1, 2, 4}));
    EXPECT_FALSE(s.Spaced[0]);
    EXPECT_TRUE(s.Spaced[1]);
    EXPECT_NEAR(s.Coef(1, 1, 0, 0), 1, 1e-12);
    EXPECT_NEAR(s.Coef(0, 1, 0, 0), 3, 1e-12);
    std::string report;
    for (const std::string& line : ListResults(s))
        report += line + "\n";
    EXPECT_EQ(r.out, report);
}

TEST_F(BatchData, ImportRefusals) {
    put("plane.csv", planeCsv());
    put("hole.csv", "x,y,f\n0,0,1\n0,1,2\n1,0,3\n");
    struct Case {
        std::string args;
        std::string err;
    } cases[] = {
        {"--import " + q(path("plane.csv")), "quorvel-batch: --import needs --degrees.\n"},
        {"--import " + q(path("plane.csv")) + " --degrees 1",
         "quorvel-batch: the data have 2 variables, so --degrees needs 2 degrees.\n"},
        {"--import " + q(path("plane.csv")) + " --degrees 1,3",
         "quorvel-batch: The degree of y must be from 0 to 2, one less than its number of values.\n"},
        {"--import " + q(path("plane.csv")) + " --degrees 1,1 --centers 0",
         "quorvel-batch: the data have 2 variables, so --centers needs 2 centers.\n"},
        {"--import " + q(path("hole.csv")) + " --degrees 1,1",
         "quorvel-batch: " + path("hole.csv") +
             ", lines 2 to 4: no row gives the point (x=1, y=1); the rows must give every combination of the "
             "variables' values once.\n"},
        {"--import " + q(path("plane.csv")) + " --degrees 1,1 " + q(path("p")),
         "quorvel-batch: with --import, name a problem file only after --save, to write it.\n"},
    };
    for (const Case& c : cases) {
        const BatchResult r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args;
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(BatchData, FormulaResidualsAndEvalFile) {
    // A problem saved without function values: the formula gives them.
    put("grid.csv", "x,y,f\n0,0,0\n0,1,0\n1,0,0\n1,1,0\n2,0,0\n2,1,0\n");
    ASSERT_EQ(run("--import " + q(path("grid.csv")) + " --degrees 2,1 --save " + q(path("p"))).exitCode, 0);
    put("points.csv", "x,y\n0.5,0.5\n3,-1\n");
    const BatchResult r = run(q(path("p")) + " --formula \"x*x + 3*y - 1\" --residuals " +
                              q(path("res.csv")) + " --eval-file " + q(path("points.csv")));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    double first = 0, second = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf\n%lf\n", &first, &second), 2) << r.out;
    EXPECT_NEAR(first, 0.75, 1e-12);
    EXPECT_NEAR(second, 5, 1e-12);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    const std::string res = testing::TempFolder::slurp(path("res.csv"));
    EXPECT_EQ(res.substr(0, res.find('\n')), "x,y,given,fitted,residual");
    EXPECT_NE(res.find("\n2,1,6,"), std::string::npos) << res;
    // --formula fills before the fit but, without --save, leaves the files as they were.
    Session s;
    s.startUp();
    LoadedTexts texts;
    ASSERT_TRUE(ReadProblemFiles(path("p"), s, texts).ok());
    EXPECT_EQ(s.FunVal(2, 1, 0, 0), 0);

    const BatchResult bad = run(q(path("p")) + " --formula \"Log(x)\"");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "quorvel-batch: --formula: Invalid procedure call or argument: 'Log' (at x=0, y=0)\n");
}

} // namespace
} // namespace quorvel
