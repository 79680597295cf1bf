#pragma once
// A folder of its own for one test, removed with everything in it when the test ends.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace quorvel::testing {

class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix) {
        std::random_device seed;
        dir_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(seed()));
        std::filesystem::create_directories(dir_);
    }
    ~TempFolder() {
        // A test may have made the folder read-only; give the rights back so it can go.
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // The whole content of a file, or an empty text when it cannot be read.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void put(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

  private:
    std::filesystem::path dir_;
};

} // namespace quorvel::testing
