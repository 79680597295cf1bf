#include "script/ScriptEngine.h"

#include "convert/Convert.h"
#include "script/Class1.h"
#include "script/Program.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

using script::Builtin;
using script::ErrorKind;
using script::Instr;
using script::Member;
using script::Op;
using script::Program;
using script::ScriptError;
using script::Statement;

namespace {

using Clock = std::chrono::steady_clock;

// Instructions run between two looks at the clock.
constexpr int kClockInterval = 1024;

// The compiler's indices into the program's names and the engine's objects are never negative
// where they are read.
std::size_t at(std::int32_t index) { return static_cast<std::size_t>(index); }

double readMember(const Class1& object, Member member) {
    switch (member) {
    case Member::pi: return object.pi;
    case Member::halfpi: return object.halfpi;
    case Member::e: return object.e;
    case Member::x: return object.x;
    case Member::ierr: return object.ierr;
    default: return 0;
    }
}

double callMember(Class1& object, Member member, double v) {
    switch (member) {
    case Member::Asin: return object.Asin(v);
    case Member::Acos: return object.Acos(v);
    case Member::Sinh: return object.Sinh(v);
    case Member::Cosh: return object.Cosh(v);
    case Member::Tanh: return object.Tanh(v);
    case Member::Asinh: return object.Asinh(v);
    case Member::Acosh: return object.Acosh(v);
    case Member::Atanh: return object.Atanh(v);
    default: return 0;
    }
}

// Halves go to the even neighbour, as the language's Round does.
double roundHalfEven(double v) {
    double f = std::floor(v);
    double d = v - f;
    if (d > 0.5) return f + 1;
    if (d < 0.5) return f;
    return std::fmod(f, 2) == 0 ? f : f + 1;
}

std::optional<ScriptError> error(ErrorKind kind, std::string name = {}) {
    return ScriptError{kind, std::move(name)};
}

std::optional<ScriptError> callBuiltin(Builtin fn, const double* args, std::int32_t count,
                                       const std::string& name, double& out) {
    const double a = args[0];
    switch (fn) {
    case Builtin::Atn: out = std::atan(a); break;
    case Builtin::Exp: out = std::exp(a); break;
    case Builtin::Log:
        if (!(a > 0)) return error(ErrorKind::InvalidCall, name);
        out = std::log(a);
        break;
    case Builtin::Sqr:
        if (a < 0) return error(ErrorKind::InvalidCall, name);
        out = std::sqrt(a);
        break;
    case Builtin::Sin: out = std::sin(a); break;
    case Builtin::Cos: out = std::cos(a); break;
    case Builtin::Tan: out = std::tan(a); break;
    case Builtin::Abs: out = std::fabs(a); break;
    case Builtin::Int: out = std::floor(a); break;
    case Builtin::Fix: out = std::trunc(a); break;
    case Builtin::Sgn: out = a > 0 ? 1 : (a < 0 ? -1 : 0); break;
    case Builtin::CDbl: out = a; break;
    case Builtin::Round: {
        std::int32_t places = 0;
        if (count == 2) {
            auto p = roundToInt32(args[1]);
            if (!p) return error(ErrorKind::Overflow, name);
            if (*p < 0) return error(ErrorKind::InvalidCall, name);
            places = *p;
        }
        if (places == 0) {
            out = roundHalfEven(a);
            break;
        }
        // Past 2^52 a double has no fraction left to round.
        const double scale = std::pow(10.0, places);
        const double scaled = a * scale;
        out = (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0)
                  ? a
                  : roundHalfEven(scaled) / scale;
        if (!std::isfinite(out)) out = a;
        break;
    }
    }
    if (std::isinf(out)) return error(ErrorKind::Overflow, name);
    if (std::isnan(out)) return error(ErrorKind::InvalidCall, name);
    return std::nullopt;
}

std::optional<ScriptError> arithmetic(Op op, double a, double b, double& out) {
    switch (op) {
    case Op::Add: out = a + b; break;
    case Op::Sub: out = a - b; break;
    case Op::Mul: out = a * b; break;
    case Op::Div:
        // 0/0 is an overflow in this language, not a division by zero.
        if (b == 0) return error(a == 0 ? ErrorKind::Overflow : ErrorKind::DivisionByZero);
        out = a / b;
        break;
    case Op::Pow:
        if (a == 0 && b < 0) return error(ErrorKind::DivisionByZero);
        if (a < 0 && b != std::trunc(b)) return error(ErrorKind::InvalidCall);
        out = std::pow(a, b);
        break;
    case Op::IntDiv:
    case Op::Mod: {
        // Both operands are first rounded to 32-bit integers, halves to even.
        auto ia = roundToInt32(a);
        auto ib = roundToInt32(b);
        if (!ia || !ib) return error(ErrorKind::Overflow);
        if (*ib == 0) return error(ErrorKind::DivisionByZero);
        const std::int64_t x = *ia;
        const std::int64_t y = *ib;
        const std::int64_t r = op == Op::IntDiv ? x / y : x % y;
        if (r > std::numeric_limits<std::int32_t>::max()) return error(ErrorKind::Overflow);
        out = static_cast<double>(r);
        break;
    }
    default: out = 0; break;
    }
    if (std::isinf(out)) return error(ErrorKind::Overflow);
    if (std::isnan(out)) return error(ErrorKind::InvalidCall);
    return std::nullopt;
}

} // namespace

