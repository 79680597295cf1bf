#include "script/ScriptSetup.h"

#include "convert/Convert.h"
#include "script/Class1.h"
#include "script/ScriptEngine.h"

namespace quorvel {

bool setUpScript(ScriptEngine& engine, Class1& object) {
    engine.setTimeout(10000);
    engine.addObject("sh", object, true);
    bool ok = engine.execute("halfpi = Atn(1) * 2");
    ok = engine.execute("pi = Atn(1) * 4") && ok;
    ok = engine.execute("e = Exp(1)") && ok;
    return ok;
}

std::string assignmentStatement(std::string_view name, double value) {
    std::string statement(name);
    statement += '=';
    statement += generalNumberText(value);
    return statement;
}

} // namespace quorvel
