/*
 * Checks MonoPcmBuffer's factory and length rules, the fake device backend's default-device
 * bookkeeping, and that the system backend answers consistently whether or not a sound server
 * runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Platform/Audio/MonoPcmBuffer.h"
#include "Platform/Audio/OutputDevices.h"

using namespace dz::audio;

TEST(MonoPcmBuffer, IsMadeOnlyForAPlayableRateAndCapacity) {
    auto buffer = MonoPcmBuffer::make(48000, 4);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameCapacity(), 4u);
    EXPECT_EQ(buffer->frameLength(), 0u);
    // A new buffer has room for 4 frames but holds none, so its sample view stays empty until
    // setFrameLength.
    EXPECT_TRUE(buffer->samples().empty());
    buffer->channelData()[1] = 0.5f;
    buffer->setFrameLength(2);
    ASSERT_EQ(buffer->samples().size(), 2u);
    EXPECT_EQ(buffer->samples()[1], 0.5f);
    // A length past the capacity of 4 throws instead of growing the buffer.
    EXPECT_THROW(buffer->setFrameLength(5), std::out_of_range);

    for (double rate : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(MonoPcmBuffer::make(rate, 4)) << rate;
    EXPECT_FALSE(MonoPcmBuffer::make(48000, 0));
    EXPECT_TRUE(MonoPcmBuffer::make(48000.4, 1));
}

TEST(FakeOutputDeviceBackend, MovesTheDefaultUnlessItRefuses) {
    FakeOutputDeviceBackend backend;
    // Readings are empty until a snapshot is set.
    EXPECT_FALSE(backend.readDevices());
    backend.snapshot = OutputDeviceSnapshot{{{3, "a", "A", 2}, {7, "b", "B", 2}}, 3};
    EXPECT_TRUE(backend.setDefaultOutputDevice(7));
    EXPECT_EQ(backend.readDevices()->defaultDeviceID, 7u);
    backend.refusesDefaultChange = true;
    EXPECT_FALSE(backend.setDefaultOutputDevice(3));
    EXPECT_EQ(backend.readDevices()->defaultDeviceID, 7u);
    // Every request is logged in defaultChanges, the refused 3 as well as the accepted 7.
    EXPECT_EQ(backend.defaultChanges, (std::vector<std::uint32_t>{7, 3}));
}

TEST(SystemOutputDeviceBackend, AnswersWithOrWithoutASoundServer) {
    // Test machines usually run no sound server: the list then cannot be read, nothing
    // is started and setting a default fails quietly. With a server the list is real.
    OutputDeviceBackend& backend = OutputDeviceBackend::system();
    const auto snapshot = backend.readDevices();
    if (!snapshot) {
        EXPECT_FALSE(backend.setDefaultOutputDevice(0));
    } else {
        for (const OutputDeviceInfo& device : snapshot->devices) EXPECT_TRUE(device.uid.has_value());
    }
}