struct ScriptEngine::Impl {
    struct Object {
        std::string key;
        Class1* object = nullptr;
        bool global = false;
    };

    std::vector<Object> objects;
    std::unordered_map<std::string, double> variables;
    std::function<void(const std::string&)> handler;
    int timeoutMs = 10000;
    std::vector<double> stack;
    Clock::time_point start;
    int sinceClock = 0;

    bool timedOut() {
        if (timeoutMs <= 0) return false;
        return Clock::now() - start > std::chrono::milliseconds(timeoutMs);
    }

    double variable(const std::string& key) const {
        auto it = variables.find(key);
        return it == variables.end() ? 0.0 : it->second;
    }

    std::optional<ScriptError> evaluate(const Statement& st, const Program& program, double& result) {
        stack.clear();
        for (const Instr& i : st.code) {
            if (++sinceClock >= kClockInterval) {
                sinceClock = 0;
                if (timedOut()) return error(ErrorKind::Timeout);
            }
            switch (i.op) {
            case Op::Push: stack.push_back(i.value); break;
            case Op::LoadVar: stack.push_back(variable(program.names[at(i.name)])); break;
            case Op::LoadMember:
                stack.push_back(readMember(*objects[at(i.object)].object, static_cast<Member>(i.id)));
                break;
            case Op::Neg: stack.back() = -stack.back(); break;
            case Op::CallBuiltin: {
                double out = 0;
                const double* args = stack.data() + (stack.size() - at(i.count));
                if (auto e =
                        callBuiltin(static_cast<Builtin>(i.id), args, i.count, program.names[at(i.name)], out))
                    return e;
                stack.resize(stack.size() - at(i.count));
                stack.push_back(out);
                break;
            }
            case Op::CallMember:
                stack.back() = callMember(*objects[at(i.object)].object, static_cast<Member>(i.id), stack.back());
                break;
            case Op::Fail: return error(static_cast<ErrorKind>(i.id), program.names[at(i.name)]);
            default: {
                const double b = stack.back();
                stack.pop_back();
                double out = 0;
                if (auto e = arithmetic(i.op, stack.back(), b, out)) return e;
                stack.back() = out;
                break;
            }
            }
        }
        result = stack.back();
        return std::nullopt;
    }

    std::optional<ScriptError> assign(const Statement& st, const Program& program, double value) {
        switch (st.target) {
        case script::TargetKind::Variable: variables[program.names[at(st.name)]] = value; break;
        case script::TargetKind::Member: {
            Class1& object = *objects[at(st.object)].object;
            switch (st.member) {
            case Member::pi: object.pi = value; break;
            case Member::halfpi: object.halfpi = value; break;
            case Member::e: object.e = value; break;
            case Member::x: object.x = value; break;
            case Member::ierr: {
                auto v = roundToInt32(value);
                if (!v) return error(ErrorKind::Overflow);
                object.ierr = *v;
                break;
            }
            default: break;
            }
            break;
        }
        case script::TargetKind::Fail: return error(st.failure, program.names[at(st.name)]);
        }
        return std::nullopt;
    }

    // The formula of prepareFormula: one assignment per input, and the expression's code.
    Program formulaInputs;
    Program formulaExpression;
    bool formulaReady = false;

    std::optional<ScriptError> compileSingle(const std::string& line, Program& out) {
        std::vector<script::ObjectInfo> infos;
        for (const auto& o : objects)
            infos.push_back({o.key, o.global});
        script::CompileResult compiled = script::compileLine(line, infos);
        if (compiled.error) return compiled.error;
        if (compiled.program.statements.size() != 1) return error(ErrorKind::ExpectedEndOfStatement);
        out = std::move(compiled.program);
        return std::nullopt;
    }

