/*
 * Tests for StackProject and its JSON project document. Small builders make fixed clips, asset
 * descriptors, slate sessions and plans, so every test can name the same identifiers. The first
 * group checks how the constructor and each edit keep the rules: at most eight clips, a guide clip
 * that exists, a guide digest that survives only while the guide stays the same clip, assets tied
 * to the project, and slate sessions and plans that match the clips and project. The second group
 * encodes and decodes the document and checks which key wins when several are wrong. It also
 * checks that a failed write leaves the old file in place.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

#include "Dozazediz/Models/ProjectModel.h"
#include "Platform/Files/Files.h"
#include "fixtures/MediaFixtures.h"

using namespace dz::models;
using dz::crypto::Uuid;
using dz::domain::AssetDescriptor;
using dz::domain::ProjectID;
using dz::media::MediaTime;

namespace {

// Fixed project identities let encoded descriptors and plans match, or purposely fail to match,
// the project that reads them.
const ProjectID kProject(*Uuid::parse("0000AAAA-0000-4000-8000-000000000001"));
const ProjectID kOtherProject(*Uuid::parse("0000BBBB-0000-4000-8000-000000000002"));

StackClip clip(int n) {
    // The last two digits of the id are n, zero-padded below 10, so clip(n) always returns the
    // same id. clip(42) names a clip that no test ever adds.
    Uuid id = *Uuid::parse("00000000-0000-4000-8000-0000000000" + std::string(n < 10 ? "0" : "") + std::to_string(n));
    StackClip::Parameters p;
    p.id = id;
    p.filePath = "/takes/" + std::to_string(n) + ".mov";
    p.name = "Take " + std::to_string(n);
    p.duration = MediaTime::make(10, 1);
    return StackClip::make(p);
}

// Clips are numbered from 1 in order, so the first clip of any list built here is clip(1).
std::vector<StackClip> clips(int count) {
    std::vector<StackClip> out;
    for (int i = 1; i <= count; ++i) out.push_back(clip(i));
    return out;
}

// fill sets all 32 digest bytes, so descriptors built with different fills differ in digest while
// sharing everything else except their id.
AssetDescriptor descriptor(const ProjectID& project, std::uint8_t fill = 7) {
    AssetDescriptor d;
    d.projectID = project;
    d.originalFilename = "take.mov";
    d.byteLength = 1234;
    d.sha256 = dz::json::Bytes(32, fill);
    d.locator = dz::domain::AssetLocator::projectPackageRelativePath("Assets/Original/X/take.mov");
    return d;
}

SlateTrackingSession sessionFor(const Uuid& guide) {
    return SlateTrackingSession::make(guide, MediaTime::make(2, 1), 3, SlateCueSignature{1, 48000, 0.3, 1000, 4000, 0.5},
                                      std::nullopt, std::nullopt);
}

// The plan is validated here, so a test that sees a plan rejected is exercising the project's own
// check and not a broken fixture.
dz::domain::DraftPlan draftPlanFor(const ProjectID& project) {
    dz::domain::DraftPlan plan;
    plan.projectID = project;
    plan.layoutStyle = "2-stack";
    plan.producer = dz::domain::ProducerVersion::current("draft-builder", "1.0.0");
    dz::domain::DraftClipSuggestion guide;
    guide.clipID = clip(1).id;
    guide.role = dz::domain::DraftClipRole::guide;
    guide.explanation = "The guide take.";
    plan.suggestions = {guide};
    plan.explanations = {"Two takes stacked."};
    plan.validate();
    return plan;
}

// The project gets clip(1) as its guide whenever it has clips, plus a 32-byte digest of 0xAB. The
// edit table below uses this digest to show whether an edit keeps it or drops it.
StackProject projectWith(int clipCount) {
    StackProject::Fields f;
    f.id = kProject;
    f.name = "Quartet";
    f.clips = clips(clipCount);
    if (clipCount > 0) f.referenceClipID = f.clips.front().id;
    StackProject p(std::move(f));
    p.setGuideSHA256(dz::json::Bytes(32, 0xAB));
    return p;
}

// The document is parsed back into a value so tests can edit single keys before reading it.
dz::json::Value documentOf(const StackProject& p) { return dz::json::parse(encodeProjectDocument(p)); }

// Edited values are written in compact ordered form, so the key order of the parsed document is
// the order the decoder sees.
StackProject read(const dz::json::Value& v) { return decodeProjectDocument(dz::json::write(v, dz::json::Style::compactOrdered)); }

dz::domain::RenderPlan renderPlanFor(const ProjectID& project) {
    dz::domain::RenderClipPlan clipPlan;
    clipPlan.clipID = clip(1).id;
    clipPlan.duration = dz::domain::RationalTime(10, 1);
    auto plan = dz::domain::RenderPlan::make(1, project, {clipPlan}, 1080, 1920, 30000, 0, std::nullopt, false, false,
                                             350, 15, dz::domain::ProducerVersion::current("draft-builder", "1.0.0"));
    plan.validate();
    return plan;
}

// The key and description of a document rejection.
struct Rejection {
    std::string path;
    std::string description;
    friend bool operator==(const Rejection&, const Rejection&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Rejection& r) {
        return os << r.path << ": " << r.description;
    }
};

// Only DecodingError is caught; any other exception escapes and fails the test. The sentinel path
// for a read that succeeds makes the comparison with an expected rejection fail visibly.
Rejection readFailure(const dz::json::Value& v) {
    try {
        read(v);
    } catch (const dz::json::DecodingError& e) {
        EXPECT_EQ(e.kind(), dz::json::DecodingError::Kind::dataCorrupted);
        return {e.path(), e.description()};
    }
    return {"(read succeeded)", ""};
}

TEST(StackProject, NewProjectDefaults) {
    StackProject p;
    EXPECT_TRUE(p.clips().empty());
    EXPECT_TRUE(p.assets().empty());
    EXPECT_FALSE(p.referenceClipID());
    EXPECT_FALSE(p.guideSHA256);
    EXPECT_EQ(p.canvas, (CanvasFrame{1080, 1920, 30}));
    EXPECT_EQ(p.masterBus, MasterBusSettings{});
    EXPECT_EQ(p.metronome, dz::domain::MetronomeSettings());
    EXPECT_FALSE(p.metronomeLocked);
    EXPECT_FALSE(p.isSyntheticDemo);
    EXPECT_FALSE(p.slateSession);
    EXPECT_FALSE(p.draftPlan);
    EXPECT_FALSE(p.renderPlan);
    // Each default-constructed project draws a fresh identity, so two of them never share an id.
    EXPECT_NE(StackProject().id, StackProject().id);
    EXPECT_EQ(StackProject::maxClips, 8u);
}

// The constructor never throws; it trims and drops instead. Nine clips become eight, and because
// clip(9) was cut, the guide falls back to clip(1). Of the four assets only the first stays: the
// copy shares its id, the invalid one has a 16-byte digest, and the last belongs to another
// project. The slate session guided by the cut clip and the plan of the other project are dropped,
// while the 5-byte digest is not checked.
TEST(StackProject, InitializerNormalisesWithoutFailing) {
    StackProject::Fields f;
    f.id = kProject;
    f.clips = clips(9);
    f.referenceClipID = clip(9).id;
    auto first = descriptor(kProject, 1);
    auto duplicate = first;
    duplicate.originalFilename = "other.mov";
    auto invalid = descriptor(kProject, 2);
    invalid.id = dz::domain::AssetID();
    invalid.sha256.resize(16);
    auto foreign = descriptor(kOtherProject, 3);
    f.assets = {first, duplicate, invalid, foreign};
    f.slateSession = sessionFor(clip(9).id);
    f.draftPlan = draftPlanFor(kOtherProject);
    f.guideSHA256 = dz::json::Bytes(5, 1);
    StackProject p(std::move(f));
    EXPECT_EQ(p.clips().size(), 8u);
    EXPECT_EQ(p.referenceClipID(), clip(1).id);
    ASSERT_EQ(p.assets().size(), 1u);
    EXPECT_EQ(p.assets()[0], first);
    EXPECT_FALSE(p.slateSession);
    EXPECT_FALSE(p.draftPlan);
    EXPECT_EQ(p.guideSHA256, dz::json::Bytes(5, 1));  // stored as given

    // With a matching project, the session for a kept clip and the plan both survive.
    StackProject::Fields kept;
    kept.id = kProject;
    kept.clips = clips(2);
    kept.slateSession = sessionFor(clip(2).id);
    kept.draftPlan = draftPlanFor(kProject);
    StackProject q(std::move(kept));
    // Unlike addClip on an empty project, the constructor does not pick a guide when none was
    // named.
    EXPECT_FALSE(q.referenceClipID());  // no guide asked for, none made up
    EXPECT_TRUE(q.slateSession);
    EXPECT_TRUE(q.draftPlan);
}

TEST(StackProject, GuideAndDigestAcrossEdits) {
    const dz::json::Bytes digest(32, 0xAB);

    StackProject empty;
    // The first clip added to a project without clips becomes its guide.
    empty.addClip(clip(1));
    EXPECT_EQ(empty.referenceClipID(), clip(1).id);

    auto p = projectWith(2);
    p.addClip(clip(3));
    EXPECT_EQ(p.referenceClipID(), clip(1).id);
    EXPECT_EQ(p.guideSHA256, digest);

    // A ninth clip, whether added or passed to replaceClips, throws tooManyClips(8), and the
    // project compares equal to its copy taken before the call, so nothing was half-applied.
    auto full = projectWith(8);
    auto before = full;
    try {
        full.addClip(clip(9));
        FAIL();
    } catch (const StackProjectError& e) {
        EXPECT_STREQ(e.what(), "Dozazediz accepts up to 8 takes.");
        EXPECT_EQ(e, StackProjectError::tooManyClips(8));
    }
    EXPECT_EQ(full, before);
    try {
        full.replaceClips(clips(9));
        FAIL();
    } catch (const StackProjectError& e) {
        EXPECT_STREQ(e.what(), "Dozazediz accepts up to 8 takes.");
    }
    EXPECT_EQ(full, before);

    // Each step starts from three clips with clip(1) as guide and the 0xAB digest. The rows show
    // the rule: the digest stays only when the guide is still clip(1) afterwards. Clearing the
    // guide, choosing another clip, removing the guide or replacing the clips without it all drop
    // the digest. A guide that is removed or missing from the new list falls to the first
    // remaining clip.
    struct Step {
        const char* name;
        std::function<void(StackProject&)> edit;
        std::optional<Uuid> guide;
        bool keepsDigest;
    };
    const Step steps[] = {
        {"setReferenceClip(none)", [](StackProject& p) { p.setReferenceClip(std::nullopt); }, std::nullopt, false},
        {"setReferenceClip(current)", [](StackProject& p) { p.setReferenceClip(clip(1).id); }, clip(1).id, true},
        {"setReferenceClip(other)", [](StackProject& p) { p.setReferenceClip(clip(3).id); }, clip(3).id, false},
        {"setReferenceClip(unknown, first is guide)", [](StackProject& p) { p.setReferenceClip(clip(42).id); },
         clip(1).id, true},
        {"removeClip(not guide)", [](StackProject& p) { p.removeClip(clip(2).id); }, clip(1).id, true},
        {"removeClip(guide)", [](StackProject& p) { p.removeClip(clip(1).id); }, clip(2).id, false},
        {"removeClip(unknown)", [](StackProject& p) { p.removeClip(clip(42).id); }, clip(1).id, true},
        {"replaceClips(reordered)", [](StackProject& p) { p.replaceClips({clip(3), clip(2), clip(1)}); }, clip(1).id,
         true},
        {"replaceClips(without guide)", [](StackProject& p) { p.replaceClips({clip(3), clip(2)}); }, clip(3).id,
         false},
        {"replaceClips(empty)", [](StackProject& p) { p.replaceClips({}); }, std::nullopt, false},
    };
    for (const auto& step : steps) {
        auto q = projectWith(3);
        step.edit(q);
        EXPECT_EQ(q.referenceClipID(), step.guide) << step.name;
        EXPECT_EQ(q.guideSHA256.has_value(), step.keepsDigest) << step.name;
    }

    // With an unknown id and another clip as guide, the first clip is chosen and the digest goes.
    auto q = projectWith(3);
    // Clip 2 becomes guide, then gets a fresh digest; the unknown id moves the guide to clip(1), a
    // change of clip, so that digest is dropped.
    q.setReferenceClip(clip(2).id);
    q.setGuideSHA256(digest);
    q.setReferenceClip(clip(42).id);
    EXPECT_EQ(q.referenceClipID(), clip(1).id);
    EXPECT_FALSE(q.guideSHA256);

    // A project without a guide stays without one when its clips are replaced.
    auto none = projectWith(2);
    // Clearing the guide is kept through replaceClips: no clip is promoted even though one exists.
    none.setReferenceClip(std::nullopt);
    none.replaceClips({clip(5)});
    EXPECT_FALSE(none.referenceClipID());
}

// A session is accepted only if its guide clip is in the project, and it is dropped once that clip
// leaves through removeClip or replaceClips. Removing clip(1), the project's guide, does not touch
// a session guided by clip(2).
TEST(StackProject, SlateSessionFollowsItsGuideClip) {
    auto p = projectWith(3);
    p.setSlateSession(sessionFor(clip(42).id));
    EXPECT_FALSE(p.slateSession);
    p.setSlateSession(sessionFor(clip(2).id));
    ASSERT_TRUE(p.slateSession);
    p.removeClip(clip(1).id);
    EXPECT_TRUE(p.slateSession);
    p.replaceClips({clip(2), clip(3)});
    EXPECT_TRUE(p.slateSession);
    p.removeClip(clip(2).id);
    EXPECT_FALSE(p.slateSession);
    p.setSlateSession(sessionFor(clip(3).id));
    p.replaceClips({clip(1)});
    EXPECT_FALSE(p.slateSession);
    p.setSlateSession(sessionFor(clip(1).id));
    p.setSlateSession(std::nullopt);
    EXPECT_FALSE(p.slateSession);
}

// The setter ignores a digest whose length is not 32, keeping the old one, unlike the constructor
// and the reader, which keep a short digest. Passing nullopt clears it.
TEST(StackProject, GuideDigestSetter) {
    auto p = projectWith(1);
    p.setGuideSHA256(dz::json::Bytes(16, 1));
    EXPECT_EQ(p.guideSHA256, dz::json::Bytes(32, 0xAB));
    p.setGuideSHA256(dz::json::Bytes(32, 2));
    EXPECT_EQ(p.guideSHA256, dz::json::Bytes(32, 2));
    p.setGuideSHA256(std::nullopt);
    EXPECT_FALSE(p.guideSHA256);
}

TEST(StackProject, RegisterAssetRules) {
    auto p = projectWith(1);
    auto d = descriptor(kProject);
    // Registering the same descriptor twice leaves one entry.
    p.registerAsset(d);
    p.registerAsset(d);
    EXPECT_EQ(p.assets().size(), 1u);

    auto renamed = d;
    renamed.originalFilename = "renamed.mov";
    renamed.locator = dz::domain::AssetLocator::appSupportRelativePath("Media/renamed.mov");
    // A descriptor with the same id, digest, length and role replaces the stored filename and
    // locator in place rather than adding a second entry.
    p.registerAsset(renamed);
    ASSERT_EQ(p.assets().size(), 1u);
    EXPECT_EQ(p.assets()[0].originalFilename, "renamed.mov");
    ASSERT_NE(p.asset(d.id), nullptr);
    EXPECT_EQ(p.asset(dz::domain::AssetID()), nullptr);

    auto before = p;
    // Changing the digest, the byte length or the role of a known id counts as a conflict. Each
    // conflict throws and leaves the project equal to its earlier copy.
    for (auto change : std::vector<std::function<void(AssetDescriptor&)>>{
             [](AssetDescriptor& x) { x.sha256 = dz::json::Bytes(32, 9); },
             [](AssetDescriptor& x) { x.byteLength = 1; },
             [](AssetDescriptor& x) { x.role = dz::domain::AssetRole::captureVideo; }}) {
        auto conflicting = d;
        change(conflicting);
        try {
            p.registerAsset(conflicting);
            FAIL();
        } catch (const StackProjectError& e) {
            EXPECT_STREQ(e.what(), "A captured asset conflicts with an existing project asset.");
        }
        EXPECT_EQ(p, before);
    }
    try {
        p.registerAsset(descriptor(kOtherProject));
        FAIL();
    } catch (const StackProjectError& e) {
        EXPECT_STREQ(e.what(), "The captured asset belongs to a different project.");
    }
    auto invalid = descriptor(kOtherProject);
    invalid.sha256.clear();
    // The descriptor is both foreign and invalid, and the validation error wins, so descriptor
    // validation runs before the project check.
    EXPECT_THROW(p.registerAsset(invalid), dz::domain::AssetValidationError);  // validation comes first
    EXPECT_EQ(p, before);
}

TEST(StackProject, UpdateClipEditsTheFirstMatchOnly) {
    auto p = projectWith(2);
    // Edits reach the clip through the callback; an unknown id runs nothing and leaves the project
    // equal.
    p.updateClip(clip(2).id, [](StackClip& c) { c.name = "Soprano"; });
    EXPECT_EQ(p.clips()[1].name, "Soprano");
    auto before = p;
    p.updateClip(clip(42).id, [](StackClip& c) { c.name = "never"; });
    EXPECT_EQ(p, before);
}

TEST(StackProjectError, Messages) {
    // The message names the take's tempo first and the locked project tempo second, although the
    // arguments come in the opposite order.
    EXPECT_STREQ(StackProjectError::metronomeMismatch(120, 96).what(),
                 "This take uses 96 BPM, but the project is locked at 120 BPM. Record it again with the project's "
                 "metronome.");
    EXPECT_EQ(StackProjectError::tooManyClips(3).maximum(), 3);
}

// ---- the project file -------------------------------------------------------------

TEST(ProjectDocument, WritesSortedPrettyJsonAndReadsItBack) {
    // A project with assets, a slate session, a plan and a locked metronome must round-trip
    // exactly. The text is pretty-printed with sorted keys, so "assets" comes first, with " : "
    // separators and two-space indents. The project id is nested under "rawValue", while
    // referenceClipID is a bare upper-case string.
    auto p = projectWith(2);
    p.registerAsset(descriptor(kProject));
    p.setSlateSession(sessionFor(clip(2).id));
    p.draftPlan = draftPlanFor(kProject);
    p.metronomeLocked = true;
    auto text = encodeProjectDocument(p);
    EXPECT_EQ(text.rfind("{\n  \"assets\" : [", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("\"referenceClipID\" : \"00000000-0000-4000-8000-000000000001\""), std::string::npos);
    EXPECT_NE(text.find("\"id\" : {\n    \"rawValue\" : \"0000AAAA-0000-4000-8000-000000000001\"\n  }"),
              std::string::npos);
    EXPECT_EQ(decodeProjectDocument(text), p);

    StackProject bare;
    bare.name = "Bare";
    // Optional values that are absent leave their keys out entirely, while assets, metronome and
    // the two flags are always written.
    auto value = documentOf(bare);
    for (const char* key : {"assets", "metronome", "metronomeLocked", "isSyntheticDemo"})
        EXPECT_TRUE(value.contains(key)) << key;
    for (const char* key : {"referenceClipID", "guideSHA256", "slateSession", "draftPlan", "renderPlan"})
        EXPECT_FALSE(value.contains(key)) << key;

    auto broken = projectWith(1);
    // A NaN frame rate cannot be written as JSON, so encoding throws EncodingError instead of
    // producing text.
    broken.canvas.frameRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(encodeProjectDocument(broken), dz::json::EncodingError);
}

TEST(ProjectDocument, ReadingTable) {
    // The base document holds clips 1 to 3 with clip(1) as guide; each block edits its own copy.
    const auto base = documentOf(projectWith(3));

    {  // Nine clips read as eight; a ninth that was the guide gives way to the first.
        auto v = documentOf(projectWith(8));
        // The ninth clip is appended straight into the JSON, bypassing the eight-clip limit of the
        // model's edits, to test how the reader trims it.
        v["clips"].push_back(dz::json::encode(clip(9)));
        v["referenceClipID"] = clip(9).id.string();
        auto p = read(v);
        EXPECT_EQ(p.clips().size(), 8u);
        EXPECT_EQ(p.referenceClipID(), clip(1).id);
    }
    {  // A guide that names no clip: the first clip; without clips, none.
        auto v = base;
        v["referenceClipID"] = clip(42).id.string();
        EXPECT_EQ(read(v).referenceClipID(), clip(1).id);
        v["clips"] = dz::json::Value::array();
        EXPECT_FALSE(read(v).referenceClipID());
    }
    {  // Lower-case identifiers read, and are written back upper-case.
        auto v = base;
        v["referenceClipID"] = "00000000-0000-4000-8000-000000000002";
        v["id"]["rawValue"] = "0000aaaa-0000-4000-8000-000000000001";
        auto p = read(v);
        EXPECT_EQ(p.id, kProject);
        EXPECT_EQ(p.referenceClipID(), clip(2).id);
    }
    const Rejection assetsMessage{"assets",
                                  "A project asset descriptor is invalid, duplicated, or belongs to another project."};
    const Rejection planMessage{"draftPlan", "A saved draft or render plan belongs to another project."};
    {  // Without "id": assets cannot match the fresh identity; without assets a new identity.
        auto v = base;
        v.erase("id");
        auto p = read(v);
        EXPECT_NE(p.id, kProject);
        v["assets"] = dz::json::Value::array({dz::json::encode(descriptor(kProject))});
        EXPECT_EQ(readFailure(v), assetsMessage);
    }
    {
        auto v = base;
        auto d = descriptor(kProject);
        // Duplicate, foreign and invalid descriptors, here a ".." filename, all give the same
        // rejection under "assets". A single valid descriptor reads.
        v["assets"] = dz::json::Value::array({dz::json::encode(d), dz::json::encode(d)});
        EXPECT_EQ(readFailure(v), assetsMessage);
        v["assets"] = dz::json::Value::array({dz::json::encode(descriptor(kOtherProject))});
        EXPECT_EQ(readFailure(v), assetsMessage);
        auto invalid = d;
        invalid.originalFilename = "..";
        v["assets"] = dz::json::Value::array({dz::json::encode(invalid)});
        EXPECT_EQ(readFailure(v), assetsMessage);
        v["assets"] = dz::json::Value::array({dz::json::encode(d)});
        EXPECT_EQ(read(v).assets().size(), 1u);
    }
    {  // Plans of another project.
        auto v = base;
        // On reading, a plan of another project rejects the file, whereas the constructor quietly
        // drops it. A foreign render plan is also reported under the "draftPlan" path.
        v["draftPlan"] = dz::json::encode(draftPlanFor(kOtherProject));
        EXPECT_EQ(readFailure(v), planMessage);
        v["draftPlan"] = dz::json::encode(draftPlanFor(kProject));
        EXPECT_TRUE(read(v).draftPlan);
        v["renderPlan"] = dz::json::encode(renderPlanFor(kOtherProject));
        EXPECT_EQ(readFailure(v), planMessage);
        v["renderPlan"] = dz::json::encode(renderPlanFor(kProject));
        EXPECT_TRUE(read(v).renderPlan);
        auto badPlan = draftPlanFor(kProject);
        badPlan.layoutStyle = "3-grid";
        v["draftPlan"] = dz::json::encode(badPlan);
        // An unknown layout style surfaces as the plan's own validation error, not as a
        // DecodingError.
        EXPECT_THROW(read(v), dz::domain::BuildPlanValidationError);
    }
    {  // Defaults of optional keys; required ones.
        auto v = base;
        // These keys may be missing and fall back to defaults: a disabled metronome at 120 BPM and
        // volume 0.5, both flags false, and no assets.
        for (const char* key : {"metronome", "metronomeLocked", "isSyntheticDemo", "assets", "guideSHA256"})
            v.erase(key);
        auto p = read(v);
        EXPECT_EQ(p.metronome, dz::domain::MetronomeSettings());
        EXPECT_FALSE(p.metronome.isEnabled());
        EXPECT_EQ(p.metronome.bpm(), 120);
        EXPECT_EQ(p.metronome.volume(), 0.5);
        EXPECT_FALSE(p.metronomeLocked);
        EXPECT_FALSE(p.isSyntheticDemo);
        EXPECT_TRUE(p.assets().empty());
        // name, clips, canvas and masterBus are required; removing any one fails the read.
        for (const char* key : {"name", "clips", "canvas", "masterBus"}) {
            auto missing = base;
            missing.erase(key);
            EXPECT_THROW(read(missing), dz::json::DecodingError) << key;
        }
        auto empty = base;
        // An empty masterBus object is enough: each of its keys has a default.
        empty["masterBus"] = dz::json::Value::object();
        auto m = read(empty).masterBus;
        EXPECT_EQ(m.gainDB, 0);
        EXPECT_FALSE(m.compressorEnabled);
        EXPECT_FALSE(m.limiterEnabled);
        EXPECT_EQ(m.reverbAmount, 0);
        EXPECT_EQ(m.glueCompressionAmount, 35);
        EXPECT_EQ(m.glueCompressionMakeupDB, 1.5);
    }
    {  // A short guide digest is kept as read; a slate session of a missing clip is dropped.
        auto v = base;
        // The 16-byte digest is kept as read, even though the setter would refuse it. The unknown
        // key is ignored.
        v["guideSHA256"] = "AAAAAAAAAAAAAAAAAAAAAA==";
        v["slateSession"] = dz::json::encode(sessionFor(clip(42).id));
        v["unknownKey"] = true;
        auto p = read(v);
        EXPECT_EQ(p.guideSHA256, dz::json::Bytes(16, 0));
        EXPECT_FALSE(p.slateSession);
    }
    {  // The first failing key in reading order decides the error.
        // Reading follows a fixed key order and stops at the first failure. Assets are checked
        // before canvas is looked up, so the asset rejection beats the missing canvas. A missing
        // masterBus is found before the draft plan's project is checked, so keyNotFound wins
        // there.
        auto v = base;
        v["assets"] = dz::json::Value::array({dz::json::encode(descriptor(kOtherProject))});
        v.erase("canvas");
        EXPECT_EQ(readFailure(v), assetsMessage);

        auto plans = base;
        plans["draftPlan"] = dz::json::encode(draftPlanFor(kOtherProject));
        plans.erase("masterBus");
        try {
            read(plans);
            ADD_FAILURE();
        } catch (const dz::json::DecodingError& e) {
            EXPECT_EQ(e.kind(), dz::json::DecodingError::Kind::keyNotFound);
            EXPECT_EQ(e.path(), "masterBus");
        }
    }
    {  // A broken clip fails the whole file.
        auto v = base;
        // A clip missing audioSettings fails the whole document; bad clips are not skipped.
        v["clips"][1].erase("audioSettings");
        EXPECT_THROW(read(v), dz::json::DecodingError);
    }
}

// Each path joins keys with dots and writes array positions in brackets. what() begins with that
// path and ": ", so the message alone locates the bad value.
TEST(ProjectDocument, AWrongValueIsNamedByItsPlaceInTheFile) {
    const auto base = documentOf(projectWith(3));
    struct Case {
        std::function<void(dz::json::Value&)> edit;
        const char* path;
    };
    const Case cases[] = {
        {[](auto& v) { v["name"] = 7; }, "name"},
        {[](auto& v) { v["clips"][1]["name"] = 7; }, "clips[1].name"},
        {[](auto& v) { v["clips"][2]["audioSettings"]["volumeDB"] = "loud"; }, "clips[2].audioSettings.volumeDB"},
        {[](auto& v) { v["clips"][0].erase("audioSettings"); }, "clips[0].audioSettings"},
        {[](auto& v) { v["canvas"]["width"] = true; }, "canvas.width"},
    };
    for (const Case& c : cases) {
        auto v = base;
        c.edit(v);
        try {
            read(v);
            ADD_FAILURE() << c.path;
        } catch (const dz::json::DecodingError& e) {
            EXPECT_EQ(e.path(), c.path);
            EXPECT_EQ(std::string(e.what()).rfind(std::string(c.path) + ": ", 0), 0u) << e.what();
        }
    }
}

TEST(ProjectDocument, FileIsReplacedWholeAndReadsBack) {
    dz::testing::TemporaryFolder tmp;
    const auto path = tmp / "project.json";
    auto p = projectWith(2);
    // The file's bytes are exactly the encoded document.
    writeProjectDocument(p, path);
    EXPECT_EQ(dz::files::readFile(path), encodeProjectDocument(p));
    EXPECT_EQ(readProjectDocument(path), p);

    auto broken = p;
    broken.masterBus.gainDB = std::numeric_limits<double>::infinity();
    // Encoding happens before the file is touched. An infinite gain fails, the old file still
    // reads back, and the folder holds only that file, so no partial or temporary file is left
    // behind.
    EXPECT_THROW(writeProjectDocument(broken, path), dz::json::EncodingError);
    EXPECT_EQ(readProjectDocument(path), p);  // the old file is untouched
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), std::filesystem::directory_iterator()), 1);
    // A missing file fails with a system_error, not a DecodingError.
    EXPECT_THROW(readProjectDocument(tmp / "missing.json"), std::system_error);
}

TEST(ProjectDocument, EvidenceDatesAreSecondsSince2001) {
    auto p = projectWith(1);
    dz::timemap::ManualTimingCorrectionEvidence correction;
    correction.previousTimelineStart = dz::domain::RationalTime(0, 1);
    correction.correctedTimelineStart = dz::domain::RationalTime(1, 10);
    correction.correction = dz::domain::RationalTime(1, 10);
    // The fractional seconds value must come back unchanged, fraction included.
    correction.correctedAt = dz::Date{819000000.5};
    correction.producer = dz::domain::ProducerVersion::current("manual-sync", "1.0.0");
    correction.validate();
    p.updateClip(clip(1).id, [&](StackClip& c) { c.manualTimingCorrection = correction; });
    auto value = documentOf(p);
    // The date is written as the bare seconds number held by Date, not as a string.
    EXPECT_EQ(value["clips"][0]["manualTimingCorrection"]["correctedAt"], 819000000.5);
    EXPECT_EQ(read(value), p);
}

}  // namespace
