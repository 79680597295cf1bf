/*
 * Turns delimited text into rows of fields and hands each non-empty row to a handler with the line
 * it begins on. Text in memory and files take the same path: the separator is detected from a
 * sample if none was given, then Feeder cuts each block into lines and passes them to libcsv. The
 * libcsv callbacks collect a row's fields in an arena and call the handler at the row's end. After
 * the last block, finishOutcome must close the parse, since a last row without a line break is
 * still pending then.
 */
#include "io/CsvReader.h"

#include <csv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "convert/Convert.h"

namespace quorvel::io {

namespace {

constexpr std::size_t BlockSize = 1 << 20;
// Must not exceed BlockSize: a file's sample is cut from the first block read, so detection needs
// no second read and no seek back.
constexpr std::size_t SampleSize = 1 << 16;
constexpr int SampleLines = 20;

// libcsv's state before the first character of a row.
constexpr int RowNotBegun = 0;

// Given to libcsv as its test for padding. Its default counts spaces and tabs as padding to be
// trimmed around a field.
int noSpace(unsigned char) {
    return 0;
}

// Feeds libcsv one line at a time, so that every row knows the line it begins on.
class Feeder {
  public:
    // The handler is held by reference, so it must outlive the feeder.
    Feeder(Separator separator, const RowHandler& onRow) : separator_(separator), onRow_(onRow) {
        // With CSV_EMPTY_IS_NULL an empty field without quotes reaches onField as a null pointer,
        // while a quoted empty one comes as a pointer with length 0; onField relies on the
        // difference. CSV_STRICT_FINI makes csv_fini fail on an unclosed quote instead of
        // accepting the field.
        csv_init(&parser_, CSV_STRICT_FINI | CSV_APPEND_NULL | CSV_EMPTY_IS_NULL);
        unsigned char delim = ',';
        switch (separator) {
        case Separator::Semicolon: delim = ';'; break;
        case Separator::Tab: delim = '\t'; break;
        case Separator::Blanks:
            delim = ' ';
            // Blanks are the separator here, so none is trimmed as padding.
            csv_set_space_func(&parser_, noSpace);
            break;
        default: break;
        }
        csv_set_delim(&parser_, delim);
    }
    ~Feeder() { csv_free(&parser_); }
    // A copy would share the parser's buffer, and both destructors would free it.
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    // Feeds a block; a line cut at the block's end continues with the next block.
    bool feed(char* data, std::size_t size) {
        std::size_t pos = 0;
        // A byte-order mark counts only at the very start of the input; the same bytes at the
        // start of a later block are data.
        if (!started_) {
            started_ = true;
            if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) pos = 3;
        }
        while (pos < size && !stopped_) {
            char* start = data + pos;
            auto* nl = static_cast<char*>(std::memchr(start, '\n', size - pos));
            // The line break is included in the length, because libcsv needs to see it to end the
            // row.
            const std::size_t len = nl ? static_cast<std::size_t>(nl - start) + 1 : size - pos;
            if (separator_ == Separator::Blanks)
                for (std::size_t i = 0; i < len; ++i)
                    if (start[i] == '\t') start[i] = ' ';
            if (atLineStart_ && parser_.pstate == RowNotBegun) rowLine_ = line_;
            if (csv_parse(&parser_, start, len, onField, onRowEnd, this) != len) {
                error_ = csv_strerror(csv_error(&parser_));
                return false;
            }
            pos += len;
            atLineStart_ = nl != nullptr;
            // Counted after the parse, so callbacks made during it still see the number of the
            // line being parsed.
            if (nl) ++line_;
        }
        return !stopped_;
    }

    bool finish() {
        if (!error_.empty()) return false;
        if (stopped_) return true;
        // libcsv reports an unclosed quote only in its strict mode, which also refuses a stray
        // quote inside a field; the state tells it as well.
        if (parser_.quoted && parser_.pstate != RowNotBegun) {
            openQuote_ = true;
            return false;
        }
        // A last row with no line break is still held by the parser; csv_fini delivers it through
        // the same callbacks, so the handler may be called from here.
        if (csv_fini(&parser_, onField, onRowEnd, this) != 0) {
            openQuote_ = csv_error(&parser_) == CSV_EPARSE;
            error_ = csv_strerror(csv_error(&parser_));
            return false;
        }
        return true;
    }

