#include <gtest/gtest.h>

#include <filesystem>

#include "results/ProblemPaths.h"
#include "support/TempFolder.h"

namespace quorvel {
namespace {

// A folder with the pair "run" and "run.dat", a problem saved as "old.dat" (whose data file is
// "old.dat.dat"), a ".dat" file standing alone, and a folder named like a problem file.
TEST(ProblemPaths, ADataFileOfAPairLeadsToItsProblemFile) {
    testing::TempFolder folder("quorvel-paths-");
    for (const char* name : {"run", "run.dat", "old.dat", "old.dat.dat", "lone.dat"})
        testing::TempFolder::put(folder.path(name), "1\r\n");
    std::filesystem::create_directories(folder.path("folder"));
    testing::TempFolder::put(folder.path("folder.dat"), "1\r\n");
    struct Case {
        const char* name;
        bool dataFile;
        const char* opens;
    };
    const Case cases[] = {
        {"run", false, "run"},
        {"run.dat", true, "run"},
        {"old.dat", false, "old.dat"},
        {"old.dat.dat", true, "old.dat"},
        {"lone.dat", false, "lone.dat"},
        {"missing.dat", false, "missing.dat"},
        {"folder.dat", false, "folder.dat"}, // "folder" is no problem file
        {"run.DAT", false, "run.DAT"},       // the writer's suffix is lower case
        {".dat", false, ".dat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDataFileOfPair(folder.path(c.name)), c.dataFile) << c.name;
        EXPECT_EQ(problemFileFor(folder.path(c.name)), folder.path(c.opens)) << c.name;
    }
}

} // namespace
} // namespace quorvel
