// quorvel-batch: fits a saved problem without the windows, for people who fit many of them.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "convert/Convert.h"
#include "model/Session.h"
#include "results/Evaluate.h"
#include "results/LoadedProblem.h"
#include "results/ProblemFile.h"
#include "results/Report.h"

namespace {

constexpr int ExitError = 1;
constexpr int ExitSingular = 2;

const char* const Usage =
    "Usage: quorvel-batch [--save] PROBLEM [--eval V0 [V1 [V2 [V3]]]]\n"
    "\n"
    "Opens the problem file PROBLEM and its data file PROBLEM.dat, fits the polynomial again\n"
    "(equally spaced values are generated anew from the stored limits) and prints the results\n"
    "report.\n"
    "\n"
    "  --save      write the new results back into the problem files\n"
    "  --eval V..  print only the fitted value at the point V0, V1, ... (one coordinate for\n"
    "              each variable of the problem)\n"
    "  --help      show this text\n"
    "\n"
    "Exit status: 0 on success, 1 on an error, 2 when the system of equations is singular.\n";

struct Options {
    std::string problem;
    bool save = false;
    bool eval = false;
    std::vector<std::string> point;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "quorvel-batch: %s\n", message.c_str());
    return ExitError;
}

// Returns false with a message when the arguments make no command.
bool parseArguments(int argc, char** argv, Options& options, std::string& message, bool& help) {
    bool positional = false; // after "--" nothing is an option
    bool inEval = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool option = !positional && arg.size() > 2 && arg.substr(0, 2) == "--";
        if (!positional && arg == "--") {
            positional = true;
            inEval = false;
        } else if (option && arg == "--help") {
            help = true;
            return true;
        } else if (option && arg == "--save") {
            options.save = true;
            inEval = false;
        } else if (option && arg == "--eval") {
            if (options.eval) {
                message = "--eval is given twice.";
                return false;
            }
            options.eval = true;
            inEval = true;
        } else if (option) {
            message = "unknown option " + std::string(arg) + ".";
            return false;
        } else if (inEval) {
            options.point.emplace_back(arg);
        } else if (options.problem.empty()) {
            options.problem = arg;
        } else {
            message = "only one problem file can be named.";
            return false;
        }
    }
    if (options.problem.empty()) {
        message = "no problem file is named.";
        return false;
    }
    if (options.eval && options.point.empty()) {
        message = "--eval needs the coordinates of the point.";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quorvel;

    Options options;
    std::string message;
    bool help = false;
    if (!parseArguments(argc, argv, options, message, help)) {
        std::fprintf(stderr, "quorvel-batch: %s\n%s", message.c_str(), Usage);
        return ExitError;
    }
    if (help) {
        std::fputs(Usage, stdout);
        return 0;
    }

    Session session;
    session.startUp();
    LoadedTexts texts;
    if (Status st = ReadProblemFiles(options.problem, session, texts); !st) return fail(st.message());
    if (!texts.recovery.empty()) std::fprintf(stderr, "quorvel-batch: %s\n", texts.recovery.c_str());
    session.FileName = options.problem;

    if (options.eval && options.point.size() != static_cast<std::size_t>(session.LastVar) + 1)
        return fail("the problem has " + integerText(session.LastVar + 1) + " variable" +
                    (session.LastVar == 0 ? "" : "s") + ", so --eval needs " +
                    integerText(session.LastVar + 1) + " coordinate" + (session.LastVar == 0 ? "" : "s") +
                    ".");

    // A point that cannot be read is refused before anything is fitted or saved.
    if (options.eval)
        if (Status st = SetEvalPoint(session, options.point); !st) return fail(st.message());

    const ProblemFit fit = fitProblem(session, panelFromSession(session));
    if (fit.outcome == FitOutcome::Singular) {
        std::printf("%s\n", SingularMessage);
        return ExitSingular;
    }
    if (fit.outcome != FitOutcome::Ready) return fail(fit.status.message());

    if (options.save)
        if (Status st = WriteProblemFiles(session, options.problem); !st) return fail(st.message());

    if (options.eval) {
        if (Status st = SetEvalPoint(session, options.point); !st) return fail(st.message());
        Evaluate(session);
        std::printf("%s\n", generalNumberText(session.EvalResult).c_str());
    } else {
        for (const std::string& line : ListResults(session))
            std::printf("%s\n", line.c_str());
    }
    if (std::fflush(stdout) != 0) return fail("the output cannot be written.");
    return 0;
}
