#pragma once
// Advertising a service on the local network (DNS-SD over mDNS) with a TXT record.
//
// The Avahi backend keeps working without a daemon: it logs one line and publishes once
// a daemon appears. A name already taken on the network is not renamed: the service
// stays unpublished and one line is logged. The recording backend keeps what it was
// asked, for tests and machines without mDNS.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz::discovery {

struct ServiceAdvertisement {
    std::string name;    // the instance name shown to people
    std::string type;    // "_service._tcp", no trailing dot
    std::string domain;  // empty: the default ("local")
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;  // key, value; empty: no TXT record
    friend bool operator==(const ServiceAdvertisement&, const ServiceAdvertisement&) = default;
};

class ServicePublisher {
public:
    virtual ~ServicePublisher() = default;
    // Replaces any earlier advertisement of this publisher. Callable from any thread.
    virtual void publish(const ServiceAdvertisement& advertisement) = 0;
    // Withdraws the advertisement; nothing when there is none.
    virtual void stop() = 0;
};

// Log lines (without the program's prefix) go to `log`, which may be called on the
// publisher's own thread.
std::unique_ptr<ServicePublisher> makeAvahiServicePublisher(std::function<void(std::string_view)> log);

class RecordingServicePublisher final : public ServicePublisher {
public:
    void publish(const ServiceAdvertisement& advertisement) override {
        std::lock_guard lock(mutex_);
        published_.push_back(advertisement);
        active_ = true;
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        ++stops_;
        active_ = false;
    }
    std::vector<ServiceAdvertisement> published() const {
        std::lock_guard lock(mutex_);
        return published_;
    }
    int stopCount() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    bool isActive() const {
        std::lock_guard lock(mutex_);
        return active_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ServiceAdvertisement> published_;
    int stops_ = 0;
    bool active_ = false;
};

}  // namespace dz::discovery
