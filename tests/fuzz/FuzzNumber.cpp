// Number reading: whatever the text, each reader gives an answer, and every number the writer's
// text form gives reads back to the same text.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/Convert.h"
#include "results/FieldReader.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    double field = 0;
    const NumberField read = parseNumberField(text, field);
    const LeadingNumber leading = readLeadingNumberChecked(text);
    if (leading.outOfRange && leading.value != 0) std::abort();
    if (readLeadingNumber(text) != leading.value && !std::isnan(leading.value)) std::abort();
    for (const NumberFormat format : {NumberFormat{'.', ','}, NumberFormat{',', '.'}}) {
        const bool numeric = isNumeric(text, format);
        const std::optional<double> converted = convertNumber(text, format);
        if (converted && !numeric) std::abort();
    }
    (void)roundToInt32(leading.value);
    (void)roundToInt32Saturated(field);
    (void)fieldExcerpt(text);

    // The writer's fifteen digits read back, and their text is then stable.
    if (read == NumberField::Ok && std::isfinite(field)) {
        const std::string written = generalNumberText(field);
        double back = 0;
        if (parseNumberField(written, back) != NumberField::Ok) std::abort();
        if (generalNumberText(back) != written) std::abort();
        if (printForm(field).find(written) == std::string::npos) std::abort();
    }
    return 0;
}
