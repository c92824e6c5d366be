#pragma once
// The files every capture package shares, whoever reads it: the receiver that commits
// it, the phone's package store and the Mac's validation.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "Platform/Files/Files.h"
#include "Platform/Json/Json.h"

namespace dz::transport {

// "transfer-manifest.json": the package's transfer manifest.
inline constexpr const char* transferManifestFilename = "transfer-manifest.json";

// Documents inside packages carry ISO-8601 dates with whole seconds.
inline json::Options packageDates() { return json::Options{json::DateForm::iso8601}; }

// Reads and decodes a JSON document of a package (decoding validates where the type
// does). Throws the read or decoding error.
template <class T>
T readPackageDocument(const std::filesystem::path& url);

// A package member file: the package folder plus its storage name.
std::filesystem::path memberFileURL(const std::filesystem::path& packageFolder, const capture::TransferFile& file);

enum class MemberFileCheck { passed, missing, wrongSize, wrongDigest };

// Checks one member file at `url` against its manifest entry: that a file is there, that
// its size (read before any byte) is the declared length, and that its SHA-256, read in
// 1 MiB chunks, is the declared digest. Only a path that names nothing is missing: when
// the attributes cannot be read, the file system's error (std::filesystem::filesystem_error
// with its errno) is thrown, and so are the digest's errors, unchanged.
MemberFileCheck checkMemberFile(const std::filesystem::path& url, const capture::TransferFile& file);

// The checksum index of a capture package: member files' relative names to their SHA-256.
using ChecksumIndex = std::map<std::string, std::vector<std::uint8_t>>;

// Reads the index; nothing when it cannot be read or is not an object of base64 texts.
std::optional<ChecksumIndex> readChecksumIndex(const std::filesystem::path& url);

// The one rule of coverage on both sides of the link: the index holds exactly one entry
// for each member file of role captureVideo, captureAudio, captureManifest or
// clockAnchors, under its relative name and with its digest, and nothing else.
bool checksumIndexCoversPackage(const ChecksumIndex& index, const capture::TransferManifest& manifest);

template <class T>
T readPackageDocument(const std::filesystem::path& url) {
    return json::decodeText<T>(files::readFile(url), packageDates());
}

}  // namespace dz::transport
