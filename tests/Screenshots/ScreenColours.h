#pragma once
// Colours as the screenshot tests compare them: 8-bit channels of a screen pixel or of a
// theme colour as the views paint it.

#include <QColor>

#include "Dozazediz/Presentation/EditorTheme.h"
#include "Dozazediz/Views/EditorStyle.h"
#include "fixtures/ColourClips.h"

namespace dz::testing {

inline Colour colourOf(const QColor& c) { return {c.red(), c.green(), c.blue()}; }
inline Colour colourOf(const presentation::ThemeColor& c) { return colourOf(views::toQColor(c)); }

}  // namespace dz::testing
