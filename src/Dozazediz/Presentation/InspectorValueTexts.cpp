/*
 * Formats the inspector's numbers by handing rounding and saturation to the platform numeric
 * helper and fixed-point text to the platform text helper. percent goes through wholeNumber, so
 * both round alike.
 */
#include "Dozazediz/Presentation/InspectorValueTexts.h"

#include "Platform/Numeric/Conversion.h"
#include "Platform/Text/Text.h"

namespace dz::presentation {

std::string InspectorValueTexts::wholeNumber(double value) {
    return std::to_string(numeric::saturatingRoundedInt64(value));
}

std::string InspectorValueTexts::percent(double fraction) { return wholeNumber(fraction * 100) + "%"; }

std::string InspectorValueTexts::fixed(double value, int decimals, std::string_view suffix) {
    return text::formatFixed(value, decimals).append(suffix);
}

}  // namespace dz::presentation
