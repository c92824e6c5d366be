// The App tests' one offscreen QApplication: the editor's window and menus are made,
// shown and sent keys without a display.

#include "fixtures/OffscreenQtApplication.h"

namespace {
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new dz::testing::OffscreenQtApplication("AppTests"));
}  // namespace
