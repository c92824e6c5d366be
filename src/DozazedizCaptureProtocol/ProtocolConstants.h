#pragma once
// The fixed numbers of the phone link and the one error that every validation of the
// protocol's documents throws. Both sides of the link build against the same values,
// so none of them is a setting.

#include <cstdint>
#include <exception>
#include <string>

namespace dz::capture {

namespace CaptureProtocolConstants {
inline constexpr std::uint16_t protocolVersion = 1;
inline constexpr std::int64_t maximumEnvelopeLength = 65536;            // 64 KiB
inline constexpr std::int64_t defaultChunkPayload = 4194304;            // 4 MiB
inline constexpr std::int64_t maximumNegotiatedChunkPayload = 8388608;  // 8 MiB
inline constexpr std::int64_t maximumInFlightChunks = 4;
inline constexpr std::int64_t maximumRetainedReceiveBytes = 16777216;   // 16 MiB
inline constexpr double pairingLifetime = 600;                          // seconds
}  // namespace CaptureProtocolConstants

class CaptureProtocolValidationError : public std::exception {
public:
    enum class Case {
        unsupportedProtocolVersion,
        emptyRequiredField,
        invalidHash,
        invalidTransfer,
        invalidCapture,
        invalidToken,
        pairingExpired,
        invalidPayloadLength,
        payloadTooLarge,
        unsafeRelativePath,
    };

    static CaptureProtocolValidationError unsupportedProtocolVersion(std::uint16_t version);
    static CaptureProtocolValidationError emptyRequiredField(std::string field);
    static CaptureProtocolValidationError invalidHash(std::string field);
    static CaptureProtocolValidationError invalidTransfer(std::string description);
    static CaptureProtocolValidationError invalidCapture(std::string description);
    static CaptureProtocolValidationError invalidToken();
    static CaptureProtocolValidationError pairingExpired();
    static CaptureProtocolValidationError invalidPayloadLength();
    static CaptureProtocolValidationError payloadTooLarge();
    static CaptureProtocolValidationError unsafeRelativePath();

    Case errorCase() const { return case_; }
    // The version of unsupportedProtocolVersion; 0 for every other case.
    std::uint16_t version() const { return version_; }
    // The field name or fault description of cases 1 to 4; empty for the others.
    const std::string& text() const { return text_; }

    // The one user-facing message of the case.
    const std::string& errorDescription() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const CaptureProtocolValidationError& a, const CaptureProtocolValidationError& b) {
        return a.case_ == b.case_ && a.version_ == b.version_ && a.text_ == b.text_;
    }

private:
    CaptureProtocolValidationError(Case c, std::uint16_t version, std::string text);

    Case case_;
    std::uint16_t version_ = 0;
    std::string text_;
    std::string message_;
};

}  // namespace dz::capture
