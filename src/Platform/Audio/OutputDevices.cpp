/*
 * Reads and changes the sound server's output sinks for the process-wide backend. Each call opens
 * its own connection, takes its lock and waits for one query at a time. Each query passes a small
 * result struct that its callback fills on libpulse's thread before it signals the waiting caller
 * through the connection. A separate fake backend serves a snapshot its owner sets and records
 * every default change it is asked for.
 */
#include "Platform/Audio/OutputDevices.h"

#include <string>

#include "Platform/Audio/PulseConnection.h"

namespace dz::audio {

namespace {

constexpr const char* kClientName = "Dozazediz";

// Filled by collectSink once per sink; failed marks a listing that ended in an error, so a partial
// list is never reported as the whole one.
struct SinkListing {
    PulseConnection* connection = nullptr;
    std::vector<OutputDeviceInfo> devices;
    bool failed = false;
};

// libpulse calls this once per sink with endOfList 0, then once more with a positive value at the
// end or a negative one on error; only that last call wakes the caller.
void collectSink(pa_context*, const pa_sink_info* info, int endOfList, void* userdata) {
    auto* listing = static_cast<SinkListing*>(userdata);
    if (endOfList < 0) listing->failed = true;
    if (endOfList != 0) {
        listing->connection->signal();
        return;
    }
    OutputDeviceInfo device;
    device.deviceID = info->index;
    if (info->name != nullptr) device.uid = info->name;
    if (info->description != nullptr) device.name = info->description;
    device.outputChannelCount = info->sample_spec.channels;
    listing->devices.push_back(std::move(device));
}

struct ServerInfo {
    PulseConnection* connection = nullptr;
    std::optional<std::string> defaultSinkName;
};

// Signals even when info is null, so the caller's wait ends on an empty answer too; the default
// name then stays none.
void collectServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* server = static_cast<ServerInfo*>(userdata);
    if (info != nullptr && info->default_sink_name != nullptr) server->defaultSinkName = info->default_sink_name;
    server->connection->signal();
}

struct SinkName {
    PulseConnection* connection = nullptr;
    std::optional<std::string> name;
};

void collectSinkName(pa_context*, const pa_sink_info* info, int endOfList, void* userdata) {
    auto* sink = static_cast<SinkName*>(userdata);
    // Only a real sink sets the name; an unknown index ends the listing with none, which
    // setDefaultOutputDevice treats as failure.
    if (endOfList == 0 && info->name != nullptr) sink->name = info->name;
    if (endOfList != 0) sink->connection->signal();
}

struct Success {
    PulseConnection* connection = nullptr;
    bool succeeded = false;
};

void collectSuccess(pa_context*, int success, void* userdata) {
    auto* result = static_cast<Success*>(userdata);
    result->succeeded = success != 0;
    result->connection->signal();
}

class PulseOutputDeviceBackend final : public OutputDeviceBackend {
public:
    std::optional<OutputDeviceSnapshot> readDevices() override {
        auto connection = PulseConnection::open(kClientName);
        if (!connection) return std::nullopt;
        PulseConnection::Lock lock(*connection);

        // A list that could not be read, or was read only in part, gives none rather than an empty
        // snapshot.
        SinkListing listing{connection.get(), {}, false};
        if (!connection->wait(pa_context_get_sink_info_list(connection->context(), collectSink, &listing)) ||
            listing.failed)
            return std::nullopt;

        OutputDeviceSnapshot snapshot;
        snapshot.devices = std::move(listing.devices);
        ServerInfo server{connection.get(), std::nullopt};
        // A failed server query still returns the devices, with defaultDeviceID left none; a
        // device without a uid never matches the default's name.
        if (connection->wait(pa_context_get_server_info(connection->context(), collectServerInfo, &server)) &&
            server.defaultSinkName) {
            for (const OutputDeviceInfo& device : snapshot.devices)
                if (device.uid == server.defaultSinkName) snapshot.defaultDeviceID = device.deviceID;
        }
        return snapshot;
    }

    bool setDefaultOutputDevice(std::uint32_t deviceID) override {
        auto connection = PulseConnection::open(kClientName);
        if (!connection) return false;
        PulseConnection::Lock lock(*connection);
        // The server names its default by the sink's name, not its index.
        SinkName sink{connection.get(), std::nullopt};
        if (!connection->wait(
                pa_context_get_sink_info_by_index(connection->context(), deviceID, collectSinkName, &sink)) ||
            !sink.name)
            return false;
        // The second round trip starts only once the sink's name is known; the result is the
        // server's own success flag.
        Success result{connection.get(), false};
        if (!connection->wait(
                pa_context_set_default_sink(connection->context(), sink.name->c_str(), collectSuccess, &result)))
            return false;
        return result.succeeded;
    }
};

}  // namespace

OutputDeviceBackend& OutputDeviceBackend::system() {
    // Built on first use and kept for the process; it holds no connection between calls.
    static PulseOutputDeviceBackend backend;
    return backend;
}

bool FakeOutputDeviceBackend::setDefaultOutputDevice(std::uint32_t deviceID) {
    // Recorded before the refusal check, so refused attempts appear too; with no snapshot the
    // change is accepted but nothing is stored.
    defaultChanges.push_back(deviceID);
    if (refusesDefaultChange) return false;
    if (snapshot) snapshot->defaultDeviceID = deviceID;
    return true;
}

}  // namespace dz::audio