    bool stopped() const { return stopped_; }
    bool openQuote() const { return openQuote_; }
    const std::string& error() const { return error_; }
    std::int64_t rowLine() const { return rowLine_; }

  private:
    static void onField(void* s, std::size_t len, void* data) {
        auto* self = static_cast<Feeder*>(data);
        // csv_parse runs to the end of the line it was given, so fields and rows may still arrive
        // after the handler has asked to stop; they are dropped.
        if (self->stopped_) return;
        // In blank-separated text a run of blanks is one separator: its empty fields are dropped.
        if (!s && self->separator_ == Separator::Blanks) return;
        // Positions are stored rather than views, because the arena may move in memory as later
        // fields are appended.
        self->offsets_.push_back(self->arena_.size());
        if (s) self->arena_.append(static_cast<const char*>(s), len);
        self->offsets_.push_back(self->arena_.size());
    }

    static void onRowEnd(int, void* data) {
        auto* self = static_cast<Feeder*>(data);
        if (self->stopped_) return;
        self->row_.fields.clear();
        // Each field has a begin and an end offset. The fields ab, empty and c give the arena
        // "abc" and the offsets 0,2,2,2,2,3, from which three views are built. The arena must not
        // change until the handler has returned.
        for (std::size_t i = 0; i + 1 < self->offsets_.size(); i += 2)
            self->row_.fields.emplace_back(self->arena_.data() + self->offsets_[i],
                                           self->offsets_[i + 1] - self->offsets_[i]);
        self->row_.line = self->rowLine_;
        // A line of nothing but blanks leaves no fields when blanks separate, and is passed over
        // here.
        if (!self->row_.fields.empty() && !self->onRow_(self->row_)) self->stopped_ = true;
        self->arena_.clear();
        self->offsets_.clear();
        // A row that ends inside a line is followed by one that begins on it.
        self->rowLine_ = self->line_;
    }

    csv_parser parser_{};
    Separator separator_;
    const RowHandler& onRow_;
    std::string arena_;
    std::vector<std::size_t> offsets_;
    CsvRow row_;
    std::int64_t line_ = 1;
    std::int64_t rowLine_ = 1;
    bool atLineStart_ = true;
    bool started_ = false;
    bool stopped_ = false;
    bool openQuote_ = false;
    std::string error_;
};

// Occurrences of c outside quotes, or -1 when a quote stays open at the line's end (a field
// that runs on to the next line, which says nothing of the separator).
int countOutsideQuotes(std::string_view line, char c) {
    int n = 0;
    bool quoted = false;
    for (char ch : line) {
        // A doubled quote inside a quoted field flips the state twice and so leaves it unchanged.
        // The line a,"b,c",d holds two commas outside quotes.
        if (ch == '"')
            quoted = !quoted;
        else if (ch == c && !quoted)
            ++n;
    }
    return quoted ? -1 : n;
}

ReadOutcome finishOutcome(Feeder& feeder, const std::string& name, Separator used) {
    ReadOutcome out;
    out.separator = used;
    out.stopped = feeder.stopped();
    if (!feeder.finish()) {
        if (feeder.openQuote())
            out.status = Status::failure(name + ", line " + integerText(feeder.rowLine()) +
                                         ": a double quote opened in this row is never closed.");
        else
            out.status = Status::failure(name + ": " + feeder.error() + ".");
    }
    return out;
}

} // namespace

std::string separatorName(Separator separator) {
    switch (separator) {
    case Separator::Auto: return "automatic";
    case Separator::Comma: return "comma";
    case Separator::Semicolon: return "semicolon";
    case Separator::Tab: return "tab";
    case Separator::Blanks: return "blanks";
    }
    return "comma";
}

