/*
 * Checks that protocol records and clock errors work as keys in unordered sets. A record changed
 * in one nested field must compare unequal and must not be found in a set holding the original;
 * clock errors hash by case.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"

namespace dz::capture {
namespace {

// A changed record no longer equals the original, nor finds it in a set. (Equal records
// that differ in their bytes, the texts' spellings, are the canonical text tests' subject.)
template <class T>
void expectChangeIsSeen(const T& a, const std::function<void(T&)>& change) {
    // The set holds only a, so if hashing or equality ignored the changed field, contains would
    // find b.
    std::unordered_set<T> set{a};
    T b = a;
    change(b);
    EXPECT_NE(a, b);
    EXPECT_FALSE(set.contains(b));
}

TEST(ProtocolHashing, RecordsServeAsKeys) {
    // The changes reach deep into each record: one removed event, an added discontinuity index and
    // one byte inside a nested chunk hash.
    expectChangeIsSeen<CaptureManifest>(testing::manifest(), [](auto& m) { m.events.pop_back(); });

    auto evidence = CaptureClockWitness::analyze(testing::idealObservations(4), testing::rt(10),
                                                 dz::domain::CaptureID(), dz::domain::ProjectID(), 0);
    expectChangeIsSeen<CaptureClockEvidence>(evidence, [](auto& e) { e.discontinuityIndices.push_back(1); });

    TransferFile file{Uuid::random(), TransferFileRole::guide, "g.caf", 1, Bytes(32), 1, {Bytes(32)}};
    TransferManifest transfer{1, dz::domain::TransferID(), dz::domain::ProjectID(), std::nullopt, {file},
                              dz::Date{1}};
    expectChangeIsSeen<TransferManifest>(transfer, [](auto& m) { m.files[0].chunkHashes[0][0] = 1; });

    auto envelope = LocalEnvelope::make(LocalMessageType::ping, dz::domain::SessionID(), std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
                                        std::nullopt, 1, Uuid::random());
    // Offset goes from absent to 0, so an optional's presence must count in both equality and
    // hashing.
    expectChangeIsSeen<LocalEnvelope>(envelope, [](auto& e) { e.offset = 0; });
}

TEST(ProtocolHashing, ClockErrorsHashByCase) {
    using WError = CaptureClockWitnessError;
    // Equal cases are found, and a case not inserted is not.
    std::unordered_set<WError> seen{WError::invalidFit(), WError::invalidDuration()};
    EXPECT_TRUE(seen.contains(WError::invalidFit()));
    EXPECT_FALSE(seen.contains(WError::invalidObservation()));
}

}  // namespace
}  // namespace dz::capture
