#pragma once
// A connection to the sound server through libpulse: a threaded main loop and a context
// that is connected without ever starting a server. Internal to the audio stand-in: no
// header outside src/Platform/Audio includes this one.
//
// Threads: libpulse runs its callbacks on the connection's own thread. Callers take the
// Lock around every pa_* call on the context and wait() for operations under it; the
// callbacks must call signal() once they have stored their answer.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>

namespace dz::audio {

class PulseConnection {
public:
    // None when no sound server answers within `timeout` (or none runs at all); nothing
    // is printed and nothing is started.
    static std::unique_ptr<PulseConnection> open(const char* clientName,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(2));
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Lock {
    public:
        explicit Lock(PulseConnection& connection) : mainloop_(connection.mainloop_) {
            pa_threaded_mainloop_lock(mainloop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mainloop_;
    };

    pa_context* context() const { return context_; }

    // With the Lock held: waits until `operation` has finished and releases it. False
    // when there was no operation or the connection broke before it finished.
    bool wait(pa_operation* operation);

    // From a libpulse callback: wakes the waiting caller.
    void signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

private:
    PulseConnection() = default;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool started_ = false;
};

}  // namespace dz::audio
