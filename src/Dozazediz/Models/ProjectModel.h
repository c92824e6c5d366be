#pragma once
// The project document: everything about a project that is saved and reopened. The
// clips, the assets and the guide choice change only through the operations below,
// which keep the guide clip, the guide digest and the slate session consistent with
// the clips; the other fields are plain settable values.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectSettings.h"
#include "DozazedizDomain/AssetModels.h"
#include "DozazedizDomain/BuildPlans.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/MetronomeSettings.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Json/Json.h"

namespace dz::services {
class ProjectAssetResolver;
}

namespace dz::models {

class StackProjectError : public std::exception {
public:
    enum class Kind { tooManyClips, metronomeMismatch, assetProjectMismatch, conflictingAssetIdentity };

    static StackProjectError tooManyClips(std::int64_t maximum);
    static StackProjectError metronomeMismatch(std::int64_t expectedBPM, std::int64_t receivedBPM);
    static StackProjectError assetProjectMismatch();
    static StackProjectError conflictingAssetIdentity();

    Kind kind() const { return kind_; }
    std::int64_t maximum() const { return a_; }
    std::int64_t expectedBPM() const { return a_; }
    std::int64_t receivedBPM() const { return b_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const StackProjectError& x, const StackProjectError& y) {
        return x.kind_ == y.kind_ && x.a_ == y.a_ && x.b_ == y.b_;
    }

private:
    StackProjectError(Kind kind, std::int64_t a, std::int64_t b, std::string message)
        : kind_(kind), a_(a), b_(b), message_(std::move(message)) {}
    Kind kind_;
    std::int64_t a_;
    std::int64_t b_;
    std::string message_;
};

class StackProject {
public:
    static constexpr std::size_t maxClips = 8;

    // Every field, for the normalising initializer.
    struct Fields {
        domain::ProjectID id;
        std::string name;
        std::vector<StackClip> clips;
        std::vector<domain::AssetDescriptor> assets;
        std::optional<crypto::Uuid> referenceClipID;
        std::optional<json::Bytes> guideSHA256;
        CanvasFrame canvas;
        MasterBusSettings masterBus;
        domain::MetronomeSettings metronome;
        bool metronomeLocked = false;
        bool isSyntheticDemo = false;
        std::optional<SlateTrackingSession> slateSession;
        std::optional<domain::DraftPlan> draftPlan;
        std::optional<domain::RenderPlan> renderPlan;
    };

    // A new, empty project with a fresh identity.
    StackProject() : StackProject(Fields{}) {}
    // Never fails: keeps the first eight clips, drops assets of another project, invalid
    // ones and repeated asset identifiers (the first wins), points a guide that names no
    // clip at the first clip, drops a slate session whose guide clip is gone and plans of
    // another project.
    explicit StackProject(Fields fields);

    domain::ProjectID id;
    std::string name;

    const std::vector<StackClip>& clips() const { return clips_; }
    const std::vector<domain::AssetDescriptor>& assets() const { return assets_; }
    const std::optional<crypto::Uuid>& referenceClipID() const { return referenceClipID_; }

    // Set directly without any check, or through setGuideSHA256.
    std::optional<json::Bytes> guideSHA256;
    CanvasFrame canvas;
    MasterBusSettings masterBus;
    domain::MetronomeSettings metronome;
    bool metronomeLocked = false;
    bool isSyntheticDemo = false;
    // Set directly without any check, or through setSlateSession.
    std::optional<SlateTrackingSession> slateSession;
    std::optional<domain::DraftPlan> draftPlan;
    std::optional<domain::RenderPlan> renderPlan;

    // Appends the clip; it becomes the guide when there is none. Throws tooManyClips.
    void addClip(StackClip clip);
    // Validates the descriptor (AssetValidationError), refuses another project's
    // (assetProjectMismatch), replaces a registered asset of the same identifier when
    // digest, length and role agree and refuses it otherwise (conflictingAssetIdentity).
    void registerAsset(const domain::AssetDescriptor& descriptor);
    // The first registered descriptor with that identifier, or null.
    const domain::AssetDescriptor* asset(const domain::AssetID& assetID) const;
    // Throws tooManyClips. A guide that is no longer in the list moves to the first clip
    // and the guide digest is cleared.
    void replaceClips(std::vector<StackClip> clips);
    // Runs the edit on the first clip with that id; nothing happens when there is none.
    template <class Edit>
    void updateClip(const crypto::Uuid& clipID, Edit&& edit) {
        for (auto& clip : clips_)
            if (clip.id == clipID) {
                std::forward<Edit>(edit)(clip);
                return;
            }
    }
    // None removes the guide; an unknown id selects the first clip. A change of guide
    // clears the guide digest.
    void setReferenceClip(const std::optional<crypto::Uuid>& clipID);
    // Removes every clip with that id; its asset stays registered.
    void removeClip(const crypto::Uuid& clipID);
    // Kept only when its guide clip is in the project.
    void setSlateSession(const std::optional<SlateTrackingSession>& session);
    // None clears; 32 bytes are stored; any other length is ignored.
    void setGuideSHA256(const std::optional<json::Bytes>& digest);

    // Reading applies the document's rules and throws json::DecodingError; a foreign,
    // invalid or repeated asset and a plan of another project fail the whole read.
    static StackProject fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;

    friend bool operator==(const StackProject&, const StackProject&) = default;

private:
    friend class dz::services::ProjectAssetResolver;
    void updateClipPaths(const domain::AssetID& assetID, const std::string& path);

    static std::optional<crypto::Uuid> validReferenceClipID(const std::optional<crypto::Uuid>& clipID,
                                                            const std::vector<StackClip>& clips);
    static std::optional<SlateTrackingSession> validSlateSession(const std::optional<SlateTrackingSession>& session,
                                                                 const std::vector<StackClip>& clips);

    std::vector<StackClip> clips_;
    std::vector<domain::AssetDescriptor> assets_;
    std::optional<crypto::Uuid> referenceClipID_;
};

// The project file's text: pretty-printed, keys sorted, dates as seconds since 2001.
std::string encodeProjectDocument(const StackProject& project);
StackProject decodeProjectDocument(std::string_view text);
// Replaces the file atomically. Throws json::EncodingError or std::system_error.
void writeProjectDocument(const StackProject& project, const std::filesystem::path& path);
// Throws std::system_error or the reading errors of the document.
StackProject readProjectDocument(const std::filesystem::path& path);

}  // namespace dz::models