// Tries the candidates in a fixed order on up to SampleLines non-blank lines and takes the first
// one found in all the lines that could be counted.
Separator detectSeparator(std::string_view sample) {
    if (sample.substr(0, 3) == "\xEF\xBB\xBF") sample.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (!sample.empty() && static_cast<int>(lines.size()) < SampleLines) {
        const std::size_t nl = sample.find('\n');
        // A last line cut short by the sample's end is left out, unless it is the only one.
        if (nl == std::string_view::npos && !lines.empty()) break;
        std::string_view line = sample.substr(0, nl);
        sample.remove_prefix(nl == std::string_view::npos ? sample.size() : nl + 1);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) lines.push_back(line);
    }
    // The order matters for numbers with a decimal comma: in 1,5;2,5 both the semicolon and the
    // comma occur, and the semicolon has to win. Blanks come last because they may also stand
    // beside another separator.
    for (Separator s : {Separator::Tab, Separator::Semicolon, Separator::Comma}) {
        const char c = s == Separator::Tab ? '\t' : s == Separator::Semicolon ? ';' : ',';
        int counted = 0;
        bool everywhere = true;
        for (std::string_view line : lines) {
            const int n = countOutsideQuotes(line, c);
            if (n < 0) continue;
            ++counted;
            everywhere = everywhere && n > 0;
        }
        // Without a countable line nothing speaks for the candidate, so an empty sample falls
        // through to blanks.
        if (everywhere && counted > 0) return s;
    }
    return Separator::Blanks;
}

ReadOutcome readCsvText(std::string_view text, const std::string& sourceName, Separator separator,
                        const RowHandler& onRow) {
    if (separator == Separator::Auto) separator = detectSeparator(text.substr(0, SampleSize));
    Feeder feeder(separator, onRow);
    std::vector<char> block;
    for (std::size_t pos = 0; pos < text.size(); pos += BlockSize) {
        const std::size_t n = std::min(BlockSize, text.size() - pos);
        // The block is copied because feed writes into its buffer when blanks separate, turning
        // tabs into spaces, and the caller's text is read-only.
        block.assign(text.data() + pos, text.data() + pos + n);
        if (!feeder.feed(block.data(), n)) break;
    }
    return finishOutcome(feeder, sourceName, separator);
}

ReadOutcome readCsvFile(const std::string& path, Separator separator, const RowHandler& onRow,
                        const ReadProgress& progress) {
    ReadOutcome out;
    std::error_code ec;
    // Checked first because on some platforms fopen opens a folder for reading and only the later
    // read fails, which would give a less helpful message.
    if (std::filesystem::is_directory(path, ec)) {
        out.status = Status::failure(path + ": this is a folder, not a file.");
        return out;
    }
    // The C standard does not require fopen to set errno; clearing it keeps a stale error out of
    // the message.
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        out.status = Status::failure(path + ": the file cannot be opened (" +
                                     (errno ? std::strerror(errno) : "unknown error") + ").");
        return out;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A size that cannot be told is passed to the progress callback as 0.
    const std::uint64_t total = ec ? 0 : static_cast<std::uint64_t>(size);
    std::vector<char> block(BlockSize);
    std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
    if (separator == Separator::Auto)
        separator = detectSeparator(std::string_view(block.data(), std::min(got, SampleSize)));
    Feeder feeder(separator, onRow);
    std::uint64_t done = 0;
    while (got > 0) {
        done += got;
        if (!feeder.feed(block.data(), got)) break;
        if (progress && !progress(done, total)) {
            // A cancelled read returns without finishing the parse, so a row cut off at the
            // block's end is not reported as an open quote.
            out.stopped = true;
            out.separator = separator;
            return out;
        }
        got = std::fread(block.data(), 1, block.size(), file.get());
    }
    // fread returns 0 at the end of the file and on an error alike. The error has to be ruled out
    // before the parse is finished, or the truncated text would be judged as if it were whole.
    if (std::ferror(file.get())) {
        out.status = Status::failure(path + ": the file cannot be read to its end.");
        return out;
    }
    return finishOutcome(feeder, path, separator);
}

} // namespace quorvel::io
