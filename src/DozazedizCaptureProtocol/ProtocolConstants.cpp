/*
 * Holds the message text of each protocol validation error and the factories that build the
 * errors. Each factory fills only the version or the text its case uses, and the constructor
 * writes the user-facing message once from them, so what() returns a string owned by the error for
 * its whole life.
 */
#include "DozazedizCaptureProtocol/ProtocolConstants.h"

#include <charconv>
#include <utility>

namespace dz::capture {

namespace {
std::string messageFor(CaptureProtocolValidationError::Case c, std::uint16_t version, const std::string& text) {
    using Case = CaptureProtocolValidationError::Case;
    switch (c) {
        case Case::unsupportedProtocolVersion: {
            // A uint16 has at most five decimal digits, so eight bytes always hold it and to_chars
            // cannot run out of room.
            char digits[8];
            auto end = std::to_chars(digits, digits + sizeof digits, version).ptr;
            return "Unsupported Dozazediz protocol version " + std::string(digits, end) + ".";
        }
        case Case::emptyRequiredField: return "Required field " + text + " is empty.";
        case Case::invalidHash: return "Field " + text + " must contain a SHA-256 digest.";
        case Case::invalidTransfer: return "Invalid transfer: " + text;
        case Case::invalidCapture: return "Invalid capture: " + text;
        case Case::invalidToken: return "The pairing token must contain 32 bytes.";
        case Case::pairingExpired:
            return "This pairing code has expired. Open Record with iPhone in Zavazu to generate a fresh code, then "
                   "scan it again.";
        case Case::invalidPayloadLength: return "The envelope payload length does not match the frame payload.";
        case Case::payloadTooLarge: return "The frame payload exceeds the negotiated limit.";
        case Case::unsafeRelativePath: return "A transfer file path is not safe for a project package.";
    }
    // Reached only for a Case value outside the listed enumerators.
    return {};
}
}  // namespace

// The message is built from the members, not the parameter: text has been moved into text_ by
// then, and text_ is declared and so initialized before message_.
CaptureProtocolValidationError::CaptureProtocolValidationError(Case c, std::uint16_t version, std::string text)
    : case_(c), version_(version), text_(std::move(text)), message_(messageFor(c, version_, text_)) {}

// Only this case carries a version; every other factory passes 0, which equality compares too.
CaptureProtocolValidationError CaptureProtocolValidationError::unsupportedProtocolVersion(std::uint16_t version) {
    return {Case::unsupportedProtocolVersion, version, {}};
}
CaptureProtocolValidationError CaptureProtocolValidationError::emptyRequiredField(std::string field) {
    return {Case::emptyRequiredField, 0, std::move(field)};
}
CaptureProtocolValidationError CaptureProtocolValidationError::invalidHash(std::string field) {
    return {Case::invalidHash, 0, std::move(field)};
}
CaptureProtocolValidationError CaptureProtocolValidationError::invalidTransfer(std::string description) {
    return {Case::invalidTransfer, 0, std::move(description)};
}
// Equality includes the text, so two invalidCapture errors with different descriptions are
// unequal.
CaptureProtocolValidationError CaptureProtocolValidationError::invalidCapture(std::string description) {
    return {Case::invalidCapture, 0, std::move(description)};
}
CaptureProtocolValidationError CaptureProtocolValidationError::invalidToken() { return {Case::invalidToken, 0, {}}; }
CaptureProtocolValidationError CaptureProtocolValidationError::pairingExpired() {
    return {Case::pairingExpired, 0, {}};
}
CaptureProtocolValidationError CaptureProtocolValidationError::invalidPayloadLength() {
    return {Case::invalidPayloadLength, 0, {}};
}
CaptureProtocolValidationError CaptureProtocolValidationError::payloadTooLarge() {
    return {Case::payloadTooLarge, 0, {}};
}
CaptureProtocolValidationError CaptureProtocolValidationError::unsafeRelativePath() {
    return {Case::unsafeRelativePath, 0, {}};
}

}  // namespace dz::capture
