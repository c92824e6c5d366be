#pragma once
// Numbers as the inspector shows them: whole numbers round halves away from zero and never
// read "-0"; every text is the same in every locale.

#include <string>
#include <string_view>

namespace dz::presentation::InspectorValueTexts {

// The nearest whole number, halves away from zero (0.5 gives 1, -0.4 gives 0); NaN reads 0
// and values beyond the 64-bit range the nearer end of it.
std::string wholeNumber(double value);
// `fraction` x 100 as a whole number followed by "%" (0.125 gives 13%).
std::string percent(double fraction);
// "%.Nf" followed by `suffix`, locale-free ("%.1f dB" is fixed(v, 1, " dB")).
std::string fixed(double value, int decimals, std::string_view suffix);

}  // namespace dz::presentation::InspectorValueTexts
