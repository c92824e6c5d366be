#pragma once
// Keeping a take's sync point true to where the user put the take. The guide holds one
// sync point for the whole stack and each take the moment of its own that belongs under
// it; lining up from the points puts every take back where its pair says. A pair that no
// longer says where a lined-up take stands (the guide's point moved for another take, or
// the take was moved by hand) would let the next line-up or resync throw away a placement
// the user made with a pair nobody marked. So while a take is lined up its point follows:
// it becomes the moment of the take now under the guide's point, or is dropped when that
// moment lies outside the take. Takes whose marks still wait to be lined up keep them.
//
// Pure functions on the project; the store calls them on the main thread.

#include "Dozazediz/Models/ProjectModel.h"

namespace dz::stores::SyncPointKeeping {

// Whether lining `take` up with `guide` from their points leaves it where it is (what the
// inspector calls "Lined up").
bool isLinedUp(const models::StackClip& take, const models::StackClip& guide);

// Sets the take's point to the moment under the guide's point, or clears it when that
// moment is not on the take (or the guide has no usable point).
void markUnderGuidePoint(models::StackClip& take, const models::StackClip& guide);

// Moves the guide's point (its guideSyncPoint and syncMarker) to `local`, carrying along the
// point of every take that was lined up through the old one. Nothing without that guide.
void moveGuidePoint(models::StackProject& project, const crypto::Uuid& guideID, const models::CodableCMTime& local);

// After a take was moved by hand from `before`: when it was lined up then, its point
// follows it. Nothing for the guide or without one.
void followHandMove(models::StackProject& project, const models::StackClip& before);

}  // namespace dz::stores::SyncPointKeeping