    std::optional<ScriptError> prepare(const std::vector<std::string>& inputs, std::string_view expression) {
        formulaReady = false;
        Program assignments;
        for (const std::string& name : inputs) {
            Program one;
            if (auto e = compileSingle(name + "=0", one)) return e;
            // The statement keeps its target; its names move into the shared list.
            Statement st = std::move(one.statements.front());
            if (st.name >= 0) {
                assignments.names.push_back(one.names[static_cast<std::size_t>(st.name)]);
                st.name = static_cast<std::int32_t>(assignments.names.size() - 1);
            }
            st.code.clear();
            assignments.statements.push_back(std::move(st));
        }
        // The target is a plain name that only carries the expression; it is never assigned.
        Program expr;
        if (auto e = compileSingle("formulavalue=" + std::string(expression), expr)) return e;
        formulaInputs = std::move(assignments);
        formulaExpression = std::move(expr);
        formulaReady = true;
        return std::nullopt;
    }

    std::optional<ScriptError> evaluateFormula(const double* inputs, double& value) {
        if (!formulaReady) return error(ErrorKind::SyntaxError);
        start = Clock::now();
        for (std::size_t k = 0; k < formulaInputs.statements.size(); ++k)
            if (auto e = assign(formulaInputs.statements[k], formulaInputs, inputs[k])) return e;
        return evaluate(formulaExpression.statements.front(), formulaExpression, value);
    }

    std::optional<ScriptError> run(std::string_view line) {
        start = Clock::now();
        sinceClock = 0;
        std::vector<script::ObjectInfo> infos;
        infos.reserve(objects.size());
        for (const auto& o : objects)
            infos.push_back({o.key, o.global});
        script::CompileResult compiled = script::compileLine(line, infos, [this] { return timedOut(); });
        if (compiled.error) return compiled.error;
        for (const Statement& st : compiled.program.statements) {
            if (timedOut()) return error(ErrorKind::Timeout);
            double value = 0;
            if (auto e = evaluate(st, compiled.program, value)) return e;
            if (auto e = assign(st, compiled.program, value)) return e;
        }
        return std::nullopt;
    }
};

ScriptEngine::ScriptEngine() : impl_(std::make_unique<Impl>()) {}
ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::addObject(const std::string& name, Class1& object, bool globalMembers) {
    impl_->objects.push_back({script::lowerName(name), &object, globalMembers});
}

bool ScriptEngine::execute(std::string_view line) {
    std::optional<ScriptError> failure;
    try {
        failure = impl_->run(line);
    } catch (const std::bad_alloc&) {
        failure = ScriptError{ErrorKind::OutOfMemory, {}};
    }
    impl_->stack.clear();
    if (!failure) return true;
    if (impl_->handler) impl_->handler(failure->description());
    return false;
}

bool ScriptEngine::prepareFormula(const std::vector<std::string>& inputs, std::string_view expression) {
    std::optional<ScriptError> failure;
    try {
        failure = impl_->prepare(inputs, expression);
    } catch (const std::bad_alloc&) {
        failure = ScriptError{ErrorKind::OutOfMemory, {}};
    }
    if (!failure) return true;
    if (impl_->handler) impl_->handler(failure->description());
    return false;
}

bool ScriptEngine::evaluateFormula(const double* inputs, double& value) {
    std::optional<ScriptError> failure;
    try {
        failure = impl_->evaluateFormula(inputs, value);
    } catch (const std::bad_alloc&) {
        failure = ScriptError{ErrorKind::OutOfMemory, {}};
    }
    impl_->stack.clear();
    if (!failure) return true;
    if (impl_->handler) impl_->handler(failure->description());
    return false;
}

void ScriptEngine::setErrorHandler(std::function<void(const std::string&)> handler) {
    impl_->handler = std::move(handler);
}

void ScriptEngine::setTimeout(int milliseconds) {
    impl_->timeoutMs = milliseconds;
}

int ScriptEngine::timeout() const {
    return impl_->timeoutMs;
}

double ScriptEngine::valueOf(std::string_view name) const {
    const std::string key = script::lowerName(name);
    const auto dot = key.find('.');
    if (dot != std::string::npos) {
        const std::string objectKey = key.substr(0, dot);
        auto member = script::findMember(key.substr(dot + 1));
        if (!member || script::isFunction(*member)) return 0;
        for (const auto& o : impl_->objects)
            if (o.key == objectKey) return readMember(*o.object, *member);
        return 0;
    }
    if (auto member = script::findMember(key)) {
        if (script::isFunction(*member)) return 0;
        for (const auto& o : impl_->objects)
            if (o.global) return readMember(*o.object, *member);
    }
    return impl_->variable(key);
}

} // namespace quorvel
