// The script engine: any line ends with a result or one error, within its time-out.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "script/Class1.h"
#include "script/ScriptEngine.h"
#include "script/ScriptSetup.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    ScriptEngine engine;
    Class1 sh;
    std::vector<std::string> errors;
    engine.setErrorHandler([&](const std::string& description) { errors.push_back(description); });
    if (!setUpScript(engine, sh)) std::abort();
    engine.setTimeout(2000);
    const double halfpi = sh.halfpi;
    const bool ok = engine.execute(line);
    if (ok != errors.empty() || errors.size() > 1) std::abort();
    if (!ok && errors.front().empty()) std::abort();
    // A line that fails as a whole at compile time changes nothing.
    if (!ok && errors.front().rfind("Syntax error", 0) == 0 && sh.halfpi != halfpi) std::abort();
    return 0;
}
