/*
 * Tests AudioOutputDeviceService against FakeOutputDeviceBackend, whose snapshot holds what the
 * system reports and whose recorded default changes show what the service asked for. Listing
 * filters and orders the devices, and setting the default checks that list first. The
 * preferred-device helpers pick a speaker, a guide and a slate output by name and by the current
 * choice.
 */
#include <gtest/gtest.h>

#include "Dozazediz/Engines/AudioOutputDeviceService.h"

using namespace dz::engines;
using dz::audio::FakeOutputDeviceBackend;
using dz::audio::OutputDeviceInfo;
using dz::audio::OutputDeviceSnapshot;
namespace Service = AudioOutputDeviceService;

namespace {

// Collects the UIDs in list order, so ordering can be compared in one assertion.
std::vector<std::string> uids(const std::vector<AudioOutputDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d.uid);
    return out;
}

// Builds a listed device whose UID is "uid-" plus its ID, which the expected values in later tests
// rely on.
AudioOutputDevice device(std::uint32_t id, std::string name, bool isDefault = false) {
    return {id, "uid-" + std::to_string(id), std::move(name), isDefault};
}

}  // namespace

TEST(AudioOutputDeviceService, ListsOutputsDefaultFirstThenByNameIgnoringCase) {
    FakeOutputDeviceBackend backend;
    // Each entry is an ID, an optional UID, an optional name and an output channel count, and the
    // last value is the default device ID. Devices with no output channels, no UID or no name are
    // left out.
    backend.snapshot = OutputDeviceSnapshot{
        {
            {1, "mic", "Microphone", 0},             // input only
            {2, "zeta", "Zeta Speakers", 2},         // the default, sorts last by name
            {3, "b-upper", "Beta", 2},
            {4, std::nullopt, "No UID", 2},          // unreadable UID
            {5, "alpha", "alpha", 1},
            {6, "b-lower", "beta", 2},               // equal to "Beta" ignoring case: keeps its place
            {7, "nameless", std::nullopt, 2},        // unreadable name
        },
        2};
    const auto devices = Service::outputDevices(backend);
    // The default comes first regardless of its name, and the rest sort by name ignoring case.
    // "Beta" and "beta" keep their snapshot order, so the sort must be stable.
    EXPECT_EQ(uids(devices), (std::vector<std::string>{"zeta", "alpha", "b-upper", "b-lower"}));
    EXPECT_TRUE(devices[0].isDefault);
    EXPECT_EQ(devices[0].deviceID, 2u);
    EXPECT_EQ(devices[0].name, "Zeta Speakers");
    EXPECT_FALSE(devices[1].isDefault);
    EXPECT_EQ(Service::defaultOutputDeviceUID(devices), "zeta");

    // An unreadable default marks nothing; an unreadable list lists nothing.
    backend.snapshot->defaultDeviceID.reset();
    EXPECT_FALSE(Service::defaultOutputDeviceUID(Service::outputDevices(backend)));
    backend.snapshot.reset();
    EXPECT_TRUE(Service::outputDevices(backend).empty());
}

TEST(AudioOutputDeviceService, SettingTheDefaultNeedsAListedDevice) {
    FakeOutputDeviceBackend backend;
    const std::vector<AudioOutputDevice> devices{device(10, "A"), device(11, "B")};
    // Passing no UID succeeds without touching the backend, and an unlisted UID fails before
    // reaching it.
    EXPECT_TRUE(Service::setDefaultOutputDevice(std::nullopt, devices, backend));
    EXPECT_FALSE(Service::setDefaultOutputDevice("uid-99", devices, backend));
    EXPECT_TRUE(backend.defaultChanges.empty());
    EXPECT_TRUE(Service::setDefaultOutputDevice("uid-11", devices, backend));
    backend.refusesDefaultChange = true;
    EXPECT_FALSE(Service::setDefaultOutputDevice("uid-10", devices, backend));
    // The refused request is still recorded, so a false result here means the backend said no
    // rather than the call being skipped.
    EXPECT_EQ(backend.defaultChanges, (std::vector<std::uint32_t>{11, 10}));
}

TEST(AudioOutputDeviceService, PreferredSpeakerAndGuide) {
    struct Case {
        const char* name;
        bool speaker;
        bool guide;
    };
    // These rows fix which names count as built-in speakers and which as guide devices. Matching
    // ignores case, and a name with only some of the expected parts does not count.
    const Case cases[] = {
        {"MacBook Pro Speakers", true, false}, {"Built-in Output Speaker", true, false},
        {"built in speaker", true, false},     {"External Speakers", false, false},
        {"Built-in Output", false, false},     {"Anna's AirPods Pro", false, true},
        {"AIRPODS MAX", false, true},
    };
    for (const Case& c : cases) {
        const std::vector<AudioOutputDevice> list{device(1, c.name)};
        EXPECT_EQ(Service::preferredSpeakerDeviceUID(list).has_value(), c.speaker) << c.name;
        EXPECT_EQ(Service::preferredGuideDeviceUID(list).has_value(), c.guide) << c.name;
    }
    const std::vector<AudioOutputDevice> two{device(1, "AirPods"), device(2, "AirPods Pro")};
    // When several devices match, the first listed one is chosen.
    EXPECT_EQ(Service::preferredGuideDeviceUID(two), "uid-1");
}

TEST(AudioOutputDeviceService, PreferredSlateAvoidsTheGuide) {
    const std::vector<AudioOutputDevice> withSpeaker{device(1, "AirPods"), device(2, "MacBook Air Speakers"),
                                                     device(3, "Studio Display")};
    const std::vector<AudioOutputDevice> withoutSpeaker{device(1, "AirPods"), device(3, "Studio Display")};
    struct Case {
        std::optional<std::string> current;
        std::optional<std::string> guide;
        const std::vector<AudioOutputDevice>& devices;
        std::optional<std::string> expected;
    };
    // A current choice that is listed and is not the guide's device stays. Otherwise the speaker
    // is chosen, and with no speaker the current choice stays only if it is still listed, even
    // when it is the guide's device.
    const Case cases[] = {
        {std::nullopt, "uid-1", withSpeaker, "uid-2"},
        {std::nullopt, std::nullopt, withoutSpeaker, std::nullopt},
        {"uid-9", "uid-1", withSpeaker, "uid-2"},           // no longer listed
        {"uid-9", "uid-1", withoutSpeaker, std::nullopt},
        {"uid-1", "uid-1", withSpeaker, "uid-2"},           // the guide's device
        {"uid-1", "uid-1", withoutSpeaker, "uid-1"},        // nowhere else to go
        {"uid-3", "uid-1", withSpeaker, "uid-3"},           // a listed choice stays
        {"uid-3", std::nullopt, withSpeaker, "uid-3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Service::preferredSlateDeviceUID(c.current, c.guide, c.devices), c.expected)
            << c.current.value_or("none") << " / " << c.guide.value_or("none");
}
