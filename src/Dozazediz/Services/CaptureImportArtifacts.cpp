/*
 * Keeps an import's per-capture documents on disk and moves refused packages aside. The import
 * record, named by capture ID, is the anchor. persistImportArtifacts and heldImportDocuments first
 * compare any saved record with sameImport. takeWasRemoved and markTakeRemoved read and rewrite
 * its removedAt, and every write goes through atomicWrite. quarantine moves a direct entry of the
 * capture folder under a random name and writes a report beside it, and quarantineReason later
 * scans those reports for the package's old relative path.
 */
#include "Dozazediz/Services/CaptureImportArtifacts.h"

#include <system_error>

#include "Dozazediz/Services/CapturedAssetImportError.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Files/Files.h"

namespace dz::services::captureimport {

namespace fs = std::filesystem;

namespace {

// Beside every quarantined package. The import reads it back only to say why a package
// it is asked for again is no longer where it was.
struct QuarantineReport {
    // Written in the date form documentDates selects. quarantineReason reads it back as text and
    // picks the latest report by comparing that text.
    Date rejectedAt;
    std::string reason;
    // The random file name given to the package in the quarantine folder; the report's own name is
    // this plus ".json".
    std::string quarantinedPackage;
    // Where the package was, relative to the project package ("Assets/Capture/<name>").
    std::string packageRelativePath;

