/*
 * Keeps the project document's rules in two ways: the constructor repairs any set of fields
 * silently, while fromJson enforces the same rules on a saved file and throws for foreign or bad
 * assets and plans. The clip edits keep the guide clip and the slate session naming clips that
 * exist. replaceClips, setReferenceClip and removeClip clear the guide digest when the guide
 * changes. The helpers at the end use one date option for both encoding and decoding, and reach
 * files through the platform file layer.
 */
#include "Dozazediz/Models/ProjectModel.h"

#include <algorithm>
#include <unordered_set>

#include "Platform/Files/Files.h"

namespace dz::models {

namespace {

constexpr const char* kAssetsRejected = "A project asset descriptor is invalid, duplicated, or belongs to another project.";
constexpr const char* kPlanRejected = "A saved draft or render plan belongs to another project.";

bool hasClip(const std::vector<StackClip>& clips, const crypto::Uuid& id) {
    return std::any_of(clips.begin(), clips.end(), [&](const StackClip& c) { return c.id == id; });
}

// True when the descriptor belongs to projectID, its identifier is not yet in kept, and validate()
// does not throw AssetValidationError. The cheap checks run first, and any other exception from
// validate propagates. Callers insert each accepted id into kept, so the first of repeated
// identifiers wins.
bool acceptableAsset(const domain::AssetDescriptor& d, const domain::ProjectID& projectID,
                     const std::unordered_set<domain::AssetID>& kept) {
    if (d.projectID != projectID || kept.count(d.id) > 0) return false;
    try {
        d.validate();
    } catch (const domain::AssetValidationError&) {
        return false;
    }
    return true;
}

// The document's own rejections, at the key whose value broke the rule.
[[noreturn]] void reject(const json::ObjectReader& r, std::string_view key, const char* message) {
    throw json::DecodingError(json::DecodingError::Kind::dataCorrupted, r.childPath(key), message);
}

}  // namespace

// The maximum goes into both the stored number and the message, so equality compares it and what()
// quotes it.
StackProjectError StackProjectError::tooManyClips(std::int64_t maximum) {
    return {Kind::tooManyClips, maximum, 0, "Dozazediz accepts up to " + std::to_string(maximum) + " takes."};
}

StackProjectError StackProjectError::metronomeMismatch(std::int64_t expectedBPM, std::int64_t receivedBPM) {
    return {Kind::metronomeMismatch, expectedBPM, receivedBPM,
            "This take uses " + std::to_string(receivedBPM) + " BPM, but the project is locked at " +
                std::to_string(expectedBPM) + " BPM. Record it again with the project's metronome."};
}

StackProjectError StackProjectError::assetProjectMismatch() {
    return {Kind::assetProjectMismatch, 0, 0, "The captured asset belongs to a different project."};
}

StackProjectError StackProjectError::conflictingAssetIdentity() {
    return {Kind::conflictingAssetIdentity, 0, 0, "A captured asset conflicts with an existing project asset."};
}

StackProject::StackProject(Fields f)
    : id(f.id),
      name(std::move(f.name)),
      guideSHA256(std::move(f.guideSHA256)),
      canvas(f.canvas),
      masterBus(f.masterBus),
      metronome(f.metronome),
      metronomeLocked(f.metronomeLocked),
      isSyntheticDemo(f.isSyntheticDemo) {
    // Truncation keeps the first maxClips clips; with ten clips the last two are dropped.
    clips_ = std::move(f.clips);
    if (clips_.size() > maxClips) clips_.resize(maxClips);

    std::unordered_set<domain::AssetID> kept;
    for (auto& d : f.assets) {
        if (!acceptableAsset(d, id, kept)) continue;
        kept.insert(d.id);
        assets_.push_back(std::move(d));
    }

    // These run after clips_ is truncated, so a guide or slate session that names a dropped clip
    // is repaired as well.
    referenceClipID_ = validReferenceClipID(f.referenceClipID, clips_);
    slateSession = validSlateSession(f.slateSession, clips_);
    if (f.draftPlan && f.draftPlan->projectID == id) draftPlan = std::move(f.draftPlan);
    if (f.renderPlan && f.renderPlan->projectID == id) renderPlan = std::move(f.renderPlan);
}

// With clips [A, B], none stays none, A stays A and an unknown X becomes A. With no clips any id
// becomes none. A guide is never invented when none was asked for.
std::optional<crypto::Uuid> StackProject::validReferenceClipID(const std::optional<crypto::Uuid>& clipID,
                                                               const std::vector<StackClip>& clips) {
    if (!clipID) return std::nullopt;
    if (hasClip(clips, *clipID)) return clipID;
    if (clips.empty()) return std::nullopt;
    return clips.front().id;
}

std::optional<SlateTrackingSession> StackProject::validSlateSession(const std::optional<SlateTrackingSession>& session,
                                                                    const std::vector<StackClip>& clips) {
    if (session && hasClip(clips, session->guideClipID)) return session;
    return std::nullopt;
}

void StackProject::addClip(StackClip clip) {
    // The count is checked before appending, so the throw leaves a full project unchanged.
    if (clips_.size() >= maxClips) throw StackProjectError::tooManyClips(static_cast<std::int64_t>(maxClips));
    clips_.push_back(std::move(clip));
    // Only a project without a guide gains one here, and the guide digest is not touched.
    if (!referenceClipID_) referenceClipID_ = clips_.back().id;
}

void StackProject::registerAsset(const domain::AssetDescriptor& descriptor) {
    descriptor.validate();
    if (descriptor.projectID != id) throw StackProjectError::assetProjectMismatch();
    auto existing = std::find_if(assets_.begin(), assets_.end(),
                                 [&](const domain::AssetDescriptor& d) { return d.id == descriptor.id; });
    if (existing == assets_.end()) {
        assets_.push_back(descriptor);
        return;
    }
    // For the same identifier, digest, length and role must match exactly. The other fields then
    // take the new descriptor's values, replacing the first match found.
    if (existing->sha256 != descriptor.sha256 || existing->byteLength != descriptor.byteLength ||
        existing->role != descriptor.role)
        throw StackProjectError::conflictingAssetIdentity();
    *existing = descriptor;
}

// The pointer refers into assets_, so a later append in registerAsset can invalidate it.
const domain::AssetDescriptor* StackProject::asset(const domain::AssetID& assetID) const {
    for (const auto& d : assets_)
        if (d.id == assetID) return &d;
    return nullptr;
}

void StackProject::replaceClips(std::vector<StackClip> clips) {
    // The size check comes first, so a rejected list leaves the clips, guide and session as they
    // were.
    if (clips.size() > maxClips) throw StackProjectError::tooManyClips(static_cast<std::int64_t>(maxClips));
    clips_ = std::move(clips);
    // A project without a guide keeps none here, unlike addClip, and the digest is cleared only
    // when an existing guide is gone.
    if (referenceClipID_ && !hasClip(clips_, *referenceClipID_)) {
        referenceClipID_ = clips_.empty() ? std::nullopt : std::optional<crypto::Uuid>(clips_.front().id);
        guideSHA256.reset();
    }
    slateSession = validSlateSession(slateSession, clips_);
}

void StackProject::setReferenceClip(const std::optional<crypto::Uuid>& clipID) {
    // With guide A and clips [A, B], asking for an unknown X yields A again, so the digest
    // survives. Asking for none clears both the guide and the digest.
    auto candidate = validReferenceClipID(clipID, clips_);
    if (candidate != referenceClipID_) guideSHA256.reset();
    referenceClipID_ = candidate;
}

void StackProject::removeClip(const crypto::Uuid& clipID) {
    // Every clip with that id goes. When the guide was one of them, the first remaining clip takes
    // over and the digest is cleared.
    std::erase_if(clips_, [&](const StackClip& c) { return c.id == clipID; });
    if (referenceClipID_ == clipID) {
        referenceClipID_ = clips_.empty() ? std::nullopt : std::optional<crypto::Uuid>(clips_.front().id);
        guideSHA256.reset();
    }
    if (slateSession && slateSession->guideClipID == clipID) slateSession.reset();
}

void StackProject::setSlateSession(const std::optional<SlateTrackingSession>& session) {
    slateSession = validSlateSession(session, clips_);
}

void StackProject::setGuideSHA256(const std::optional<json::Bytes>& digest) {
    if (!digest) {
        guideSHA256.reset();
    } else if (digest->size() == 32) {
        guideSHA256 = digest;
    }
}

void StackProject::updateClipPaths(const domain::AssetID& assetID, const std::string& path) {
    // Collects the ids of clips that use that asset, then sets each one's filePath through
    // updateClip. Clips without an assetID never match.
    std::vector<crypto::Uuid> ids;
    for (const auto& clip : clips_)
        if (clip.assetID && *clip.assetID == assetID) ids.push_back(clip.id);
    for (const auto& clipID : ids)
        updateClip(clipID, [&](StackClip& clip) { clip.filePath = path; });
}

StackProject StackProject::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    // Starts from Fields{} and overwrites members in dependency order: id before the assets and
    // plans that are checked against it, and clips before the guide and slate session.
    StackProject p(Fields{});
    p.id = r.optionalOr<domain::ProjectID>("id", domain::ProjectID());
    p.name = r.required<std::string>("name");

