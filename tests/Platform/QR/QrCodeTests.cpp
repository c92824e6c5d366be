#include <gtest/gtest.h>

#include "Platform/QR/QrCode.h"

using namespace dz::qr;

TEST(QrCode, DrawsFinderPatternsInsideTheQuietZone) {
    const QrMatrix m = encodeText("dozazediz://pair/abc", ErrorCorrection::medium, 4);
    EXPECT_GE(m.version, 1);
    EXPECT_EQ(m.size, 17 + 4 * m.version + 8);
    // The top-left finder: a dark 7 x 7 ring around a light ring around a dark 3 x 3 core.
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            EXPECT_EQ(m.isDark(4 + x, 4 + y), ring || core) << x << "," << y;
        }
    }
    EXPECT_THROW(encodeText(std::string(4000, 'x'), ErrorCorrection::high), QrError);
}
