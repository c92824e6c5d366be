/*
 * Turns the backend's device snapshot into a sorted list of usable outputs, and chooses guide and
 * slate outputs from such a list by matching case-folded names. Only outputDevices and
 * setDefaultOutputDevice touch the backend. The choosers read nothing but the list passed to them,
 * and preferredSlateDeviceUID builds on preferredSpeakerDeviceUID.
 */
#include "Dozazediz/Engines/AudioOutputDeviceService.h"

#include <algorithm>
#include <string_view>

#include "Platform/Text/Text.h"

namespace dz::engines {

namespace {

// foldedName must already be case-folded; every needle passed here is a lower-case literal.
bool nameContains(const std::string& foldedName, std::string_view needle) {
    return foldedName.find(needle) != std::string::npos;
}

bool isListed(const std::string& uid, const std::vector<AudioOutputDevice>& devices) {
    return std::any_of(devices.begin(), devices.end(), [&](const AudioOutputDevice& d) { return d.uid == uid; });
}

}  // namespace

std::vector<AudioOutputDevice> AudioOutputDeviceService::outputDevices(audio::OutputDeviceBackend& backend) {
    const std::optional<audio::OutputDeviceSnapshot> snapshot = backend.readDevices();
    if (!snapshot) return {};
    std::vector<AudioOutputDevice> devices;
    for (const audio::OutputDeviceInfo& info : snapshot->devices) {
        // Entries with no output channels, or without a UID or a name, never reach the list.
        if (info.outputChannelCount < 1 || !info.uid || !info.name) continue;
        // A device is marked default only when the snapshot names a default ID and that ID equals
        // the device's own.
        devices.push_back({info.deviceID, *info.uid, *info.name,
                           snapshot->defaultDeviceID && *snapshot->defaultDeviceID == info.deviceID});
    }
    // Because the sort is stable, names that fold equal keep the backend's order, after the
    // default device.
    std::stable_sort(devices.begin(), devices.end(), [](const AudioOutputDevice& a, const AudioOutputDevice& b) {
        if (a.isDefault != b.isDefault) return a.isDefault;
        return text::caseFolded(a.name) < text::caseFolded(b.name);
    });
    return devices;
}

bool AudioOutputDeviceService::setDefaultOutputDevice(const std::optional<std::string>& uid,
                                                      const std::vector<AudioOutputDevice>& availableDevices,
                                                      audio::OutputDeviceBackend& backend) {
    // No UID means there is nothing to change, which counts as success.
    if (!uid) return true;
    const auto device = std::find_if(availableDevices.begin(), availableDevices.end(),
                                     [&](const AudioOutputDevice& d) { return d.uid == *uid; });
    // The UID is looked up in the list the caller passes, not in a fresh read from the backend.
    if (device == availableDevices.end()) return false;
    // The sound server has one default output: it serves both the platform's default
    // output and its system (alert) output.
    return backend.setDefaultOutputDevice(device->deviceID);
}

std::optional<std::string> AudioOutputDeviceService::defaultOutputDeviceUID(const std::vector<AudioOutputDevice>& devices) {
    for (const AudioOutputDevice& d : devices)
        if (d.isDefault) return d.uid;
    return std::nullopt;
}

std::optional<std::string> AudioOutputDeviceService::preferredSpeakerDeviceUID(
    const std::vector<AudioOutputDevice>& devices) {
    for (const AudioOutputDevice& d : devices) {
        const std::string name = text::caseFolded(d.name);
        if (nameContains(name, "speaker") &&
            (nameContains(name, "macbook") || nameContains(name, "built-in") || nameContains(name, "built in")))
            return d.uid;
    }
    return std::nullopt;
}

std::optional<std::string> AudioOutputDeviceService::preferredGuideDeviceUID(const std::vector<AudioOutputDevice>& devices) {
    for (const AudioOutputDevice& d : devices)
        if (nameContains(text::caseFolded(d.name), "airpods")) return d.uid;
    return std::nullopt;
}

std::optional<std::string> AudioOutputDeviceService::preferredSlateDeviceUID(
    const std::optional<std::string>& currentUID, const std::optional<std::string>& guideUID,
    const std::vector<AudioOutputDevice>& devices) {
    // If the current device is listed and is the guide's device, a speaker is returned when one
    // exists, otherwise the current device. An unlisted or absent current device yields the
    // speaker, or nullopt when there is none.
    const std::optional<std::string> speaker = preferredSpeakerDeviceUID(devices);
    if (!currentUID || !isListed(*currentUID, devices)) return speaker;
    if (guideUID && *guideUID == *currentUID) return speaker ? speaker : currentUID;
    return currentUID;
}

}  // namespace dz::engines
