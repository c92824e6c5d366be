/*
 * Opens a libpulse context on its own threaded main loop and blocks until the server accepts it,
 * the connection fails or a timer fires. The state callback and the timer both wake the waiting
 * thread through the main loop's signal. wait() then serves each later operation the same way,
 * under the lock its caller holds.
 */
#include "Platform/Audio/PulseConnection.h"

namespace dz::audio {

namespace {

// Shared by the opening thread and the timer callback, which run in turn under the main loop's
// lock.
struct ConnectWait {
    pa_threaded_mainloop* mainloop = nullptr;
    bool timedOut = false;
};

void wakeOnStateChange(pa_context*, void* mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

void wakeOnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* wait = static_cast<ConnectWait*>(userdata);
    wait->timedOut = true;
    pa_threaded_mainloop_signal(wait->mainloop, 0);
}

}  // namespace

std::unique_ptr<PulseConnection> PulseConnection::open(const char* clientName, std::chrono::milliseconds timeout) {
    // Each early return below destroys the partial connection; started_ still false tells the
    // destructor not to lock or stop a loop that never ran.
    std::unique_ptr<PulseConnection> connection(new PulseConnection());
    connection->mainloop_ = pa_threaded_mainloop_new();
    if (connection->mainloop_ == nullptr) return nullptr;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection->mainloop_);
    connection->context_ = pa_context_new(api, clientName);
    if (connection->context_ == nullptr) return nullptr;
    pa_context_set_state_callback(connection->context_, wakeOnStateChange, connection->mainloop_);
    // No autospawn: listing devices must never start a sound server behind the user's back.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    if (pa_threaded_mainloop_start(connection->mainloop_) < 0) return nullptr;
    connection->started_ = true;

    // Declared after connection, so on a failed return the lock is released before the
    // connection's destructor takes it again.
    Lock lock(*connection);
    ConnectWait wait{connection->mainloop_, false};
    struct timeval deadline {};
    // Example: the default 2000 ms becomes a deadline 2,000,000 microseconds after now.
    pa_timeval_add(pa_gettimeofday(&deadline), static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &deadline, wakeOnTimeout, &wait);
    bool ready = false;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(connection->context_);
        if (state == PA_CONTEXT_READY) {
            ready = true;
            break;
        }
        // pa_threaded_mainloop_wait releases the lock while asleep, letting the loop thread
        // deliver the state change or the timeout.
        if (!PA_CONTEXT_IS_GOOD(state) || wait.timedOut) break;
        pa_threaded_mainloop_wait(connection->mainloop_);
    }
    if (timer != nullptr) api->time_free(timer);
    if (!ready) return nullptr;
    return connection;
}

PulseConnection::~PulseConnection() {
    if (context_ != nullptr) {
        // Callbacks are detached and the context is disconnected under the lock while the loop
        // still runs; only then is the loop stopped and freed.
        if (started_) pa_threaded_mainloop_lock(mainloop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        if (started_) pa_threaded_mainloop_unlock(mainloop_);
    }
    if (mainloop_ != nullptr) {
        if (started_) pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
    }
}

bool PulseConnection::wait(pa_operation* operation) {
    if (operation == nullptr) return false;
    bool finished = true;
    // Cancelling on a broken context ends the wait rather than sleeping for an answer that will
    // not come; an operation that ended cancelled also counts as unfinished.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            pa_operation_cancel(operation);
            finished = false;
            break;
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (pa_operation_get_state(operation) == PA_OPERATION_CANCELLED) finished = false;
    pa_operation_unref(operation);
    return finished;
}

}  // namespace dz::audio
