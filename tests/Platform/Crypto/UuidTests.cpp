/*
 * Checks Uuid parsing of the 36-character hyphenated hex form in any letter case, its uppercase
 * printing, the nil value, random version-4 generation, and byte-wise ordering and hashing.
 */
#include "Platform/Crypto/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

using dz::crypto::Uuid;

TEST(Uuid, LowerCaseInputReEncodesUpperCase) {
    auto uuid = Uuid::parse("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->string(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // Bytes follow the text in order: the first hex pair becomes bytes[0], the last becomes
    // bytes[15].
    EXPECT_EQ(uuid->bytes[0], 0x3F);
    EXPECT_EQ(uuid->bytes[15], 0x01);
    EXPECT_EQ(Uuid::parse("3F2504e0-4F89-11d3-9A0C-0305E82C3301"), uuid);
}

TEST(Uuid, AcceptsAnyVersionAndNil) {
    auto nil = Uuid::parse("00000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(nil.has_value());
    EXPECT_EQ(*nil, Uuid::nil());
    EXPECT_EQ(Uuid::nil().string(), "00000000-0000-0000-0000-000000000000");
    // version 1, version 7 and a non-RFC variant all read back unchanged
    for (const char* text : {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "01890A5D-AC96-774B-BCCE-B302099A8057",
                             "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"}) {
        auto uuid = Uuid::parse(text);
        ASSERT_TRUE(uuid.has_value()) << text;
        EXPECT_EQ(uuid->string(), text);
    }
}

TEST(Uuid, RejectsEverythingButTheHyphenatedHexForm) {
    for (const char* text : {
             "",
             "3F2504E0-4F89-11D3-9A0C-0305E82C330",     // 35 characters
             "3F2504E0-4F89-11D3-9A0C-0305E82C33011",   // 37 characters
             "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}",  // braces
             "{3F2504E0-4F89-11D3-9A0C-0305E82C330}",   // braces, 36 in total
             "3F2504E04F8911D39A0C0305E82C3301",        // no hyphens
             "3F2504E04-F89-11D3-9A0C-0305E82C3301",    // hyphen misplaced
             "3F2504E0-4F89-11D3-9A0C_0305E82C3301",    // wrong separator
             "3G2504E0-4F89-11D3-9A0C-0305E82C3301",    // non-hex
             "3F2504E0-4F89-11D3-9A0C-0305E82C330 ",    // trailing space
             " 3F2504E0-4F89-11D3-9A0C-0305E82C330",    // leading space
             "+F2504E0-4F89-11D3-9A0C-0305E82C3301",
         }) {
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
    }
    // The view is 36 characters with a NUL as the last, so the length alone passes and only the
    // character check can reject it.
    EXPECT_FALSE(Uuid::parse(std::string_view("3F2504E0-4F89-11D3-9A0C-0305E82C330\0", 36)).has_value());
}

TEST(Uuid, RandomIsVersionFourWithTheRfcVariant) {
    std::set<Uuid> seen;
    for (int i = 0; i < 64; ++i) {
        Uuid uuid = Uuid::random();
        // The high nibble of byte 6 is the version; the top two bits of byte 8 must be 10, so that
        // byte runs 0x80 to 0xBF.
        EXPECT_EQ(uuid.bytes[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes[8] & 0xC0, 0x80);
        const std::string text = uuid.string();
        EXPECT_EQ(text[14], '4');
        // Index 14 is the first digit of the third group and index 19 the first of the fourth,
        // where the variant byte shows as 8, 9, A or B.
        EXPECT_EQ(text.find_first_of("89AB", 19), 19u);
        EXPECT_EQ(Uuid::parse(text), uuid);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, OrdersByBytesAndHashes) {
    auto a = *Uuid::parse("00000000-0000-0000-0000-000000000001");
    auto b = *Uuid::parse("01000000-0000-0000-0000-000000000000");
    // Comparison goes byte by byte from bytes[0], so a leading 01 outweighs a trailing 01.
    EXPECT_LT(a, b);
    EXPECT_LT(Uuid::nil(), a);
    // The duplicate a collapses, which needs a std::hash for Uuid and equality by bytes.
    std::unordered_set<Uuid> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}
