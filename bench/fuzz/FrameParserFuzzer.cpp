// libFuzzer target: a byte stream fed to one frame parser in blocks whose sizes the input
// chooses. A parser error ends the stream, as it ends the hub's connection. Every frame
// that comes out must encode back to bytes that parse to the same frame, and the parser
// must never hold more than its retained limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "DozazedizLocalTransport/LocalFrame.h"

using namespace dz::transport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // Small limits reach every limit check with short inputs.
    const FrameLimits limits = (data[0] & 1) ? FrameLimits::defaults() : FrameLimits::make(512, 256, 1024);
    const std::size_t step = 1 + (data[0] >> 1);
    LocalFrameParser parser(limits);
    for (std::size_t at = 1; at < size; at += step) {
        const std::size_t n = std::min(step, size - at);
        try {
            for (const LocalFrame& frame : parser.append(data + at, n)) {
                LocalFrameParser again(limits);
                const auto frames = again.append(LocalFrameEncoder::encode(frame, limits));
                if (frames.size() != 1 || !(frames[0] == frame)) std::abort();
            }
        } catch (const LocalFrameError&) {
            return 0;
        }
        if (parser.retainedByteCount() > static_cast<std::uint64_t>(limits.maximumRetainedReceiveBytes)) std::abort();
    }
    return 0;
}
