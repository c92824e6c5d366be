#pragma once
// QR codes as a plain matrix of modules, one value per module, for the caller to scale
// and draw.

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace dz::qr {

enum class ErrorCorrection { low, medium, quartile, high };

struct QrMatrix {
    int version = 0;
    int size = 0;  // modules per side, the quiet zone included
    int quietZone = 0;
    std::vector<std::uint8_t> modules;  // size x size, row by row; 1 is dark
    bool isDark(int x, int y) const { return modules[static_cast<std::size_t>(y) * size + x] != 0; }
    friend bool operator==(const QrMatrix&, const QrMatrix&) = default;
};

class QrError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text's bytes as a QR code of the smallest version that holds them, unscaled, with a
// light quiet zone of `quietZone` modules on every side. Throws QrError when the text does
// not fit or the encoder fails.
QrMatrix encodeText(std::string_view text, ErrorCorrection level, int quietZone = 4);

}  // namespace dz::qr
