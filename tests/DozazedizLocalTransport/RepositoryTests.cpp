/*
 * Tests CapturePackageRepository, which works on committed capture packages in a store folder.
 * loadVerifiedPackage checks every member against the transfer manifest. scanPending lists the
 * project's unacknowledged packages, rejects malformed folders and finishes staging folders.
 * markCommitAcknowledged writes a receipt and then prunes acknowledged packages, keeping the
 * newest three. Store writes each package from generated sources into the root, named by capture
 * ID by default. writeReceipt drops a receipt without pruning, so prune order can be set up
 * directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "DozazedizLocalTransport/CapturePackageRepository.h"
#include "DozazedizLocalTransport/PackageFiles.h"
#include "fixtures/CapturePackageFixtures.h"
#include "fixtures/ThrownError.h"
#include "fixtures/TemporaryFolder.h"

using namespace dz::transport;
using dz::capture::TransferFileRole;
using dz::testing::CapturePackage;
using dz::testing::CaptureTake;
using dz::testing::TemporaryFolder;
using RE = CapturePackageRepositoryError;
namespace fs = std::filesystem;

namespace {

// Each Store owns its own temporary folder, so every case starts from an empty root.
struct Store {
    TemporaryFolder folder;
    fs::path root = folder / "Captures";
    fs::path sources = folder / "Sources";
    dz::domain::ProjectID project;

    // A verified package of the project in the store root, named by its capture.
    CapturePackage add(CaptureTake take = {}, std::optional<std::string> name = std::nullopt) {
        // Overrides the take's project with the store's. The folder name defaults to the capture
        // ID, and sources go into a same-named folder under Sources.
        take.projectID = project;
        const fs::path where = root / name.value_or(take.captureID.rawValue().string());
        CapturePackage package = take.writeSources(sources / where.filename());
        CaptureTake::writeCommitted(where, package);
        return package;
    }
    // Assumes the package was added under its capture ID name.
    fs::path folderOf(const CapturePackage& p) const { return root / p.transfer.captureID->rawValue().string(); }
    // Returns an empty path when the package has no member with that role.
    fs::path member(const CapturePackage& p, TransferFileRole role) const {
        for (const auto& f : p.transfer.files)
            if (f.role == role) return memberFileURL(folderOf(p), f);
        return {};
    }
};

// A receipt written straight into the folder, without the prune that marking runs.
void writeReceipt(const fs::path& folder, const dz::domain::TransferID& transferID, dz::Date acknowledgedAt) {
    const CapturePackageCommitReceipt receipt{transferID, acknowledgedAt};
    // Written atomically under the repository's receipt file name, encoded pretty and sorted with
    // package date encoding.
    dz::files::writeFileAtomically(folder / CapturePackageRepository::commitReceiptFilename,
                                   dz::json::encodeText(receipt, dz::json::Style::prettySorted, packageDates()));
}

}  // namespace

TEST(CapturePackageRepository, VerifiesAWholePackage) {
    Store s;
    const auto package = s.add();
    // packageURL is handed back as the folder that was passed in.
    const auto stored = CapturePackageRepository::loadVerifiedPackage(s.folderOf(package));
    EXPECT_EQ(stored.packageURL, s.folderOf(package));
    EXPECT_EQ(stored.captureManifest.captureID, *package.transfer.captureID);
    EXPECT_EQ(stored.transferManifest.files.size(), package.transfer.files.size());
}

TEST(CapturePackageRepository, ReportsTheFirstBrokenPart) {
    struct Case {
        const char* what;
        std::function<void(Store&, const CapturePackage&)> breakIt;
        RE error;
    };
    // Each case breaks one freshly added package, and the expected error names the broken member's
    // role.
    const std::vector<Case> cases = {
        {"a member one byte short",
         [](Store& s, const CapturePackage& p) {
             fs::resize_file(s.member(p, TransferFileRole::clockAnchors),
                             fs::file_size(s.member(p, TransferFileRole::clockAnchors)) - 1);
         },
         RE::sizeMismatch(TransferFileRole::clockAnchors)},
        {"a member with one changed byte",
         [](Store& s, const CapturePackage& p) {
             auto bytes = dz::files::readFileBytes(s.member(p, TransferFileRole::captureVideo));
             // The length stays the same and one bit flips at offset 10, so only the hash check
             // can catch it.
             bytes[10] ^= 1;
             dz::files::writeFileAtomically(s.member(p, TransferFileRole::captureVideo), bytes);
         },
         RE::checksumMismatch(TransferFileRole::captureVideo)},
        {"no checksum index in the manifest",
         [](Store& s, const CapturePackage& p) {
             auto m = p.transfer;
             // Drops manifest entry 3, which the expected error shows is the checksum index here.
             m.files.erase(m.files.begin() + 3);
             fs::remove_all(s.member(p, TransferFileRole::captureVideo));  // never opened
             CaptureTake::writeTransferManifest(s.folderOf(p), m);
         },
         RE::missingFile(TransferFileRole::checksums)},
        {"no capture ID",
         [](Store& s, const CapturePackage& p) {
             auto m = p.transfer;
             // A manifest without a capture ID fails the identity check.
             m.captureID.reset();
             CaptureTake::writeTransferManifest(s.folderOf(p), m);
         },
         RE::of(RE::Kind::captureIdentityMismatch)},
    };
    for (const auto& c : cases) {
        Store s;
        const auto package = s.add();
        c.breakIt(s, package);
        EXPECT_EQ(dz::testing::thrownError<RE>([&] { CapturePackageRepository::loadVerifiedPackage(s.folderOf(package)); }), c.error)
            << c.what;
    }
}

TEST(CapturePackageRepository, AMemberThatCannotBeLookedAtIsTheFileSystemsError) {
    struct Case {
        const char* what;
        int error;
        bool bindsRoot;  // whether root meets the error too
        std::function<void(Store&, const CapturePackage&)> breakIt;
    };
    // Filesystem failures while inspecting members surface as std::filesystem::filesystem_error
    // carrying the OS error code, not as repository errors.
    const std::vector<Case> cases = {
        {"a member that is a link to itself", ELOOP, true,
         [](Store& s, const CapturePackage& p) {
             const fs::path video = s.member(p, TransferFileRole::captureVideo);
             fs::remove(video);
             // A relative link to its own name loops, so following it fails with ELOOP.
             fs::create_symlink(video.filename(), video);
         }},
        {"a package folder that cannot be searched", EACCES, false,
         [](Store& s, const CapturePackage& p) {
             // Without the execute bit, no entry inside the folder can be looked up, which gives
             // EACCES.
             fs::permissions(s.folderOf(p), fs::perms::owner_read | fs::perms::owner_write);
         }},
    };
    for (const auto& c : cases) {
        // Permission-based cases are skipped when running as root.
        if (!c.bindsRoot && ::geteuid() == 0) continue;  // permissions do not bind root
        Store s;
        const auto package = s.add();
        c.breakIt(s, package);
        try {
            CapturePackageRepository::loadVerifiedPackage(s.folderOf(package), package.transfer);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code().value(), c.error) << c.what;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.what << ": " << error.what();
        }
        // Restores full permissions so the temporary folder can be cleaned up.
        fs::permissions(s.folderOf(package), fs::perms::owner_all);
    }
}

TEST(CapturePackageRepository, AppliesTheMacsChecksumIndexRule) {
    {
        Store s;  // capture audio must be covered
        CaptureTake take;
        take.audio = dz::testing::patternBytes(500, 9);
        const auto package = s.add(take);
        // With the index covering the audio, loading succeeds.
        EXPECT_NO_THROW(CapturePackageRepository::loadVerifiedPackage(s.folderOf(package)));
    }
    {
        Store s;
        CaptureTake take;
        take.audio = dz::testing::patternBytes(500, 9);
        // The same audio left out of the checksum index is rejected as invalidChecksums.
        take.indexCoversAudio = false;
        const auto package = s.add(take);
        EXPECT_EQ(dz::testing::thrownError<RE>([&] { CapturePackageRepository::loadVerifiedPackage(s.folderOf(package)); }),
                  RE::of(RE::Kind::invalidChecksums));
    }
    {
        Store s;  // an entry for a file the package does not have
        const auto package = s.add();
        const fs::path index = s.member(package, TransferFileRole::checksums);
        auto entries = *readChecksumIndex(index);
        // Adds an index entry for a path the package lacks. The index is then rehashed and the
        // manifest rewritten, so size and hash checks still pass and only the extra entry is
        // wrong.
        entries["media/take.caf"] = Bytes(32, 1);
        dz::files::writeFileAtomically(index, dz::json::encodeText(entries, dz::json::Style::prettySorted));
        auto m = package.transfer;
        for (auto& f : m.files)
            if (f.role == TransferFileRole::checksums) {
                const auto digest = TransferManifestBuilder::digestFile(index, f.chunkSize);
                f.byteLength = digest.byteLength;
                f.sha256 = digest.fullDigest;
                f.chunkHashes = digest.chunkDigests;
            }
        CaptureTake::writeTransferManifest(s.folderOf(package), m);
        EXPECT_EQ(dz::testing::thrownError<RE>([&] { CapturePackageRepository::loadVerifiedPackage(s.folderOf(package)); }),
                  RE::of(RE::Kind::invalidChecksums));
    }
}

TEST(CapturePackageRepository, ScanListsPendingAndRejectedFolders) {
    Store s;
    // Scanning a root that does not exist creates it and returns empty results.
    auto empty = CapturePackageRepository::scanPending(s.root, s.project);
    EXPECT_TRUE(fs::is_directory(s.root)) << "a missing root is created";
    EXPECT_TRUE(empty.pending.empty());
    EXPECT_TRUE(empty.rejectedPackageURLs.empty());

    const auto older = s.add();
    auto newerTake = CaptureTake();
    const auto newer = s.add(newerTake);
    // Make the creation order certain: the manifest file is rewritten one hour later.
    auto laterManifest = newer.transfer;
    // Pushing createdAt one hour past the older package makes this one the newest; it is expected
    // first in pending.
    laterManifest.createdAt = older.transfer.createdAt.adding(3600);
    CaptureTake::writeTransferManifest(s.folderOf(newer), laterManifest);

    CaptureTake otherProject;
    // A package of another project is neither pending nor rejected.
    otherProject.projectID = dz::domain::ProjectID();
    const fs::path otherFolder = s.root / "other";
    CaptureTake::writeCommitted(otherFolder, otherProject.writeSources(s.sources / "other"));
    // A folder without a manifest and one with an unparsable manifest are rejected, listed in name
    // order. The hidden folder and the plain file are ignored.
    fs::create_directories(s.root / "b-no-manifest");
    fs::create_directories(s.root / "a-bad-manifest");
    dz::files::writeFileAtomically(s.root / "a-bad-manifest" / "transfer-manifest.json", std::string("{}"));
    fs::create_directories(s.root / ".hidden");
    dz::files::writeFileAtomically(s.root / "plain-file", std::string("x"));

    const auto acknowledged = s.add();
    // A receipt for the package's own transfer takes it out of pending. A receipt for another
    // transfer, or one lacking a transferID, does not.
    CapturePackageRepository::markCommitAcknowledged(s.folderOf(acknowledged), acknowledged.transfer.transferID,
                                                     dz::Date::now());
    const auto wrongReceipt = s.add();
    CapturePackageRepository::markCommitAcknowledged(s.folderOf(wrongReceipt), dz::domain::TransferID(),
                                                     dz::Date::now());
    const auto badReceipt = s.add();
    dz::files::writeFileAtomically(s.folderOf(badReceipt) / ".commit-acknowledged.json",
                                   std::string("{\"acknowledgedAt\":\"2024-01-01T00:00:00Z\"}"));

    const auto result = CapturePackageRepository::scanPending(s.root, s.project);
    std::vector<fs::path> pending;
    for (const auto& p : result.pending) pending.push_back(p.packageURL);
    // Pending holds four packages: older, newer, wrongReceipt and badReceipt.
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending[0], s.folderOf(newer));
    EXPECT_EQ(std::count(pending.begin(), pending.end(), s.folderOf(acknowledged)), 0);
    EXPECT_EQ(std::count(pending.begin(), pending.end(), s.folderOf(wrongReceipt)), 1);
    EXPECT_EQ(std::count(pending.begin(), pending.end(), s.folderOf(badReceipt)), 1);
    EXPECT_EQ(result.rejectedPackageURLs,
              (std::vector<fs::path>{s.root / "a-bad-manifest", s.root / "b-no-manifest"}));
}

TEST(CapturePackageRepository, StagingFoldersAreFinished) {
    Store s;
    CaptureTake take;
    take.projectID = s.project;
    const auto package = take.writeSources(s.sources / "one");
    // A complete package in .one.staging is moved to <root>/<captureID> during the scan.
    CaptureTake::writeCommitted(s.root / ".one.staging", package);
    auto result = CapturePackageRepository::scanPending(s.root, s.project);
    ASSERT_EQ(result.pending.size(), 1u);
    EXPECT_EQ(result.pending[0].packageURL, s.root / take.captureID.rawValue().string());
    EXPECT_FALSE(fs::exists(s.root / ".one.staging"));

    // An identical copy is removed; one that differs in any manifest field stays.
    CaptureTake::writeCommitted(s.root / ".copy.staging", package);
    // A second staging copy identical to the package already in place is deleted. One whose
    // manifest differs only in a member name is kept.
    auto differing = package;
    differing.transfer.files[0].relativeName = "media/other.mov";
    CaptureTake::writeCommitted(s.root / ".different.staging", package);
    // The members are written from the package and then only the manifest is replaced, so just the
    // manifest differs.
    CaptureTake::writeTransferManifest(s.root / ".different.staging", differing.transfer);
    CapturePackageRepository::scanPending(s.root, s.project);
    EXPECT_FALSE(fs::exists(s.root / ".copy.staging"));
    EXPECT_TRUE(fs::exists(s.root / ".different.staging"));

    // Without a capture, or for another project, a staging folder stays where it is.
    auto noCapture = package;
    noCapture.transfer.captureID.reset();
    CaptureTake::writeCommitted(s.root / ".nocapture.staging", noCapture);
    // Recovery run directly leaves alone a package without a capture ID, and a call for another
    // project moves nothing.
    CapturePackageRepository::recoverCompleteStagingPackages(s.root, s.project);
    CapturePackageRepository::recoverCompleteStagingPackages(s.root, dz::domain::ProjectID());
    EXPECT_TRUE(fs::exists(s.root / ".nocapture.staging"));
    EXPECT_TRUE(fs::exists(s.root / ".different.staging"));
}

TEST(CapturePackageRepository, AcknowledgementsAndTheSafetyWindow) {
    Store s;
    std::vector<CapturePackage> packages;
    for (int i = 0; i < 5; ++i) packages.push_back(s.add());
    // Receipts are 60 s apart plus 0.75 s. The receipt keeps whole seconds, so the last reads back
    // as base + 240.
    const dz::Date base{800000000};
    // Acknowledged oldest first; the prune after each mark keeps the newest three.
    for (int i = 0; i < 5; ++i)
        CapturePackageRepository::markCommitAcknowledged(s.folderOf(packages[i]), packages[i].transfer.transferID,
                                                         base.adding(i * 60 + 0.75));
    // With three kept after each mark, the fourth and fifth marks delete packages 0 and 1.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fs::exists(s.folderOf(packages[i])), i >= 2) << i;

    const std::string receipt = dz::files::readFile(s.folderOf(packages[4]) / ".commit-acknowledged.json");
    // Sorted keys put acknowledgedAt before transferID; the transfer ID is encoded as an object
    // with a rawValue field.
    EXPECT_LT(receipt.find("acknowledgedAt"), receipt.find("transferID")) << receipt;
    EXPECT_NE(receipt.find("\"rawValue\""), std::string::npos);
    EXPECT_TRUE(CapturePackageRepository::isCommitAcknowledged(s.folderOf(packages[4]), packages[4].transfer.transferID));
    const auto read = readPackageDocument<CapturePackageCommitReceipt>(s.folderOf(packages[4]) / ".commit-acknowledged.json");
    EXPECT_EQ(read.acknowledgedAt, base.adding(240)) << "whole seconds";

    // Equal times: the smallest names go first.
    Store t;
    std::vector<fs::path> folders;
    // Five folders named out of order all get the same acknowledgement time. The prune then
    // removes the two smallest names, A and B.
    for (const char* name : {"E", "A", "C", "B", "D"}) {
        t.add({}, std::string(name));
        folders.push_back(t.root / name);
    }
    // loadTransferManifest supplies the transfer ID each folder was written with.
    for (const auto& folder : folders) writeReceipt(folder, CapturePackageRepository::loadTransferManifest(folder).transferID, base);
    CapturePackageRepository::pruneAcknowledgedPackages(t.root);
    for (const char* name : {"A", "B"}) EXPECT_FALSE(fs::exists(t.root / name)) << name;
    for (const char* name : {"C", "D", "E"}) EXPECT_TRUE(fs::exists(t.root / name)) << name;

    EXPECT_EQ(dz::testing::thrownError<RE>([&] {
                  // Marking a folder that does not exist fails as invalidRoot and creates nothing.
                  CapturePackageRepository::markCommitAcknowledged(t.root / "missing", dz::domain::TransferID(),
                                                                   dz::Date::now());
              }),
              RE::of(RE::Kind::invalidRoot));
    EXPECT_FALSE(fs::exists(t.root / "missing"));
}

TEST(CapturePackageRepository, MarkingPrunesTheStoreHoweverThePackageFolderIsSpelled) {
    // A trailing "/", "/." or "/./" on the package path must still let the prune find the store.
    // The fourth mark then removes the first package.
    for (const std::string spelling : {"/", "/.", "/./"}) {
        Store s;
        std::vector<CapturePackage> packages;
        for (int i = 0; i < 4; ++i) packages.push_back(s.add());
        const dz::Date base{800000000};
        for (int i = 0; i < 4; ++i)
            CapturePackageRepository::markCommitAcknowledged(fs::path(s.folderOf(packages[i]).string() + spelling),
                                                             packages[i].transfer.transferID, base.adding(i * 60));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(fs::exists(s.folderOf(packages[i])), i >= 1) << spelling << " " << i;
    }
}

TEST(CapturePackageRepository, ThePruneDeletesOnlyVerifiedPackagesWithTheirOwnReceipt) {
    Store s;
    const dz::Date base{800000000};
    std::vector<CapturePackage> acknowledged;
    // Four acknowledged packages get receipts an hour after base, 60 s apart; with three kept,
    // only the oldest of them goes.
    for (int i = 0; i < 4; ++i) {
        acknowledged.push_back(s.add());
        writeReceipt(s.folderOf(acknowledged.back()), acknowledged.back().transfer.transferID, base.adding(3600 + i * 60));
    }
    // Each of these is older than every acknowledged package, so it would go first.
    const auto unacknowledged = s.add();
    const auto damaged = s.add();
    // Damaged carries its own receipt at base, older than all the others. Once its video is
    // truncated it fails verification and stays.
    writeReceipt(s.folderOf(damaged), damaged.transfer.transferID, base);
    fs::resize_file(s.member(damaged, TransferFileRole::captureVideo),
                    fs::file_size(s.member(damaged, TransferFileRole::captureVideo)) - 1);
    const auto otherTransfer = s.add();
    // A receipt naming a different transfer does not count as an acknowledgement.
    writeReceipt(s.folderOf(otherTransfer), dz::domain::TransferID(), base);

    // Only the four qualifying packages count toward the three kept.
    CapturePackageRepository::pruneAcknowledgedPackages(s.root);
    EXPECT_FALSE(fs::exists(s.folderOf(acknowledged[0]))) << "the oldest acknowledged package goes";
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(fs::exists(s.folderOf(acknowledged[i]))) << i;
    EXPECT_TRUE(fs::exists(s.folderOf(unacknowledged)));
    EXPECT_TRUE(fs::exists(s.folderOf(damaged)));
    EXPECT_TRUE(fs::exists(s.folderOf(otherTransfer)));
}
