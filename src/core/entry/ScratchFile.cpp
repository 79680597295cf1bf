#include "entry/ScratchFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <thread>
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

// The file lists the values with i0 outermost and i3 fastest; a position in the file maps to
// the table's indices and back by this odometer.
struct FileOrder {
    Upper4 used{};

    std::size_t total() const {
        std::size_t n = 1;
        for (std::int32_t u : used)
            n *= static_cast<std::size_t>(u) + 1;
        return n;
    }
    Upper4 indicesAt(std::size_t position) const {
        Upper4 i{};
        for (int k = 3; k >= 0; --k) {
            const auto extent = static_cast<std::size_t>(used[static_cast<std::size_t>(k)]) + 1;
            i[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(position % extent);
            position /= extent;
        }
        return i;
    }
    void advance(Upper4& i) const {
        for (int k = 3; k >= 0; --k) {
            auto kk = static_cast<std::size_t>(k);
            if (++i[kk] <= used[kk]) return;
            i[kk] = 0;
        }
    }
};

// Values handled per block; a block is split among threads and written or read in one piece.
constexpr std::size_t BlockValues = 1 << 18;
constexpr std::size_t MinValuesPerThread = 1 << 14;

std::size_t threadsFor(std::size_t count) {
    std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(count / MinValuesPerThread, 1, std::min<std::size_t>(hw, 16));
}

// Runs body(part, begin, end) over [0, count) split into `parts` ranges, one thread each. Returns
// false when a part failed (body returned false or ran out of memory).
template <typename Body> bool runParts(std::size_t count, std::size_t parts, Body&& body) {
    std::atomic<bool> ok{true};
    auto run = [&](std::size_t part) {
        const std::size_t begin = count * part / parts, end = count * (part + 1) / parts;
        try {
            if (!body(part, begin, end)) ok = false;
        } catch (...) {
            ok = false;
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(run, part);
        } catch (...) {
            run(part); // no thread to be had: this one does the part itself
        }
    }
    run(0);
    for (std::thread& t : threads)
        t.join();
    return ok;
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

// Reads the values back in file order into the table, in chunks whose lines are parsed in
// parallel. Returns false when the file holds fewer values than written, or a line that is not
// a number, or cannot be read.
bool readBack(std::FILE* in, const FileOrder& order, Table4& table) {
    constexpr std::size_t ChunkBytes = 1 << 22;
    const std::size_t total = order.total();
    std::vector<char> buffer;
    std::vector<std::string_view> lines;
    std::size_t have = 0, done = 0;
    bool eof = false;
    while (done < total) {
        if (!eof) {
            buffer.resize(have + ChunkBytes);
            const std::size_t got = std::fread(buffer.data() + have, 1, ChunkBytes, in);
            if (got < ChunkBytes) eof = true;
            have += got;
        }
        // Whole lines only; at the end of the file the last line needs no line feed.
        const char* base = buffer.data();
        std::size_t end = have;
        if (!eof) {
            while (end > 0 && base[end - 1] != '\n')
                --end;
            if (end == 0) continue; // a line longer than a chunk: read on
        }
        lines.clear();
        for (std::size_t at = 0; at < end && done + lines.size() < total;) {
            const void* nl = std::memchr(base + at, '\n', end - at);
            std::size_t stop = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : end;
            std::string_view line(base + at, stop - at);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (nl || !line.empty()) lines.push_back(line);
            at = stop + 1;
        }
        if (lines.empty()) return false;
        const bool parsed = runParts(lines.size(), threadsFor(lines.size()),
                                     [&](std::size_t, std::size_t begin, std::size_t stop) {
                                         Upper4 i = order.indicesAt(done + begin);
                                         for (std::size_t p = begin; p < stop; ++p, order.advance(i)) {
                                             double value = 0;
                                             if (!parseValueLine(lines[p], value)) return false;
                                             table(i[0], i[1], i[2], i[3]) = value;
                                         }
                                         return true;
                                     });
        if (!parsed) return false;
        done += lines.size();
        std::memmove(buffer.data(), buffer.data() + end, have - end);
        have -= end;
        if (eof && done < total && have == 0) return false;
    }
    return std::ferror(in) == 0;
}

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

    const FileOrder order{used};
    const std::size_t total = order.total();
    std::vector<std::string> parts(threadsFor(BlockValues));
    bool written = true;
    for (std::size_t block = 0; written && block < total; block += BlockValues) {
        const std::size_t count = std::min(BlockValues, total - block);
        const std::size_t n = std::min(parts.size(), threadsFor(count));
        written = runParts(count, n, [&](std::size_t part, std::size_t begin, std::size_t end) {
            std::string& text = parts[part];
            text.clear();
            Upper4 i = order.indicesAt(block + begin);
            for (std::size_t p = begin; p < end; ++p, order.advance(i)) {
                text += generalNumberText(table(i[0], i[1], i[2], i[3]));
                text += "\r\n";
            }
            return true;
        });
        if (!written) error = ENOMEM;
        for (std::size_t part = 0; written && part < n; ++part) {
            errno = 0;
            written = std::fwrite(parts[part].data(), 1, parts[part].size(), out.get()) == parts[part].size();
            if (!written) error = errno;
        }
    }
    parts.clear();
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
        complete = readBack(in.get(), order, table);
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
