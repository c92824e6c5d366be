/*
 * Turns text into a matrix of QR modules. The bytes go to libqrencode in 8-bit mode, and version 0
 * lets the encoder pick the smallest version that fits. The encoder's symbol is then copied, one
 * byte per module, into a larger zero-filled grid that leaves a light border of quietZone modules
 * on every side.
 */
#include "Platform/QR/QrCode.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace dz::qr {
namespace {

QRecLevel qrLevel(ErrorCorrection level) {
    switch (level) {
    case ErrorCorrection::low: return QR_ECLEVEL_L;
    case ErrorCorrection::medium: return QR_ECLEVEL_M;
    case ErrorCorrection::quartile: return QR_ECLEVEL_Q;
    case ErrorCorrection::high: return QR_ECLEVEL_H;
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer;
    // medium is used then.
    return QR_ECLEVEL_M;
}

struct QrDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QrMatrix encodeText(std::string_view text, ErrorCorrection level, int quietZone) {
    if (quietZone < 0) throw QrError("The quiet zone cannot be negative.");
    // Data holds the bytes exactly as given: 8-bit mode, no case folding.
    const std::string bytes(text);
    // The deleter frees the encoder's symbol on every way out of this function, including the
    // throw just below.
    std::unique_ptr<QRcode, QrDeleter> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()), 0,
                          qrLevel(level)));
    if (!code) throw QrError("The text could not be encoded as a QR code.");
    QrMatrix matrix;
    matrix.version = code->version;
    matrix.quietZone = quietZone;
    matrix.size = code->width + 2 * quietZone;
    matrix.modules.assign(static_cast<std::size_t>(matrix.size) * matrix.size, 0);
    // A 21-module symbol with a quiet zone of 4 gives size 29, and its module (0,0) lands at index
    // 4*29+4 = 120; only the low bit of each encoder byte marks a dark module.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            matrix.modules[static_cast<std::size_t>(y + quietZone) * matrix.size + (x + quietZone)] =
                code->data[y * code->width + x] & 1;
    return matrix;
}

}  // namespace dz::qr
