// The views tests' one offscreen QApplication, so that widgets can be created, shown,
// clicked and painted without a display.

#include "fixtures/OffscreenQtApplication.h"

namespace {
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new dz::testing::OffscreenQtApplication("ViewsTests"));
}  // namespace
