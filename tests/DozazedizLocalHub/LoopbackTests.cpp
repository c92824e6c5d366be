#include <gtest/gtest.h>

#include "DozazedizLocalTransport/ResumableGuideDownloader.h"
#include "DozazedizLocalTransport/ResumableTransferUploader.h"
#include "HubTestSupport.h"
#include "Platform/Crypto/Base64.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/TestPhone.h"

using namespace dz;
using namespace dz::localhub;
using namespace dz::localhub::testing;
using dz::testing::TestPhoneLink;
using dz::testing::patternBytes;

namespace {

struct LoopbackHub : HubFixture {
    dz::testing::TemporaryFolder package;
    domain::ProjectID project;
    Bytes guide = patternBytes(300000, 4);
    Bytes visual = patternBytes(70000, 5);
    capture::CaptureGuideReference reference;
    std::vector<std::filesystem::path> imported;
    int events = 0, importedAt = -1;

    LoopbackHub() {
        dz::testing::writeBytes(package / "Assets/Guide/capture-guide.caf", guide);
        dz::testing::writeBytes(package / "Assets/Guide/capture-guide-visual.mp4", visual);
        const auto producer = domain::ProducerVersion::current("Dozazediz.GuidePreparation", "0.1.0");
        const domain::AssetID asset;
        reference = {asset, dz::testing::sha256Of(guide), guide.size(), 48000, 1, 75000, 0, producer,
                     capture::CaptureGuideVisualReference{asset, dz::testing::sha256Of(visual),
                                                          visual.size(), 360, 640, 1000, producer}};
        capture::ProjectDescriptor descriptor;
        descriptor.projectID = project;
        descriptor.projectName = "Duet";
        descriptor.guide = reference;
        descriptor.producer = domain::ProducerVersion::current("Dozazediz.Zavazu", "0.1.0");
        hub->configureTransfer(package.path(), project, descriptor, reference,
                               package / "Assets/Guide/capture-guide.caf",
                               package / "Assets/Guide/capture-guide-visual.mp4");
        hub->callbacks().onTransferCommitted = [this](std::filesystem::path url, loop::CancellationToken) {
            return importTake(this, std::move(url));
        };
    }

    static loop::Task<bool> importTake(LoopbackHub* self, std::filesystem::path url) {
        self->imported.push_back(url);
        self->importedAt = self->events++;
        co_return true;
    }
};

loop::Task<void> sayHello(std::shared_ptr<TestPhoneLink> link, capture::PairingPayload payload) {
    capture::AuthenticatedHello hello{payload.sessionID, payload.projectID, payload.oneTimeToken,
                                      "Test iPhone", "iPhone15,2", "1.0"};
    co_await link->request(capture::LocalMessageType::hello,
                           textBytes(json::encodeText(hello, json::Style::compactSorted)));
}

}  // namespace

TEST(HubLoopback, APinnedPhonePairsDownloadsTheGuideAndUploadsATake) {
    LoopbackHub f;
    HubLogCapture log;
    const auto presentation = f.pair(f.project);
    auto link = TestPhoneLink::connect(f.loop, *presentation.listenerPort, presentation.certificateSHA256);
    link->address = {presentation.payload.sessionID, f.project};
    ASSERT_TRUE(dz::testing::runTask(f.loop, sayHello(link, presentation.payload)).succeeded());
    ASSERT_EQ(f.statuses, std::vector<LocalHubConnectionStatus>{LocalHubConnectionStatus::connected});

    auto descriptorReply = dz::testing::runTask(f.loop, link->request(LocalMessageType::getProjectDescriptor));
    const auto descriptor = TestPhoneLink::decodePayload<capture::ProjectDescriptor>(std::move(descriptorReply).get());
    EXPECT_EQ(descriptor.projectName, "Duet");
    auto guideReply = dz::testing::runTask(f.loop, link->request(LocalMessageType::getGuideManifest));
    const auto reference = TestPhoneLink::decodePayload<capture::CaptureGuideReference>(std::move(guideReply).get());
    EXPECT_EQ(reference, f.reference);

    dz::testing::TemporaryFolder phone;
    auto audio = dz::testing::runTask(
        f.loop, transport::ResumableGuideDownloader::download(f.executor, reference, phone.path(), 65536,
                                                              link->guideTransport(false)));
    EXPECT_EQ(files::readFileBytes(std::move(audio).get().url), f.guide);
    auto picture = dz::testing::runTask(
        f.loop, transport::ResumableGuideDownloader::downloadVisual(f.executor, *reference.visual, phone.path(), 65536,
                                                                    link->guideTransport(true)));
    EXPECT_EQ(files::readFileBytes(std::move(picture).get().url), f.visual);

    dz::testing::CaptureTake take;
    take.projectID = f.project;
    take.video = patternBytes(200000, 8);
    take.chunkSize = 65536;
    const auto package = take.writeSources(phone / "take");
    auto committed = dz::testing::runTask(
        f.loop, transport::ResumableTransferUploader::upload(f.loop, package.transfer, package.sources,
                                                             link->uploadTransport(), 4, 3));
    const int committedAt = f.events++;
    const auto status = std::move(committed).get();
    EXPECT_EQ(status.state, capture::TransferState::committed);
    ASSERT_EQ(f.imported.size(), 1u);
    EXPECT_LT(f.importedAt, committedAt) << "the commit reply comes only after the import answered";
    EXPECT_EQ(f.imported[0], std::filesystem::path(status.finalPackagePath->str()));
    EXPECT_FALSE(f.progress.empty());
    EXPECT_EQ(f.progress.back().state, capture::TransferState::committed);

    // Nothing secret reached the log.
    const auto& p = presentation.payload;
    const std::string token = crypto::base64Encode(p.oneTimeToken);
    const std::string tokenURL = crypto::base64UrlEncode(p.oneTimeToken);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.rfind("[Dozazediz] ", 0), 0u) << line;
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find(tokenURL), std::string::npos) << line;
        EXPECT_EQ(line.find("dozazediz://"), std::string::npos) << line;
        EXPECT_EQ(line.find("127.0.0.1"), std::string::npos) << line;
    }
    EXPECT_FALSE(log.lines().empty());
}

TEST(HubLoopback, APhoneWithTheWrongPinNeverTalksToTheHub) {
    LoopbackHub f;
    const auto presentation = f.pair(f.project);
    Bytes wrong = presentation.certificateSHA256;
    wrong[0] ^= 1;
    auto link = TestPhoneLink::connect(f.loop, *presentation.listenerPort, wrong);
    link->address = {presentation.payload.sessionID, f.project};
    auto hello = dz::testing::runTask(f.loop, sayHello(link, presentation.payload));
    EXPECT_FALSE(hello.succeeded());
    EXPECT_TRUE(link->hasEnded());
    EXPECT_FALSE(link->isReady());
    EXPECT_TRUE(f.pairings.empty());
}
