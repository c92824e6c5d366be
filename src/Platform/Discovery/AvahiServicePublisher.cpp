/*
 * Publishes one DNS-SD service through an Avahi client that is created on the first publish and
 * runs its callbacks on its own threaded poll. publish and stop record the wanted advertisement
 * under the poll lock. registerService turns it into an entry group only while the client is
 * running, and onClient calls it again whenever the client reaches that state, so an advertisement
 * made before a daemon appears is published later. A failure to start the client is remembered,
 * and later calls then do nothing.
 */
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <optional>
#include <string>

#include "Platform/Discovery/ServicePublisher.h"

namespace dz::discovery {
namespace {

// One Avahi client on its own threaded poll. Everything below runs either with the
// poll's lock held (publish, stop) or on the poll's thread, which holds it as well.
class AvahiServicePublisher final : public ServicePublisher {
public:
    explicit AvahiServicePublisher(std::function<void(std::string_view)> log) : log_(std::move(log)) {}

    ~AvahiServicePublisher() override {
        // The poll thread is stopped first so that no callback can run while the client is being
        // freed.
        if (poll_) avahi_threaded_poll_stop(poll_);
        if (client_) avahi_client_free(client_);  // frees the group as well
        if (poll_) avahi_threaded_poll_free(poll_);
    }

    void publish(const ServiceAdvertisement& advertisement) override {
        // Once starting has failed, failed_ stays set and every later publish returns here without
        // retrying.
        if (!ensureClient()) return;
        avahi_threaded_poll_lock(poll_);
        wanted_ = advertisement;
        // Does nothing unless the client is already running; in that case the running callback
        // publishes wanted_ later.
        registerService();
        avahi_threaded_poll_unlock(poll_);
    }

    void stop() override {
        // Before any publish there is no poll and nothing to withdraw.
        if (!poll_) return;
        avahi_threaded_poll_lock(poll_);
        wanted_.reset();
        // Clearing wanted_ also stops a later running callback from registering the service again.
        if (group_) avahi_entry_group_reset(group_);
        avahi_threaded_poll_unlock(poll_);
    }

private:
    bool ensureClient() {
        if (client_) return true;
        if (failed_) return false;
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return giveUp("the mDNS client could not be started");
        int error = 0;
        // NO_FAIL: without a daemon the client waits for one instead of failing.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &AvahiServicePublisher::onClient,
                                   this, &error);
        if (!client_) return giveUp(std::string("the mDNS client could not be started: ") + avahi_strerror(error));
        // With NO_FAIL and no daemon, the client is left connecting. The poll thread has not
        // started yet, so logging here cannot race onClient.
        if (avahi_client_get_state(client_) == AVAHI_CLIENT_CONNECTING) logOnce();
        if (avahi_threaded_poll_start(poll_) < 0) return giveUp("the mDNS client could not be started");
        return true;
    }

    bool giveUp(const std::string& reason) {
        failed_ = true;
        if (log_) log_("service advertisement unavailable: " + reason);
        return false;
    }

    void logOnce() {
        if (loggedNoDaemon_ || !log_) return;
        loggedNoDaemon_ = true;
        log_("service advertisement waiting: no mDNS daemon is running");
    }

    static void onClient(AvahiClient* client, AvahiClientState state, void* context) {
        auto* self = static_cast<AvahiServicePublisher*>(context);
        if (!self->client_) self->client_ = client;  // called from inside avahi_client_new
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING: self->registerService(); break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The group is emptied; once the client is running again, registerService adds the
            // service back.
            if (self->group_) avahi_entry_group_reset(self->group_);
            break;
        case AVAHI_CLIENT_CONNECTING: self->logOnce(); break;
        case AVAHI_CLIENT_FAILURE:
            if (self->log_) self->log_(std::string("service advertisement failed: ") +
                                       avahi_strerror(avahi_client_errno(client)));
            break;
        }
    }

    static void onGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* context) {
        auto* self = static_cast<AvahiServicePublisher*>(context);
        if (state == AVAHI_ENTRY_GROUP_COLLISION && self->log_) {
            // Not renamed: the phone looks for the name it was shown.
            self->log_("service name already taken on the network; not advertised");
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE && self->log_) {
            self->log_("service advertisement failed");
        }
    }

    void registerService() {
        if (!wanted_ || !client_ || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return;
        if (!group_) group_ = avahi_entry_group_new(client_, &AvahiServicePublisher::onGroup, this);
        if (!group_) return;
        // Resetting first replaces whatever an earlier publish added, so the group holds only the
        // current advertisement.
        avahi_entry_group_reset(group_);
        AvahiStringList* txt = nullptr;
        for (const auto& [key, value] : wanted_->txt)
            txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
        // An empty domain is passed as null, which lets Avahi use its default domain; the host is
        // left null as well.
        const int error = avahi_entry_group_add_service_strlst(
            group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), wanted_->name.c_str(),
            wanted_->type.c_str(), wanted_->domain.empty() ? nullptr : wanted_->domain.c_str(), nullptr, wanted_->port,
            txt);
        avahi_string_list_free(txt);
        // A collision is not committed, so the service stays unpublished under that name.
        if (error == AVAHI_ERR_COLLISION) {
            if (log_) log_("service name already taken on the network; not advertised");
            return;
        }
        if (error < 0 || avahi_entry_group_commit(group_) < 0) {
            if (log_) log_(std::string("service advertisement failed: ") + avahi_strerror(error));
        }
    }

    std::function<void(std::string_view)> log_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    std::optional<ServiceAdvertisement> wanted_;
    bool failed_ = false;
    bool loggedNoDaemon_ = false;
};

}  // namespace

std::unique_ptr<ServicePublisher> makeAvahiServicePublisher(std::function<void(std::string_view)> log) {
    return std::make_unique<AvahiServicePublisher>(std::move(log));
}

}  // namespace dz::discovery
