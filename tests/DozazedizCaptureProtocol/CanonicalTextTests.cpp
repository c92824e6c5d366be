// Every text of a protocol document compares canonically: the precomposed and decomposed
// spellings of one text make equal records with equal hashes. The captured take import
// decides "same capture" by manifest equality, so the manifest's texts matter most.

#include <gtest/gtest.h>

#include <string>

#include "DozazedizCaptureProtocol/ProtocolFixtures.h"
#include "fixtures/CanonicalText.h"

namespace dz::capture {
namespace {

using dz::testing::expectCanonicalText;
using Text = const std::string&;

// Each call pairs a base record with a setter that writes the given text into one field, so a
// failure points at that field.
TEST(CanonicalText, PairingAndGreetings) {
    PairingPayload payload;
    payload.bonjourServiceName = "Studio";
    // Two hosts are needed because a setter below writes endpointHosts[1].
    payload.endpointHosts = {"studio.local", "10.0.0.2"};
    expectCanonicalText<PairingPayload>(payload, [](auto& p, Text s) { p.bonjourServiceName = s; });
    // The text gets a .local suffix so the entry keeps the shape of a host name.
    expectCanonicalText<PairingPayload>(payload, [](auto& p, Text s) { p.endpointHosts[1] = s + ".local"; });

    const AuthenticatedHello hello{{}, {}, Bytes(32), "Phone", "Model", "1.0"};
    expectCanonicalText<AuthenticatedHello>(hello, [](auto& h, Text s) { h.deviceName = s; });
    expectCanonicalText<AuthenticatedHello>(hello, [](auto& h, Text s) { h.deviceModel = s; });
    expectCanonicalText<AuthenticatedHello>(hello, [](auto& h, Text s) { h.appVersion = s; });
    // Only the message is written with the text; the error code and flag stay fixed.
    expectCanonicalText<LocalProtocolError>(LocalProtocolError(LocalProtocolErrorCode::diskFull, "Full.", false),
                                            [](auto& e, Text s) { e.message = s; });
}

TEST(CanonicalText, DescriptorsAndTransfers) {
    ProjectDescriptor descriptor;
    descriptor.projectName = "Quartet";
    // producer() fills the nested producer whose component the next setter writes.
    descriptor.producer = testing::producer();
    expectCanonicalText<ProjectDescriptor>(descriptor, [](auto& d, Text s) { d.projectName = s; });
    expectCanonicalText<ProjectDescriptor>(descriptor, [](auto& d, Text s) { d.producer.component = s; });

    TransferManifest transfer;
    // One file is listed so the setter can write files[0].relativeName.
    transfer.files = {TransferFile{Uuid::random(), TransferFileRole::guide, "guide.caf", 1, Bytes(32), 1, {Bytes(32)}}};
    expectCanonicalText<TransferManifest>(transfer, [](auto& t, Text s) { t.files[0].relativeName = s + ".mov"; });
    // A default status serves as base; only finalPackagePath is set, under an Incoming/ prefix.
    expectCanonicalText<TransferStatus>(TransferStatus{}, [](auto& t, Text s) { t.finalPackagePath = "Incoming/" + s; });
}

TEST(CanonicalText, CaptureManifestsAndTheirParts) {
    expectCanonicalText<CaptureSettings>(testing::settings(), [](auto& c, Text s) { c.orientation = s; });
    const auto route = testing::route();
    // One check per route text, including values appended to the outputUIDs and outputTypes lists,
    // so list entries are compared canonically too.
    for (const auto& setText : std::vector<std::function<void(CaptureRouteSnapshot&, Text)>>{
             [](auto& r, Text s) { r.inputUID = s; },
             [](auto& r, Text s) { r.inputType = s; },
             [](auto& r, Text s) { r.inputName = s; },
             [](auto& r, Text s) { r.outputUID = s; },
             [](auto& r, Text s) { r.outputType = s; },
             [](auto& r, Text s) { r.outputName = s; },
             [](auto& r, Text s) { r.outputUIDs.push_back(s); },
             [](auto& r, Text s) { r.outputTypes.push_back(s); },
             [](auto& r, Text s) { r.thermalState = s; },
         })
        expectCanonicalText<CaptureRouteSnapshot>(route, setText);

    const auto source = testing::audioSource();
    expectCanonicalText<CaptureAudioSourceMetadata>(source, [](auto& a, Text s) { a.deviceUID = s; });
    expectCanonicalText<CaptureAudioSourceMetadata>(source, [](auto& a, Text s) { a.deviceName = s; });
    expectCanonicalText<CaptureAudioSourceMetadata>(source, [](auto& a, Text s) { a.portType = s; });

    // The optional parts are filled first because several setters below reach into audioSource,
    // device and audioVideoSync through ->.
    auto manifest = testing::manifest();
    manifest.audioSource = source;
    manifest.device = CaptureDeviceMetadata{"Model", "18.0", "Phone"};
    manifest.audioVideoSync = CaptureAudioVideoSyncEvidence{};
    // These setters reach nested texts: settings, route, events[1] (so manifest() must give at
    // least two events), both verification lists, sync warnings, time map quality warnings as code
    // and text pairs, and the producer version.
    for (const auto& setText : std::vector<std::function<void(CaptureManifest&, Text)>>{
             [](auto& m, Text s) { m.settings.videoCodec = s; },
             [](auto& m, Text s) { m.route.inputName = s; },
             [](auto& m, Text s) { m.audioSource->deviceName = s; },
             [](auto& m, Text s) { m.events[1].detail = s; },
             [](auto& m, Text s) { m.device->deviceName = s; },
             [](auto& m, Text s) { m.device->systemVersion = s; },
             [](auto& m, Text s) { m.verification.warnings.push_back(s); },
             [](auto& m, Text s) { m.verification.failures.push_back(s); },
             [](auto& m, Text s) { m.audioVideoSync->warnings.push_back(s); },
             [](auto& m, Text s) { m.timeMap.quality.warnings.push_back({"code", s}); },
             [](auto& m, Text s) { m.producer.version = s; },
         })
        expectCanonicalText<CaptureManifest>(manifest, setText);
}

}  // namespace
}  // namespace dz::capture
