/*
 * Turns the number of ambiguous takes from a draft build into the status sentence, with singular
 * or plural wording.
 */
#include "Dozazediz/Presentation/DraftBuildPresentation.h"

namespace dz::presentation {

std::string DraftBuildPresentation::completionStatus(std::int64_t ambiguousTakeCount) {
    // Zero and negative counts both read as a clean build. A count of 1 gives "...with 1 muted
    // take needing timing review.", and 3 gives "...3 muted takes...".
    if (ambiguousTakeCount < 1) return "First draft built and saved. Play the draft or export it when ready.";
    return "First draft built and saved with " + std::to_string(ambiguousTakeCount) + " muted " +
           (ambiguousTakeCount == 1 ? "take" : "takes") + " needing timing review.";
}

}  // namespace dz::presentation