    p.clips_ = r.required<std::vector<StackClip>>("clips");
    // Extra clips are truncated silently, whereas bad assets and plans fail the read.
    if (p.clips_.size() > maxClips) p.clips_.resize(maxClips);

    p.assets_ = r.optionalOr<std::vector<domain::AssetDescriptor>>("assets", {});
    std::unordered_set<domain::AssetID> seen;
    for (const auto& d : p.assets_) {
        // Unlike the constructor, a single bad descriptor rejects the whole document at the assets
        // key.
        if (!acceptableAsset(d, p.id, seen)) reject(r, "assets", kAssetsRejected);
        seen.insert(d.id);
    }

    p.referenceClipID_ = validReferenceClipID(r.optional<crypto::Uuid>("referenceClipID"), p.clips_);

    p.guideSHA256 = r.optional<json::Bytes>("guideSHA256");
    p.canvas = r.required<CanvasFrame>("canvas");
    p.masterBus = r.required<MasterBusSettings>("masterBus");
    p.metronome = r.optionalOr<domain::MetronomeSettings>("metronome", domain::MetronomeSettings());
    p.metronomeLocked = r.optionalOr<bool>("metronomeLocked", false);
    p.isSyntheticDemo = r.optionalOr<bool>("isSyntheticDemo", false);
    p.slateSession = validSlateSession(r.optional<SlateTrackingSession>("slateSession"), p.clips_);
    p.draftPlan = r.optional<domain::DraftPlan>("draftPlan");
    p.renderPlan = r.optional<domain::RenderPlan>("renderPlan");
    if ((p.draftPlan && p.draftPlan->projectID != p.id) || (p.renderPlan && p.renderPlan->projectID != p.id))
        reject(r, "draftPlan", kPlanRejected);
    return p;
}

