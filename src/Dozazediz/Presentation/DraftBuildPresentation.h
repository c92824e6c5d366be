#pragma once
// The status line after the first draft was built and saved.

#include <cstdint>
#include <string>

namespace dz::presentation {

namespace DraftBuildPresentation {

// Without ambiguous takes: "First draft built and saved. Play the draft or export it when
// ready."; otherwise how many takes were muted for a timing review.
std::string completionStatus(std::int64_t ambiguousTakeCount);

}  // namespace DraftBuildPresentation

}  // namespace dz::presentation
