#pragma once
// The files an import writes into the project package (the capture manifest copy, the
// diagnostics and the import record) and the quarantine of a rejected package. All of it
// blocks on the file system: the import runs it on a background executor.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Dozazediz/Services/CaptureImportRecords.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "Platform/Json/Json.h"

namespace dz::services::captureimport {

// Every document of an import: pretty-printed, sorted keys, ISO-8601 dates, base64 bytes.
inline json::Options documentDates() { return json::Options{json::DateForm::iso8601}; }
template <class T>
std::string encodeDocument(const T& document) {
    return json::encodeText(document, json::Style::prettySorted, documentDates());
}

// "Manifests/captures/<capture id>-capture.json", "Diagnostics/<capture id>-import.json"
// and the record's own file "Manifests/captures/<capture id>-import.json".
std::string captureManifestRelativePath(const domain::CaptureID& captureID);
std::string diagnosticsRelativePath(const domain::CaptureID& captureID);
std::filesystem::path importRecordURL(const localhub::LocalProjectPackageLayout& layout,
                                      const domain::CaptureID& captureID);

// Creates the target's folder, then replaces the target atomically: a reader sees the old
// file or the whole new one, and no temporary file is left behind on failure. Throws the
// file system's errors.
void atomicWrite(std::string_view bytes, const std::filesystem::path& target);

// Refuses with CapturedAssetImportError::conflictingImportRecord, writing nothing, when a
// record saved for the same capture names another project, transfer, asset or asset
// digest; a saved record that cannot be read or decoded fails with that error. Then writes
// the capture manifest copy, the diagnostics and the record, in that order; a failure
// stops there and leaves the documents already written.
void persistImportArtifacts(const localhub::ValidatedCapturePackage& package, const CaptureImportRecord& record,
                            const CaptureImportDiagnostics& diagnostics,
                            const localhub::LocalProjectPackageLayout& layout);

// The record and diagnostics that the import of a take the project holds wrote, to be
// given back as they are: a take keeps the account of its own import, whatever guide the
// project has now. Nothing when there is no record, or no diagnostics that can be read
// (they are then written anew). Throws CapturedAssetImportError::conflictingImportRecord
// when the saved record names another project, transfer, asset or asset digest than
// `record`, and the reading and decoding errors of a saved record that cannot be read.
std::optional<std::pair<CaptureImportRecord, CaptureImportDiagnostics>> heldImportDocuments(
    const localhub::LocalProjectPackageLayout& layout, const CaptureImportRecord& record);

// Whether the user removed the take the capture became, as its saved record says. A
// record that is not there or cannot be read says nothing.
bool takeWasRemoved(const localhub::LocalProjectPackageLayout& layout, const domain::CaptureID& captureID);

// Notes in the capture's saved record that the user removed its take, so that no recovery
// or resend adds it again; the package and the other documents stay as they are. False,
// writing nothing, when the capture has no record that can be read (the take did not come
// from the phone). Throws the file system's errors of the write.
bool markTakeRemoved(const localhub::LocalProjectPackageLayout& layout, const domain::CaptureID& captureID,
                     const Date& removedAt);

// Moves a package that sits directly in the capture folder into the quarantine folder as
// "rejected-<UUID>.vycapture", with a JSON report of `reason` and of the package's old
// place beside it under the same name and ".json". Any other package (elsewhere, or gone) is left alone. Throws the file
// system's and the writer's errors; the package stays moved when only the report fails.
void quarantine(const std::filesystem::path& packageURL, const localhub::LocalProjectPackageLayout& layout,
                const std::string& reason);

// Why a package of the capture folder that is no longer there was refused: the reason of
// the latest quarantine report that names its place. Nothing for a package that is there,
// one outside the capture folder, or one no report names.
std::optional<std::string> quarantineReason(const std::filesystem::path& packageURL,
                                            const localhub::LocalProjectPackageLayout& layout);

// Whether `item` is an entry of `folder` itself, comparing the folders with links and
// "." / ".." resolved; the item itself is not resolved, so a link in the folder counts.
bool isDirectEntry(const std::filesystem::path& item, const std::filesystem::path& folder);
// The path with links and "." / ".." resolved as far as it exists.
std::filesystem::path canonicalPath(const std::filesystem::path& path);
// Whether anything, a dangling link included, is at the path.
bool existsWithoutFollowing(const std::filesystem::path& path);

}  // namespace dz::services::captureimport
