#include "results/FieldReader.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "convert/Convert.h"

namespace quorvel {

namespace {

constexpr int Eof = std::char_traits<char>::eof();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool contains(std::string_view text, char c) {
    for (char t : text)
        if (t == c) return true;
    return false;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// True when text (blanks already removed) is a complete number text.
bool isNumberText(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < t.size() && isDigit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i]))
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && isDigit(t[i]))
            ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == t.size();
}

} // namespace

bool FieldReader::refill() {
    consumed_ += end_;
    pos_ = end_ = 0;
    const std::streamsize got = in_.sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    return end_ > 0;
}

FieldResult FieldReader::next(Field& field) {
    field.text.clear();
    field.quoted = false;
    for (;;) {
        const int c = peek();
        if (c == ' ' || c == '\t') {
            bump();
        } else if (c == '\r') {
            bump();
            if (peek() == '\n') bump();
            ++line_;
        } else if (c == '\n') {
            bump();
            ++line_;
        } else {
            break;
        }
    }
    field.line = line_;
    int c = peek();
    if (c == Eof) return FieldResult::End;

    if (c == '"') {
        field.quoted = true;
        bump();
        for (;;) {
            c = peek();
            if (c == Eof || c == '\r' || c == '\n') return FieldResult::UnclosedQuote;
            bump();
            if (c == '"') break;
            field.text += static_cast<char>(c);
        }
        while ((c = peek()) == ' ' || c == '\t')
            bump();
        if (c == ',') {
            bump();
        } else if (c != Eof && c != '\r' && c != '\n') {
            return FieldResult::TextAfterQuote;
        }
        return FieldResult::Ok;
    }

    // An unquoted field is taken a buffer's run at a time.
    for (;;) {
        if (peek() == Eof) break;
        const char* start = buffer_.data() + pos_;
        const char* stop = buffer_.data() + end_;
        const char* p = start;
        while (p != stop && *p != ',' && *p != '\r' && *p != '\n')
            ++p;
        field.text.append(start, p);
        pos_ += static_cast<std::size_t>(p - start);
        if (p != stop) break;
    }
    if (peek() == ',') bump();
    while (!field.text.empty() && (field.text.back() == ' ' || field.text.back() == '\t'))
        field.text.pop_back();
    return FieldResult::Ok;
}

NumberField parseNumberField(std::string_view text, double& value) {
    std::string compact;
    if (contains(text, ' ') || contains(text, '\t')) {
        for (char c : text)
            if (c != ' ' && c != '\t') compact += c;
        text = compact;
    }
    if (text == "NaN") {
        value = std::numeric_limits<double>::quiet_NaN();
        return NumberField::Ok;
    }
    if (text == "Infinity" || text == "-Infinity") {
        value = text[0] == '-' ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity();
        return NumberField::Ok;
    }
    if (!isNumberText(text)) return NumberField::NotANumber;
    // The common form converts directly; both conversions round correctly, so they agree. A
    // "+" sign, a D exponent or a number out of range goes the long way.
    if (!contains(text, '+') && !contains(text, 'D') && !contains(text, 'd')) {
        double v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc() && end == text.data() + text.size()) {
            value = v;
            return NumberField::Ok;
        }
    }
    const LeadingNumber read = readLeadingNumberChecked(text);
    if (read.outOfRange) return NumberField::TooLarge;
    value = read.value;
    return NumberField::Ok;
}

std::optional<bool> parseFlagField(std::string_view text) {
    if (equalsIgnoringCase(text, "#TRUE#")) return true;
    if (equalsIgnoringCase(text, "#FALSE#")) return false;
    return std::nullopt;
}

} // namespace quorvel
