#include "entry/ScratchFile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "convert/Convert.h"

namespace quorvel {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string reason(int error) {
    return error ? std::string(" (") + std::strerror(error) + ")" : "";
}

// Creates the scratch file exclusively under the first free name, so that no file that exists
// already, the user's or another program's, is ever opened or replaced.
File createScratch(const std::filesystem::path& dir, std::string& path, int& error) {
    error = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = ScratchFileBaseName;
        if (attempt > 0) {
            name += '.';
            name += std::to_string(attempt);
        }
        path = (dir / name).string();
        errno = 0;
        if (std::FILE* f = std::fopen(path.c_str(), "wbx")) return File(f);
        error = errno;
        if (error != EEXIST) return nullptr;
    }
    return nullptr;
}

template <typename Visit> void forEachIndex(const Upper4& used, Visit&& visit) {
    for (std::int32_t i0 = 0; i0 <= used[0]; ++i0)
        for (std::int32_t i1 = 0; i1 <= used[1]; ++i1)
            for (std::int32_t i2 = 0; i2 <= used[2]; ++i2)
                for (std::int32_t i3 = 0; i3 <= used[3]; ++i3)
                    if (!visit(i0, i1, i2, i3)) return;
}

// One value line as written by generalNumberText, the texts of the non-finite values included.
bool parseValueLine(std::string_view line, double& value) {
    if (line.empty()) return false;
    // The texts written are plain decimal numbers: from_chars reads them whole, and exactly as
    // the leading-number reading does; anything else goes the slow way.
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec == std::errc() && end == line.data() + line.size()) return true;
    if (line == "Infinity" || line == "-Infinity" || line == "NaN") {
        value = line == "NaN"    ? std::numeric_limits<double>::quiet_NaN()
                : line[0] == '-' ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
        return true;
    }
    LeadingNumber n = readLeadingNumberChecked(line);
    if (n.outOfRange) return false;
    value = n.value;
    return true;
}

// Lines of a file read in large blocks; a line ends at LF, a CR before it is dropped.
class LineReader {
  public:
    explicit LineReader(std::FILE* f) : f_(f), buffer_(1 << 16) {}

    bool next(std::string_view& line) {
        while (true) {
            const char* begin = buffer_.data() + pos_;
            const char* stop = buffer_.data() + len_;
            if (const void* nl = std::memchr(begin, '\n', static_cast<std::size_t>(stop - begin))) {
                const char* e = static_cast<const char*>(nl);
                pos_ = static_cast<std::size_t>(e - buffer_.data()) + 1;
                if (e > begin && e[-1] == '\r') --e;
                line = std::string_view(begin, static_cast<std::size_t>(e - begin));
                return true;
            }
            if (eof_) {
                if (begin == stop) return false;
                pos_ = len_;
                line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                return true;
            }
            // Keep the partial line at the front and fill up behind it.
            const std::size_t rest = len_ - pos_;
            std::memmove(buffer_.data(), buffer_.data() + pos_, rest);
            if (rest == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            pos_ = 0;
            len_ = rest + std::fread(buffer_.data() + rest, 1, buffer_.size() - rest, f_);
            if (len_ < buffer_.size()) eof_ = true;
        }
    }
    bool failed() const { return std::ferror(f_) != 0; }

  private:
    std::FILE* f_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
};

} // namespace

Status roundTripThroughScratch(const std::string& dir, Table4& table, const Upper4& used,
                               std::string* warning) {
    for (int j = 0; j < 4; ++j)
        if (used[static_cast<std::size_t>(j)] < 0 || used[static_cast<std::size_t>(j)] > table.upper(j))
            return Status::failure("The function values do not fit the table they are to be kept in.");

    std::string path;
    int error = 0;
    File out =
        createScratch(dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir), path, error);
    if (!out)
        return Status::failure("The values were not added: the scratch file " + path +
                               " could not be created" + reason(error) +
                               ". Nothing was changed; make the start directory writable and try again.");

    std::vector<char> buffer(1 << 16);
    std::setvbuf(out.get(), buffer.data(), _IOFBF, buffer.size());
    bool written = true;
    forEachIndex(used, [&](std::int32_t i0, std::int32_t i1, std::int32_t i2, std::int32_t i3) {
        std::string text = generalNumberText(table(i0, i1, i2, i3));
        text += "\r\n";
        errno = 0;
        written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
        if (!written) error = errno;
        return written;
    });
    if (written) {
        errno = 0;
        if (std::fflush(out.get()) != 0) {
            written = false;
            error = errno;
        }
    }
    if (std::fclose(out.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    auto discard = [&path] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    };
    if (!written) {
        discard();
        return Status::failure("The values were not added: the scratch file " + path +
                               " could not be written" + reason(error) +
                               ". Nothing was changed; free some disk space and try again.");
    }

    bool complete = true;
    {
        File in(std::fopen(path.c_str(), "rb"));
        if (!in) {
            error = errno;
            discard();
            return Status::failure("The values were not added: the scratch file " + path +
                                   " could not be read back" + reason(error) + ". Nothing was changed.");
        }
        LineReader reader(in.get());
        std::string_view line;
        forEachIndex(used, [&](std::int32_t i0, std::int32_t i1, std::int32_t i2, std::int32_t i3) {
            double value = 0;
            complete = reader.next(line) && parseValueLine(line, value);
            if (complete) table(i0, i1, i2, i3) = value;
            return complete;
        });
        if (complete && reader.failed()) complete = false;
    }
    std::error_code removeError;
    std::filesystem::remove(path, removeError);
    if (!complete)
        return Status::failure("The values were not added: the scratch file " + path +
                               " did not read back as it was written. Nothing was changed.");
    if (removeError && warning)
        *warning = "The scratch file " + path + " could not be removed (" + removeError.message() +
                   "); you may delete it.";
    return Status::success();
}

} // namespace quorvel
