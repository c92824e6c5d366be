#include <algorithm>
#include <atomic>
#include <mutex>

#include "DozazedizLocalHub/LocalHubConnection.h"

namespace dz::localhub {
namespace {

using transport::FrameLimits;
using transport::LocalFrameParser;

// Where the network thread delivers events. Cleared when the hub lets the connection go,
// so nothing is posted to a loop that may be gone.
struct EventSink {
    std::mutex mutex;
    loop::MainLoop* loop = nullptr;
    LocalHubConnection::EventHandler handler;

    void detach() {
        std::lock_guard lock(mutex);
        loop = nullptr;
        handler = nullptr;
    }
};

// Runs `afterwards` on the loop once the handler has taken the event; not at all once the
// sink is detached.
template <class After>
void deliver(const std::shared_ptr<EventSink>& sink, HubConnectionEvent event, After afterwards) {
    std::lock_guard lock(sink->mutex);
    if (!sink->loop) return;
    sink->loop->post([sink, event = std::move(event), afterwards = std::move(afterwards)]() mutable {
        LocalHubConnection::EventHandler handler;
        {
            std::lock_guard lock(sink->mutex);
            handler = sink->handler;
        }
        if (handler) handler(std::move(event));
        afterwards();
    });
}

void deliver(const std::shared_ptr<EventSink>& sink, HubConnectionEvent event) {
    deliver(sink, std::move(event), [] {});
}

// How many parsed frames wait for the loop, whether the loop holds reading back, and
// whether reading stopped because of either. The count goes up on the network thread and
// down on the loop; every change decides under the lock, so a pause is never left without
// the resume that ends it.
struct FlowControl {
    std::mutex mutex;
    std::size_t awaitingLoop = 0;
    bool held = false;
    bool paused = false;
    std::weak_ptr<net::TlsConnection> connection;

    void framesPosted(std::size_t count) {
        std::lock_guard lock(mutex);
        awaitingLoop += count;
        settle();
    }
    void framesHandled(std::size_t count) {
        std::lock_guard lock(mutex);
        awaitingLoop -= std::min(count, awaitingLoop);
        settle();
    }
    void hold(bool value) {
        std::lock_guard lock(mutex);
        held = value;
        settle();
    }

private:
    void settle() {
        const bool pause = held || awaitingLoop > kMaximumFramesAwaitingLoop;
        if (pause == paused) return;
        paused = pause;
        auto c = connection.lock();
        if (!c) return;
        if (pause)
            c->pauseReading();
        else
            c->resumeReading();
    }
};

class NetHubConnection final : public LocalHubConnection {
public:
    NetHubConnection(loop::MainLoop& loop, std::shared_ptr<net::TlsConnection> connection)
        : connection_(std::move(connection)), sink_(std::make_shared<EventSink>()) {
        sink_->loop = &loop;
        parsing_->flow.connection = connection_;
        connection_->setSendBacklogLimit(kUnauthenticatedUnreadLimit);
    }

    ~NetHubConnection() override {
        sink_->detach();
        connection_->cancel();
    }

    std::uint64_t id() const override { return connection_->id(); }

    void start(EventHandler onEvent) override {
        {
            std::lock_guard lock(sink_->mutex);
            sink_->handler = std::move(onEvent);
        }
        // The handlers hold the sink and the parser state, never this object, so a
        // connection the hub dropped cannot call back into it.
        auto sink = sink_;
        auto parsing = parsing_;
        using Kind = HubConnectionEvent::Kind;
        net::ConnectionHandlers handlers;
        handlers.ready = [sink] { deliver(sink, {Kind::ready, {}, {}}); };
        handlers.waiting = [sink](const std::string& reason) { deliver(sink, {Kind::waiting, {}, reason}); };
        handlers.received = [sink, parsing](const std::uint8_t* data, std::size_t size) {
            parsing->receive(sink, parsing, data, size);
        };
        handlers.ended = [sink] { deliver(sink, {Kind::endOfStream, {}, {}}); };
        handlers.failed = [sink](const std::string& reason) { deliver(sink, {Kind::failed, {}, reason}); };
        handlers.cancelled = [sink] { deliver(sink, {Kind::cancelled, {}, {}}); };
        connection_->start(std::move(handlers));
    }

    void send(transport::Bytes frame) override { connection_->send(std::move(frame)); }
    void cancel() override { connection_->cancel(); }

    void promoteToAuthenticated() override {
        connection_->setSendBacklogLimit(kAuthenticatedUnreadLimit);
        connection_->admit();
        parsing_->promoted.store(true);
    }

    void holdReading(bool held) override { parsing_->flow.hold(held); }

private:
    // Touched on the network thread only, apart from the promotion flag and the flow count.
    struct Parsing {
        LocalFrameParser parser{FrameLimits::make(65536, kUnauthenticatedPayloadLimit, kUnauthenticatedRetainedLimit)};
        std::atomic<bool> promoted{false};
        FlowControl flow;
        bool raised = false;
        bool broken = false;

        void receive(const std::shared_ptr<EventSink>& sink, const std::shared_ptr<Parsing>& self,
                     const std::uint8_t* data, std::size_t size) {
            if (broken) return;
            if (!raised && promoted.load()) {
                parser.setLimits(FrameLimits::defaults());
                raised = true;
            }
            std::vector<transport::LocalFrame> frames;
            try {
                frames = parser.append(data, size);
            } catch (const std::exception&) {
                // Whatever the framing failure, nothing more is read from this peer.
                broken = true;
                deliver(sink, {HubConnectionEvent::Kind::invalidFrame, {}, {}});
                return;
            }
            if (frames.empty()) return;
            const bool hasHello = std::any_of(frames.begin(), frames.end(), [](const transport::LocalFrame& f) {
                return f.envelope.type == capture::LocalMessageType::hello;
            });
            // A hello that came in time is the loop's to judge, however long the loop takes.
            if (hasHello && !promoted.load())
                if (auto c = flow.connection.lock()) c->stopAdmissionDeadline();
            const std::size_t count = frames.size();
            flow.framesPosted(count);
            deliver(sink, {HubConnectionEvent::Kind::frames, std::move(frames), {}},
                    [self, count] { self->flow.framesHandled(count); });
        }
    };

    std::shared_ptr<net::TlsConnection> connection_;
    std::shared_ptr<EventSink> sink_;
    std::shared_ptr<Parsing> parsing_ = std::make_shared<Parsing>();
};

}  // namespace

std::shared_ptr<LocalHubConnection> makeNetHubConnection(loop::MainLoop& loop,
                                                         std::shared_ptr<net::TlsConnection> connection) {
    return std::make_shared<NetHubConnection>(loop, std::move(connection));
}

}  // namespace dz::localhub
