#pragma once
// Reading a problem file as one stream of fields, whatever its line breaks.

#include <cstdint>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct Field {
    std::string text;       // without the quotes of a quoted field; trailing blanks dropped
    bool quoted = false;    // the field began with a double quote
    std::int64_t line = 0;  // line the field begins on, counted from 1
    bool atFileEnd = false; // the file ends right after the field, without a comma or a line end
};

enum class FieldResult {
    Ok,
    End,            // no field is left
    UnclosedQuote,  // a quoted field runs to the end of its line
    TextAfterQuote, // something other than a comma follows a closing quote
    TooLong         // the field runs past the longest one asked for; its text holds the start
};

// Splits a file into fields: a field ends at a comma or a line end (CR LF, LF or CR), blanks
// before a field and empty lines are skipped, a field beginning with a double quote is text up
// to the closing quote.
class FieldReader {
  public:
    explicit FieldReader(std::streambuf& in) : in_(in), buffer_(ChunkSize) {}

    // Reads the next field into field, refusing one longer than maxLength characters as soon as
    // it gets that long. On anything but Ok the field's line is where the trouble begins; the
    // reader must not be used after an error.
    FieldResult next(Field& field, std::size_t maxLength);

    // The line reading stands on, counted from 1.
    std::int64_t line() const { return line_; }
    // Characters consumed so far.
    std::uint64_t offset() const { return consumed_ + pos_; }

    // The characters read ahead and not consumed yet: at least `want` of them unless the file
    // ends first. The view stays valid until the next call of pending or next.
    std::string_view pending(std::size_t want);
    // Consumes the first n pending characters, which hold `lineEnds` line ends.
    void skip(std::size_t n, std::int64_t lineEnds) {
        pos_ += n;
        line_ += lineEnds;
    }

  private:
    static constexpr std::size_t ChunkSize = 1 << 16;

    // The next character, or -1 at the end of the file.
    int peek() {
        if (pos_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    void bump() { ++pos_; }
    bool refill();

    std::streambuf& in_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, end_ = 0;
    std::uint64_t consumed_ = 0;
    std::int64_t line_ = 1;
    bool atEnd_ = false; // the last read found the end of the file
};

enum class NumberField { Ok, NotANumber, TooLarge };

// Reads a number field: apart from blanks it must be a whole number text (sign, digits with at
// most one ".", an exponent with E or D), or one of the texts NaN, Infinity and -Infinity that
// the writer gives a non-finite number. Its value is the leading-number reading of the text.
NumberField parseNumberField(std::string_view text, double& value);

// The start of a field for a message: at most its first 40 characters (never cutting one
// written in several bytes), followed by "..." when there is more.
std::string fieldExcerpt(std::string_view text);

// "#TRUE#" or "#FALSE#" in any case; nullopt for any other text.
std::optional<bool> parseFlagField(std::string_view text);

} // namespace quorvel
