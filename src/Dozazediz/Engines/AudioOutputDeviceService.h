#pragma once
// The system's audio outputs and the outputs proposed for a recording: the guide (what
// the performers hear, preferably AirPods) and the slate cue (played into the room,
// preferably the built-in speaker, and not the guide's device).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/OutputDevices.h"

namespace dz::engines {

struct AudioOutputDevice {
    std::uint32_t deviceID = 0;
    std::string uid;   // persistent; what the project's slate session keeps
    std::string name;  // as the system shows it
    bool isDefault = false;
    friend bool operator==(const AudioOutputDevice&, const AudioOutputDevice&) = default;
};

// Synchronous and stateless; the store calls them on the main loop.
namespace AudioOutputDeviceService {

// The devices with at least one output channel, a UID and a name: the default first,
// then by name ignoring letter case (equal names keep the system's order). Empty when
// the list cannot be read.
std::vector<AudioOutputDevice> outputDevices(audio::OutputDeviceBackend& backend = audio::OutputDeviceBackend::system());

// True when no UID is given (nothing to do) or the listed device with that UID became the
// default output; false when none is listed with it or the system refused.
bool setDefaultOutputDevice(const std::optional<std::string>& uid, const std::vector<AudioOutputDevice>& availableDevices,
                            audio::OutputDeviceBackend& backend = audio::OutputDeviceBackend::system());

std::optional<std::string> defaultOutputDeviceUID(const std::vector<AudioOutputDevice>& devices);
// The first whose name holds "speaker" and one of "macbook", "built-in", "built in".
std::optional<std::string> preferredSpeakerDeviceUID(const std::vector<AudioOutputDevice>& devices);
// The first whose name holds "airpods".
std::optional<std::string> preferredGuideDeviceUID(const std::vector<AudioOutputDevice>& devices);
// Keeps a listed current choice unless it is the guide's device; otherwise the built-in
// speaker (or the current choice when there is no speaker to move to).
std::optional<std::string> preferredSlateDeviceUID(const std::optional<std::string>& currentUID,
                                                   const std::optional<std::string>& guideUID,
                                                   const std::vector<AudioOutputDevice>& devices);

}  // namespace AudioOutputDeviceService

}  // namespace dz::engines
