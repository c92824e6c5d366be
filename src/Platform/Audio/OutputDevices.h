#pragma once
// The sound system's audio output devices, read and made the default through a backend:
// the system's sound server (libpulse; PipeWire answers it too), or a fake with a fixed
// list for tests and machines without sound. The backend reports what the system says;
// which devices to list and in what order is the caller's rule.
//
// With the sound server, a device is a sink: its index is the device ID, its name the
// persistent UID, its description the name shown to people.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dz::audio {

// One device as the system reports it; a property the system would not give is none.
struct OutputDeviceInfo {
    std::uint32_t deviceID = 0;
    std::optional<std::string> uid;
    std::optional<std::string> name;
    int outputChannelCount = 0;  // 0 for a device without output channels

    friend bool operator==(const OutputDeviceInfo&, const OutputDeviceInfo&) = default;
};

struct OutputDeviceSnapshot {
    std::vector<OutputDeviceInfo> devices;  // in the system's order
    std::optional<std::uint32_t> defaultDeviceID;  // none when the default cannot be read

    friend bool operator==(const OutputDeviceSnapshot&, const OutputDeviceSnapshot&) = default;
};

// Calls are synchronous and may block briefly while the sound server answers.
class OutputDeviceBackend {
public:
    virtual ~OutputDeviceBackend() = default;

    // None when the device list cannot be read (no sound server).
    virtual std::optional<OutputDeviceSnapshot> readDevices() = 0;
    // Makes the device the system's default output; false when the system refused.
    virtual bool setDefaultOutputDevice(std::uint32_t deviceID) = 0;

    // The sound server's backend; one per process. It connects for each call and never
    // starts a server: without one it reads no devices and sets nothing.
    static OutputDeviceBackend& system();
};

// A backend with a list that its owner sets, recording every attempt to set the default.
class FakeOutputDeviceBackend final : public OutputDeviceBackend {
public:
    std::optional<OutputDeviceSnapshot> snapshot;  // none: the list cannot be read
    bool refusesDefaultChange = false;
    std::vector<std::uint32_t> defaultChanges;     // every setDefaultOutputDevice call

    std::optional<OutputDeviceSnapshot> readDevices() override { return snapshot; }
    bool setDefaultOutputDevice(std::uint32_t deviceID) override;
};

}  // namespace dz::audio
