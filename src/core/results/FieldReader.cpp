#include "results/FieldReader.h"

#include <cctype>
#include <limits>

#include "convert/Convert.h"

namespace quorvel {

namespace {

constexpr int Eof = std::char_traits<char>::eof();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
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

    while ((c = peek()) != Eof && c != ',' && c != '\r' && c != '\n') {
        field.text += static_cast<char>(c);
        bump();
    }
    if (c == ',') bump();
    while (!field.text.empty() && (field.text.back() == ' ' || field.text.back() == '\t'))
        field.text.pop_back();
    return FieldResult::Ok;
}

NumberField parseNumberField(std::string_view text, double& value) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t') compact += c;
    if (compact == "NaN") {
        value = std::numeric_limits<double>::quiet_NaN();
        return NumberField::Ok;
    }
    if (compact == "Infinity" || compact == "-Infinity") {
        value = compact[0] == '-' ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity();
        return NumberField::Ok;
    }
    if (!isNumberText(compact)) return NumberField::NotANumber;
    const LeadingNumber read = readLeadingNumberChecked(compact);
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
