/*
 * Checks how stores::phoneActivity reads the paired phone's name, whether a take is arriving and
 * whether a take is being added from a PairingModelFixture's model. Each step drives the hub
 * callbacks and runs the loop before reading. No pairing and a code on show both read as an empty
 * activity. Only the created, receiving and verifying transfer states count as receiving. A
 * committed take counts as being added until its import settles.
 */
#include <gtest/gtest.h>

#include "Dozazediz/Stores/PhonePairingViewModel.h"
#include "PairingFixtures.h"

namespace fs = std::filesystem;
using namespace dz;
using namespace dz::presentation;
using namespace dz::stores;
using namespace dz::stores::testing;
namespace quit = dz::presentation::QuitQuestionPresentation;

namespace {

// Every report carries the same 100 of 1000 verified bytes, so only the state differs between
// reports.
transport::TransferProgress transferIn(capture::TransferState state) {
    transport::TransferProgress p;
    p.state = state;
    p.verifiedBytes = 100;
    p.totalBytes = 1000;
    return p;
}

TEST(QuitQuestionPresentation, APhoneAndATakeOnItsWayInAreReadFromThePairing) {
    PairingModelFixture f;
    EXPECT_EQ(stores::phoneActivity(*f.model), quit::PhoneActivity{});
    f.startAndShowCode();
    EXPECT_EQ(stores::phoneActivity(*f.model), quit::PhoneActivity{}) << "a code on show is no link yet";

    f.hub->callbacks().onPairingChanged(f.phone());
    f.loop.runUntilIdle();
    EXPECT_EQ(stores::phoneActivity(*f.model), (quit::PhoneActivity{"Test iPhone", false, false}));

    const struct {
        capture::TransferState state;
        bool receiving;
    } states[] = {
        {capture::TransferState::created, true},   {capture::TransferState::receiving, true},
        {capture::TransferState::verifying, true}, {capture::TransferState::committed, false},
        {capture::TransferState::aborted, false},
    };
    for (const auto& s : states) {
        f.hub->callbacks().onTransferProgress(transferIn(s.state));
        f.loop.runUntilIdle();
        EXPECT_EQ(stores::phoneActivity(*f.model).receivingTake, s.receiving) << static_cast<int>(s.state);
    }

    // A phone gone in the middle of a transfer sends nothing now.
    f.hub->callbacks().onTransferProgress(transferIn(capture::TransferState::receiving));
    // A "receiving" report is still the last one when the pairing goes, yet the whole activity,
    // receivingTake included, drops back to empty.
    f.hub->callbacks().onPairingChanged(std::nullopt);
    f.loop.runUntilIdle();
    EXPECT_EQ(stores::phoneActivity(*f.model), quit::PhoneActivity{});

    // A committed take on its way into the project is being added, no longer received,
    // whatever the last transfer report said.
    f.hub->callbacks().onPairingChanged(f.phone());
    f.hub->callbacks().onTransferProgress(transferIn(capture::TransferState::verifying));
    f.loop.runUntilIdle();
    // The import settles 5 loop units after it starts and fails. So addingTake stays true until
    // advance(5), and it turns false even though nothing was added.
    f.model->setOnPackageReceived([&](fs::path, loop::CancellationToken) {
        return importAfter(&f.loop, 5, services::StudioCaptureImportOutcome::failed("Not this time."));
    });
    // The outcome is thrown away: only the model's state during the import is under test, with
    // "verifying" as the last report.
    loop::startDetached(f.hub->callbacks().onTransferCommitted(f.folder / "package", {}), [](loop::Outcome<bool>) {});
    f.loop.runUntilIdle();
    EXPECT_EQ(stores::phoneActivity(*f.model), (quit::PhoneActivity{"Test iPhone", false, true}));
    f.advance(5);
    EXPECT_FALSE(stores::phoneActivity(*f.model).addingTake);
}

}  // namespace
