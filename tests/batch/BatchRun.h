#pragma once
// Runs the batch command as a program, the way the batch tests all do.

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "support/TempFolder.h"

namespace quorvel::testing {

struct BatchRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs quorvel-batch with the arguments as a shell reads them; standard error goes through
// errFile. The exit code is -1 when the command could not be started or did not exit.
inline BatchRun runBatch(const std::string& arguments, const std::string& errFile) {
    const std::string command = std::string("'") + QUORVEL_BATCH + "' " + arguments + " 2>'" + errFile + "'";
    BatchRun r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = TempFolder::slurp(errFile);
    return r;
}

} // namespace quorvel::testing