json::Value StackProject::toJson(const json::Options& o) const {
    json::ObjectWriter w(o);
    w.set("id", id);
    w.set("name", name);
    w.set("clips", clips_);
    w.set("assets", assets_);
    w.set("referenceClipID", referenceClipID_);
    w.set("guideSHA256", guideSHA256);
    w.set("canvas", canvas);
    w.set("masterBus", masterBus);
    w.set("metronome", metronome);
    w.set("metronomeLocked", metronomeLocked);
    w.set("isSyntheticDemo", isSyntheticDemo);
    w.set("slateSession", slateSession);
    w.set("draftPlan", draftPlan);
    w.set("renderPlan", renderPlan);
    return w.take();
}

std::string encodeProjectDocument(const StackProject& project) {
    // Sorted keys make the text independent of the order in which fields are set. Decoding must
    // use the same date form as this encoding.
    return json::encodeText(project, json::Style::prettySorted, json::Options{json::DateForm::secondsSince2001});
}

StackProject decodeProjectDocument(std::string_view text) {
    return json::decodeText<StackProject>(text, json::Options{json::DateForm::secondsSince2001});
}

void writeProjectDocument(const StackProject& project, const std::filesystem::path& path) {
    // The text is fully encoded before the write starts, so an encoding error leaves the file
    // untouched.
    files::writeFileAtomically(path, encodeProjectDocument(project));
}

StackProject readProjectDocument(const std::filesystem::path& path) {
    return decodeProjectDocument(files::readFile(path));
}

}  // namespace dz::models
