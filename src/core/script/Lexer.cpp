#include "script/Lexer.h"

namespace quorvel::script {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

} // namespace

const Token& Lexer::peek() {
    if (!haveAhead_) {
        ahead_ = scan();
        haveAhead_ = true;
    }
    return ahead_;
}

Token Lexer::next() {
    Token t = peek();
    haveAhead_ = false;
    return t;
}

void Lexer::skipToLineEnd() {
    haveAhead_ = false;
    while (pos_ < source_.size() && !isLineBreak(source_[pos_]))
        ++pos_;
}

Token Lexer::scan() {
    for (;;) {
        while (pos_ < source_.size() && (source_[pos_] == ' ' || source_[pos_] == '\t'))
            ++pos_;
        if (pos_ < source_.size() && source_[pos_] == '\'') {
            skipToLineEnd();
            continue;
        }
        break;
    }
    if (pos_ >= source_.size()) return {Tok::End, {}};
    const std::size_t start = pos_;
    const char c = source_[pos_];
    auto single = [&](Tok kind) {
        ++pos_;
        return Token{kind, source_.substr(start, 1)};
    };

    if (isDigit(c) || (c == '.' && pos_ + 1 < source_.size() && isDigit(source_[pos_ + 1]))) {
        while (pos_ < source_.size() && isDigit(source_[pos_]))
            ++pos_;
        if (pos_ < source_.size() && source_[pos_] == '.') {
            ++pos_;
            while (pos_ < source_.size() && isDigit(source_[pos_]))
                ++pos_;
        }
        // An exponent counts only with its digits; "2E" is the number 2 followed by a name.
        if (pos_ < source_.size() && (source_[pos_] == 'e' || source_[pos_] == 'E')) {
            std::size_t p = pos_ + 1;
            if (p < source_.size() && (source_[p] == '+' || source_[p] == '-')) ++p;
            if (p < source_.size() && isDigit(source_[p])) {
                pos_ = p;
                while (pos_ < source_.size() && isDigit(source_[pos_]))
                    ++pos_;
            }
        }
        return {Tok::Number, source_.substr(start, pos_ - start)};
    }
    if (isLetter(c)) {
        while (pos_ < source_.size() &&
               (isLetter(source_[pos_]) || isDigit(source_[pos_]) || source_[pos_] == '_'))
            ++pos_;
        return {Tok::Name, source_.substr(start, pos_ - start)};
    }
    switch (c) {
    case ':':
    case '\n':
    case '\r': return single(Tok::Separator);
    case '+': return single(Tok::Plus);
    case '-': return single(Tok::Minus);
    case '*': return single(Tok::Star);
    case '/': return single(Tok::Slash);
    case '\\': return single(Tok::Backslash);
    case '^': return single(Tok::Caret);
    case '(': return single(Tok::LParen);
    case ')': return single(Tok::RParen);
    case ',': return single(Tok::Comma);
    case '.': return single(Tok::Dot);
    case '=': return single(Tok::Equals);
    default: return single(Tok::Invalid);
    }
}

} // namespace quorvel::script