    // quarantineReason reads back the keys "packageRelativePath", "rejectedAt" and "reason"
    // written here, so renaming one breaks that lookup.
    json::Value toJson(const json::Options& o) const {
        json::ObjectWriter w(o);
        w.set("rejectedAt", rejectedAt);
        w.set("reason", reason);
        w.set("quarantinedPackage", quarantinedPackage);
        w.set("packageRelativePath", packageRelativePath);
        return w.take();
    }
};

// Where a package of the capture folder lies relative to the project package.
std::string capturePackageRelativePath(const fs::path& package, const localhub::LocalProjectPackageLayout& layout) {
    // Only the package's file name is used. For example, a root of P, captureAssets of
    // P/Assets/Capture and a package of X/Take.vycapture give "Assets/Capture/Take.vycapture" with
    // forward slashes. It gives this even for a package outside the capture folder, so callers
    // check isDirectEntry first.
    return (layout.captureAssets.lexically_relative(layout.root) / package.filename()).generic_string();
}

// The fields a record is identified by; the rest (dates, paths, producer) may change
// from one import of the capture to the next.
bool sameImport(const CaptureImportRecord& saved, const CaptureImportRecord& record) {
    // Dates, paths and producer are left out, so re-importing the same capture with new timestamps
    // passes. The asset digest is included, so the same capture with different movie bytes
    // conflicts.
    return saved.captureID == record.captureID && saved.projectID == record.projectID &&
           saved.transferID == record.transferID && saved.asset.id == record.asset.id &&
           saved.asset.sha256 == record.asset.sha256;
}

}  // namespace

std::string captureManifestRelativePath(const domain::CaptureID& captureID) {
    return "Manifests/captures/" + captureID.rawValue().string() + "-capture.json";
}

std::string diagnosticsRelativePath(const domain::CaptureID& captureID) {
    return "Diagnostics/" + captureID.rawValue().string() + "-import.json";
}

fs::path importRecordURL(const localhub::LocalProjectPackageLayout& layout, const domain::CaptureID& captureID) {
    return layout.captureManifests / (captureID.rawValue().string() + "-import.json");
}

// The target's folder may not exist yet, so it is created first; create_directories throws if that
// fails.
void atomicWrite(std::string_view bytes, const fs::path& target) {
    fs::create_directories(target.parent_path());
    files::writeFileAtomically(target, bytes);
}

void persistImportArtifacts(const localhub::ValidatedCapturePackage& package, const CaptureImportRecord& record,
                            const CaptureImportDiagnostics& diagnostics,
                            const localhub::LocalProjectPackageLayout& layout) {
    // The check comes before any write, so a conflict changes nothing on disk.
    const fs::path recordURL = importRecordURL(layout, record.captureID);
    if (existsWithoutFollowing(recordURL)) {
        // Read or decode errors are not caught here, so a saved record that cannot be read stops
        // the import before anything is written.
        const auto saved = json::decodeText<CaptureImportRecord>(files::readFile(recordURL), documentDates());
        if (!sameImport(saved, record))
            throw CapturedAssetImportError(CapturedAssetImportError::Kind::conflictingImportRecord);
    }
    atomicWrite(encodeDocument(package.capture), layout.root / record.captureManifestRelativePath);
    atomicWrite(encodeDocument(diagnostics), layout.root / record.diagnosticsRelativePath);
    // The record goes last, so a failure on the first two writes leaves any earlier record
    // untouched.
    atomicWrite(encodeDocument(record), recordURL);
}

std::optional<std::pair<CaptureImportRecord, CaptureImportDiagnostics>> heldImportDocuments(
    const localhub::LocalProjectPackageLayout& layout, const CaptureImportRecord& record) {
    const fs::path recordURL = importRecordURL(layout, record.captureID);
    if (!existsWithoutFollowing(recordURL)) return std::nullopt;
    // Unlike the diagnostics below, a saved record that cannot be read throws instead of giving
    // nothing.
    auto saved = json::decodeText<CaptureImportRecord>(files::readFile(recordURL), documentDates());
    if (!sameImport(saved, record))
        throw CapturedAssetImportError(CapturedAssetImportError::Kind::conflictingImportRecord);
    // The diagnostics are read from the path the saved record names, not the new record's. Any
    // failure gives nothing, so the caller writes all three documents anew.
    try {
        auto diagnostics = json::decodeText<CaptureImportDiagnostics>(
            files::readFile(layout.root / saved.diagnosticsRelativePath), documentDates());
        return std::pair{std::move(saved), std::move(diagnostics)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// Swallows read and decode errors. A dangling link counts as present, then fails to read, and so
// gives nothing.
std::optional<CaptureImportRecord> readableRecord(const fs::path& recordURL) {
    if (!existsWithoutFollowing(recordURL)) return std::nullopt;
    try {
        return json::decodeText<CaptureImportRecord>(files::readFile(recordURL), documentDates());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

bool takeWasRemoved(const localhub::LocalProjectPackageLayout& layout, const domain::CaptureID& captureID) {
    const auto record = readableRecord(importRecordURL(layout, captureID));
    // True only when a readable record exists and its removedAt is set.
    return record && record->removedAt;
}

bool markTakeRemoved(const localhub::LocalProjectPackageLayout& layout, const domain::CaptureID& captureID,
                     const Date& removedAt) {
    const fs::path recordURL = importRecordURL(layout, captureID);
    // The whole record is decoded and written back with only removedAt changed. A take already
    // marked gets the new date.
    auto record = readableRecord(recordURL);
    if (!record) return false;
    record->removedAt = removedAt;
    atomicWrite(encodeDocument(*record), recordURL);
    return true;
}

void quarantine(const fs::path& packageURL, const localhub::LocalProjectPackageLayout& layout,
                const std::string& reason) {
    const fs::path package = localhub::standardizedPath(packageURL);
    // A path that names nothing returns quietly, so a second call after a move does nothing.
    if (!isDirectEntry(package, layout.captureAssets) || !existsWithoutFollowing(package)) return;

    // A fresh UUID for each refusal keeps repeated refusals of the same place from colliding, and
    // the move fails rather than overwrite.
    const std::string name = "rejected-" + crypto::Uuid::random().string() + ".vycapture";
    const fs::path target = layout.quarantine / name;
    files::moveItem(package, target, files::IfExists::fail);

    // The old place is computed after the move; this works because capturePackageRelativePath uses
    // only the file name.
    const QuarantineReport report{Date::now(), reason, name, capturePackageRelativePath(package, layout)};
    atomicWrite(json::write(report.toJson(documentDates()), json::Style::prettySorted),
                layout.quarantine / (name + ".json"));
}

std::optional<std::string> quarantineReason(const fs::path& packageURL,
                                            const localhub::LocalProjectPackageLayout& layout) {
    const fs::path package = localhub::standardizedPath(packageURL);
    // A package still present was not refused, so no old report speaks for it.
    if (!isDirectEntry(package, layout.captureAssets) || existsWithoutFollowing(package)) return std::nullopt;
    const std::string wanted = capturePackageRelativePath(package, layout);

    std::error_code ec;
    // A quarantine folder that cannot be listed, or does not exist, means no reason rather than an
    // error.
    fs::directory_iterator reports(layout.quarantine, ec);
    if (ec) return std::nullopt;
    // The latest refusal speaks: the same place may have been refused more than once.
    std::optional<std::pair<std::string, std::string>> latest;  // rejectedAt, reason
    for (const auto& entry : reports) {
        const fs::path& path = entry.path();
        // Only names like "rejected-<UUID>.vycapture.json" are read. An entry whose type cannot be
        // read counts as not a regular file.
        if (!path.filename().string().ends_with(".vycapture.json") || !entry.is_regular_file(ec)) continue;
        try {
            const json::Value report = json::parse(files::readFile(path));
            if (!report.contains("packageRelativePath") || report.at("packageRelativePath") != wanted) continue;
            // A field of the wrong type throws, and the catch below skips that report.
            std::string rejectedAt = report.at("rejectedAt").get<std::string>();
            std::string reason = report.at("reason").get<std::string>();
            // With a strict comparison, a tie keeps the report met first; directory order is
            // unspecified.
            if (!latest || latest->first < rejectedAt) latest.emplace(std::move(rejectedAt), std::move(reason));
        } catch (const std::exception&) {
            // Not a report this import wrote; it names nothing.
        }
    }
    if (!latest) return std::nullopt;
    return std::move(latest->second);
}

bool existsWithoutFollowing(const fs::path& path) {
    std::error_code ec;
    // An error reading the status gives an unknown status, which counts as nothing being there.
    return fs::exists(fs::symlink_status(path, ec));
}

fs::path canonicalPath(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    // weakly_canonical resolves the part that exists. If it fails, the path is only standardized,
    // not resolved.
    return ec ? localhub::standardizedPath(path) : localhub::standardizedPath(resolved);
}

bool isDirectEntry(const fs::path& item, const fs::path& folder) {
    const fs::path standardized = localhub::standardizedPath(item);
    const fs::path name = standardized.filename();
    // A path whose last part is empty, "." or "..", or that has no parent, names no entry.
    if (name.empty() || name == "." || name == ".." || !standardized.has_parent_path()) return false;
    // Only the parent folders are resolved and compared, so the item itself may be a link.
    return canonicalPath(standardized.parent_path()) == canonicalPath(folder);
}

}  // namespace dz::services::captureimport
