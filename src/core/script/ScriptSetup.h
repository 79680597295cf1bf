#pragma once
// How the program prepares its script engine and what it runs in it.

#include <string>
#include <string_view>

namespace quorvel {

class ScriptEngine;
class Class1;

// Gives the engine its time-out of 10000 ms, adds the object as "sh" with its members global, then runs
// "halfpi = Atn(1) * 2", "pi = Atn(1) * 4" and "e = Exp(1)" in that order. Returns false when
// one of them fails; the engine's error handler has then been told why.
bool setUpScript(ScriptEngine& engine, Class1& object);

// The statement that gives a script variable a coordinate: the name, "=" and the general number
// text of the value, with no blanks added ("x=1.5"). The name is used as it stands.
std::string assignmentStatement(std::string_view name, double value);

} // namespace quorvel
