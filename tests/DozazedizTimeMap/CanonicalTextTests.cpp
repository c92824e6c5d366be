// Every text of a time map and of the timing evidence compares canonically: the
// precomposed and decomposed spellings of one text make equal records with equal hashes.

#include <gtest/gtest.h>

#include <string>

#include "DozazedizTimeMap/TimeMapFixtures.h"
#include "fixtures/CanonicalText.h"

namespace dz::timemap {
namespace {

using dz::testing::expectCanonicalText;
using testing::rt;
using Text = const std::string&;

// Each expectCanonicalText call is handed a setter that writes one text into one field of the
// value; the failure and warning lists get an entry first, so their indexed setters have something
// to write to.
TEST(CanonicalText, TimeMaps) {
    TimeMap map = testing::validMap({testing::segment(rt(0), rt(10), rt(2))});
    map.quality.hardFailures = {TimingFailure{"drift", "The take drifts."}};
    map.quality.warnings = {TimingWarning{"gap", "A gap was bridged."}};
    expectCanonicalText<TimeMap>(map, [](auto& m, Text s) { m.quality.hardFailures[0].code = s; });
    expectCanonicalText<TimeMap>(map, [](auto& m, Text s) { m.quality.hardFailures[0].message = s; });
    expectCanonicalText<TimeMap>(map, [](auto& m, Text s) { m.quality.warnings[0].code = s; });
    expectCanonicalText<TimeMap>(map, [](auto& m, Text s) { m.quality.warnings[0].message = s; });
    expectCanonicalText<TimeMap>(map, [](auto& m, Text s) { m.producer.version = s; });
}

TEST(CanonicalText, TimingEvidence) {
    ExternalSyncDerivativeReference derivative;
    derivative.audioRelativePath = "Assets/Derived/a.caf";
    derivative.envelopeRelativePath = "Assets/Derived/a.envelope";
    derivative.producer = testing::testProducer();
    // The text under test forms the path's stem, and the .caf extension is kept.
    expectCanonicalText<ExternalSyncDerivativeReference>(derivative,
                                                         [](auto& d, Text s) { d.audioRelativePath = s + ".caf"; });
    expectCanonicalText<ExternalSyncDerivativeReference>(derivative,
                                                         [](auto& d, Text s) { d.envelopeRelativePath = s; });

    // The evidence's derivative and proposed map are both set before the checks, so the nested
    // setters reach fields that hold values.
    ExternalSyncEvidence evidence;
    evidence.proposedTimeMap = testing::validMap({testing::segment(rt(0), rt(10), rt(2))});
    evidence.takeDerivative = derivative;
    evidence.producer = testing::testProducer();
    expectCanonicalText<ExternalSyncEvidence>(evidence, [](auto& e, Text s) { e.takeDerivative->audioRelativePath = s; });
    expectCanonicalText<ExternalSyncEvidence>(evidence, [](auto& e, Text s) { e.proposedTimeMap->producer.component = s; });
    expectCanonicalText<ExternalSyncEvidence>(evidence, [](auto& e, Text s) { e.producer.component = s; });

    ManualTimingCorrectionEvidence correction;
    correction.producer = testing::testProducer();
    // A correction needs only its producer here, and the producer's build text is the field
    // checked.
    expectCanonicalText<ManualTimingCorrectionEvidence>(correction, [](auto& c, Text s) { c.producer.build = s; });
}

}  // namespace
}  // namespace dz::timemap
