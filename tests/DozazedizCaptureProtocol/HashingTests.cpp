#include <gtest/gtest.h>

#include <unordered_set>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"

namespace dz::capture {
namespace {

template <class T>
void expectHashFollowsEquality(const T& a, T b, const std::function<void(T&)>& change) {
    EXPECT_EQ(std::hash<T>{}(a), std::hash<T>{}(b));
    std::unordered_set<T> set{a};
    EXPECT_TRUE(set.contains(b));
    change(b);
    EXPECT_NE(a, b);
    EXPECT_FALSE(set.contains(b));
}

TEST(ProtocolHashing, EqualRecordsHashAlikeAndServeAsKeys) {
    auto manifest = testing::manifest();
    expectHashFollowsEquality<CaptureManifest>(manifest, manifest, [](auto& m) { m.events.pop_back(); });

    auto evidence = CaptureClockWitness::analyze(testing::idealObservations(4), testing::rt(10),
                                                 dz::domain::CaptureID(), dz::domain::ProjectID(), 0);
    expectHashFollowsEquality<CaptureClockEvidence>(evidence, evidence,
                                                    [](auto& e) { e.discontinuityIndices.push_back(1); });

    TransferFile file{Uuid::random(), TransferFileRole::guide, "g.caf", 1, Bytes(32), 1, {Bytes(32)}};
    TransferManifest transfer{1, dz::domain::TransferID(), dz::domain::ProjectID(), std::nullopt, {file},
                              dz::Date{1}};
    expectHashFollowsEquality<TransferManifest>(transfer, transfer, [](auto& m) { m.files[0].chunkHashes[0][0] = 1; });

    auto envelope = LocalEnvelope::make(LocalMessageType::ping, dz::domain::SessionID(), std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
                                        std::nullopt, 1, Uuid::random());
    expectHashFollowsEquality<LocalEnvelope>(envelope, envelope, [](auto& e) { e.offset = 0; });
}

TEST(ProtocolHashing, ClockErrorsHashByCase) {
    using WError = CaptureClockWitnessError;
    std::unordered_set<WError> seen{WError::invalidFit(), WError::invalidDuration()};
    EXPECT_TRUE(seen.contains(WError::invalidFit()));
    EXPECT_FALSE(seen.contains(WError::invalidObservation()));
    EXPECT_EQ(std::hash<WError>{}(WError::nonMonotonicHostTime()), std::hash<WError>{}(WError::nonMonotonicHostTime()));
}

}  // namespace
}  // namespace dz::capture
