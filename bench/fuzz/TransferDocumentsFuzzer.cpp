// libFuzzer target: the transfer manifest and status decoders on arbitrary JSON text,
// with both date forms. A decoded manifest must validate, encode and decode back equal; a
// decoded status is checked against it (and against a fixed manifest) without crashing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizLocalTransport/TransferProgress.h"
#include "Platform/Json/Json.h"

using namespace dz;
using capture::TransferManifest;
using capture::TransferStatus;

namespace {

// Built once on first call: one file of 10 bytes in chunks of 4, so 3 chunk hashes (4 + 4 + 2
// bytes). A status decoded from any input is checked against it, even when the input is not a
// manifest.
const TransferManifest& fixedManifest() {
    static const TransferManifest manifest = [] {
        capture::TransferFile file;
        file.fileID = *crypto::Uuid::parse("00000000-0000-4000-8000-000000000001");
        file.role = capture::TransferFileRole::captureVideo;
        file.relativeName = "take.mov";
        file.byteLength = 10;
        file.sha256.assign(32, 1);
        file.chunkSize = 4;
        file.chunkHashes.assign(3, std::vector<std::uint8_t>(32, 2));
        TransferManifest m;
        m.transferID = domain::TransferID(*crypto::Uuid::parse("00000000-0000-4000-8000-000000000002"));
        m.files = {file};
        return m;
    }();
    return manifest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The same text is decoded once per date form, and everything below runs again for each form.
    for (json::DateForm form : {json::DateForm::secondsSince2001, json::DateForm::iso8601}) {
        const json::Options options{form};
        std::optional<TransferManifest> manifest;
        try {
            // Any std::exception from decoding leaves the manifest empty. Only the status half
            // then runs, with just the fixed manifest.
            manifest = json::decodeText<TransferManifest>(text, options);
        } catch (const std::exception&) {
        }
        if (manifest) {
            manifest->validate();  // decoding validated it: this must not throw
            (void)transport::totalByteLength(*manifest);
            // Only under secondsSince2001 must encoding and decoding again give an equal manifest.
            // Under iso8601 the manifest is only validated and measured.
            if (form == json::DateForm::secondsSince2001) {
                const auto again = json::decodeText<TransferManifest>(
                    json::encodeText(*manifest, json::Style::compactOrdered, options), options);
                // Aborting makes libFuzzer report this input as a crash.
                if (!(again == *manifest)) std::abort();
            }
        }
        try {
            const auto status = json::decodeText<TransferStatus>(text, options);
            // The second entry is null when this pass decoded no manifest, and the loop skips it.
            const TransferManifest* candidates[] = {&fixedManifest(), manifest ? &*manifest : nullptr};
            for (const TransferManifest* m : candidates) {
                if (!m) continue;
                try {
                    // Only validation errors are caught here. Any other exception reaches the
                    // outer catch and skips completedChunkCount for this form.
                    status.validate(*m);
                } catch (const capture::CaptureProtocolValidationError&) {
                }
            }
            (void)transport::completedChunkCount(status);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
