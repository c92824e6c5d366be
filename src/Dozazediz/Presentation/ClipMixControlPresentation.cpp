/*
 * Maps the clip inspector's two slider IDs onto a take's audio settings and formats the slider's
 * readout. The volume ID reads and writes volumeDB, and every other ID reads and writes pan.
 * Callers read with value, write with updateValue and redisplay with valueText.
 */
#include "Dozazediz/Presentation/ClipMixControlPresentation.h"

#include <cmath>

#include "Dozazediz/Presentation/InspectorValueTexts.h"

namespace dz::presentation {

double ClipMixControlPresentation::value(const models::ClipAudioSettings& settings, ClipMixSliderControlID id) {
    return id == ClipMixSliderControlID::volume ? settings.volumeDB : settings.pan;
}

void ClipMixControlPresentation::updateValue(models::ClipAudioSettings& settings, ClipMixSliderControlID id,
                                             double value) {
    (id == ClipMixSliderControlID::volume ? settings.volumeDB : settings.pan) = value;
}

std::string ClipMixControlPresentation::valueText(const models::ClipAudioSettings& settings,
                                                  ClipMixSliderControlID id) {
    if (id == ClipMixSliderControlID::volume) return InspectorValueTexts::fixed(settings.volumeDB, 1, " dB");
    const double pan = settings.pan;
    // The 0.005 dead band absorbs tiny drags around zero, so a pan of 0.004 or -0.004 still reads
    // "Center".
    if (std::fabs(pan) < 0.005) return "Center";
    // The side comes from the sign and the amount from the magnitude scaled to 0...100, so -0.35
    // becomes "L " followed by wholeNumber(35).
    return std::string(pan < 0 ? "L " : "R ") + InspectorValueTexts::wholeNumber(std::fabs(pan) * 100);
}

}  // namespace dz::presentation
