/*
 * Implements the check that a digest has the 32-byte length of SHA-256.
 */
#include "DozazedizCaptureProtocol/ProtocolSchemasSupport.h"

namespace dz::capture::detail {

void validateSHA256(const Bytes& bytes, std::string_view field) {
    if (bytes.size() != 32) throw CaptureProtocolValidationError::invalidHash(std::string(field));
}

}  // namespace dz::capture::detail
