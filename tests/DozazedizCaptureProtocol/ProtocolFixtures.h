/*
 * Builds valid capture-protocol values for the tests and provides helpers that catch an expected
 * error type. idealObservations feeds CaptureClockWitness::analyze inside manifest(), so the
 * manifest's clock model and time map come from the same analysis the code under test uses rather
 * than from hand-set fields. protocolError and witnessError run a callable and return the caught
 * error, so tests can compare it by value with EXPECT_EQ.
 */
#pragma once
// Small valid documents to start tests from; each test breaks the one field it is about.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemas.h"

namespace dz::capture::testing {

// The default fill is nonzero, and 32 such bytes form a digest of valid length.
inline Bytes bytesOf(std::size_t n, std::uint8_t fill = 0xAB) { return Bytes(n, fill); }

inline dz::domain::ProducerVersion producer() { return dz::domain::ProducerVersion::current("Tests", "1.0"); }

// Selects ISO 8601 date encoding; tests pass {} to get the default date form instead.
inline dz::json::Options iso() { return dz::json::Options{dz::json::DateForm::iso8601}; }

// Runs `f` and returns the CaptureProtocolValidationError it throws; fails the test when
// it throws nothing or something else.
template <class F>
CaptureProtocolValidationError protocolError(F&& f) {
    // The specific error type is caught before std::exception; if it derives from std::exception,
    // the reverse order would send it into the unexpected branch.
    try {
        f();
    } catch (const CaptureProtocolValidationError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return CaptureProtocolValidationError::invalidToken();
    }
    // Reached only when f returns normally; the failure is recorded, and a value is still returned
    // because the function must return one.
    ADD_FAILURE() << "no error thrown";
    return CaptureProtocolValidationError::invalidToken();
}

template <class F>
CaptureClockWitnessError witnessError(F&& f) {
    try {
        f();
    } catch (const CaptureClockWitnessError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return CaptureClockWitnessError::invalidFit();
    }
    ADD_FAILURE() << "no error thrown";
    return CaptureClockWitnessError::invalidFit();
}

using Error = CaptureProtocolValidationError;
using WError = CaptureClockWitnessError;

// Value over timescale: rt(41, 4) is 10.25 s, and the default timescale 1 makes rt(10) ten whole
// seconds.
inline dz::domain::RationalTime rt(std::int64_t v, std::int32_t ts = 1) { return dz::domain::RationalTime(v, ts); }

// Observations every 0.25 s of capture time whose guide frames advance exactly with it
// at `rate`, starting at `firstFrame`.
inline std::vector<CaptureClockObservation> idealObservations(std::size_t count, std::int64_t firstFrame = 0,
                                                              std::int64_t rate = 48000) {
    std::vector<CaptureClockObservation> out;
    for (std::size_t i = 0; i < count; ++i) {
        auto k = static_cast<std::int64_t>(i);
        CaptureClockObservation o;
        o.hostTime = rt(1000 * 4 + k, 4);  // host clock at 1000 s + k/4
        o.captureTime = rt(40 + k, 4);      // capture clock at 10 s + k/4
        o.captureClockTime = rt(40 + k, 4);
        // Integer arithmetic: at rate 48000, k = 3 gives firstFrame + 36000, exactly 0.75 s of
        // guide samples; rates not divisible by 4 truncate.
        o.guideSampleFrame = firstFrame + k * rate / 4;
        o.guideSampleRate = rate;
        out.push_back(o);
    }
    return out;
}

inline CaptureSettings settings() {
    return CaptureSettings{1080, 1920, 30000, 1001, "hevc", 48000, "aac", "portrait"};
}

inline CaptureRouteSnapshot route() {
    return CaptureRouteSnapshot::make("mic-uid", "MicrophoneBuiltIn", "speaker-uid", "Speaker", 48000, 5000, 1000,
                                      2000, 1, false, "nominal");
}

inline CaptureAudioSourceMetadata audioSource() {
    return CaptureAudioSourceMetadata{CaptureAudioInputMode::iphoneMicrophone,
                                      "mic-uid",
                                      std::string("iPhone Microphone"),
                                      "MicrophoneBuiltIn",
                                      48000,
                                      1,
                                      48000,
                                      1,
                                      true};
}

inline CaptureManifest manifest() {
    // Eight observations cover 1.75 s of capture time, advancing together on every clock.
    auto evidence = CaptureClockWitness::analyze(idealObservations(8), rt(10), dz::domain::CaptureID(),
                                                 dz::domain::ProjectID(), 0);
    CaptureManifest m;
    m.schemaVersion = 1;
    m.guideSHA256 = bytesOf(32);
    m.settings = settings();
    m.route = route();
    m.clockModel = evidence.clockModel;
    m.timeMap = evidence.timeMap;
    // Two events bracket the capture: began at 1 s with no text, stopped at 11 s with the text
    // "done".
    m.events = {CaptureEvent{CaptureEventKind::began, rt(1), std::nullopt},
                CaptureEvent{CaptureEventKind::stopped, rt(11), std::string("done")}};
    m.producer = producer();
    return m;
}

}  // namespace dz::capture::testing
