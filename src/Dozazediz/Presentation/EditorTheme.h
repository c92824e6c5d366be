#pragma once
// The editor window's one dark palette. Every view takes its backgrounds, separators,
// text tones and accents from here by name and defines no colour of its own for these
// roles. Qt-free so that presentation models and tests can name colours too; the views
// turn them into QColor through Views/EditorStyle.h.

namespace dz::presentation {

// An sRGB colour with opacity, each component 0...1.
struct ThemeColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // The same colour at another opacity (opacities multiply, as layered fills do).
    constexpr ThemeColor opacity(double a) const { return {red, green, blue, alpha * a}; }

    friend constexpr bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

namespace EditorTheme {

inline constexpr ThemeColor white(double a) { return {1, 1, 1, a}; }

inline constexpr ThemeColor workspace{0.055, 0.06, 0.069};
inline constexpr ThemeColor rail{0.078, 0.085, 0.098};
inline constexpr ThemeColor railElevated{0.125, 0.137, 0.156};
inline constexpr ThemeColor canvasWell{0.034, 0.039, 0.047};
inline constexpr ThemeColor canvasFrame{0.105, 0.116, 0.134};
inline constexpr ThemeColor separator = white(0.105);
inline constexpr ThemeColor secondarySeparator = white(0.07);
inline constexpr ThemeColor borderStrong = white(0.16);
inline constexpr ThemeColor primaryText = white(0.92);
inline constexpr ThemeColor mutedText = white(0.66);
inline constexpr ThemeColor quietText = white(0.46);
inline constexpr ThemeColor accent{0.22, 0.45, 0.83};
inline constexpr ThemeColor accentText{0.44, 0.68, 1.0};
inline constexpr ThemeColor accentSoft = accent.opacity(0.15);
inline constexpr ThemeColor accentSelection{0.11, 0.25, 0.47};
inline constexpr ThemeColor success{0.3, 0.84, 0.53};
inline constexpr ThemeColor controlFill = white(0.055);
// The desktop's standard green, orange and yellow in the dark appearance.
inline constexpr ThemeColor systemGreen{48 / 255.0, 209 / 255.0, 88 / 255.0};
inline constexpr ThemeColor systemOrange{1.0, 159 / 255.0, 10 / 255.0};
inline constexpr ThemeColor systemYellow{1.0, 214 / 255.0, 10 / 255.0};

}  // namespace EditorTheme

}  // namespace dz::presentation
