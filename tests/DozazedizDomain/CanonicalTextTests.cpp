// Every text of a domain record compares canonically: the precomposed and decomposed
// spellings of one text make equal records with equal hashes.

#include <gtest/gtest.h>

#include <string>

#include "DozazedizDomain/AssetModels.h"
#include "DozazedizDomain/BuildPlans.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "fixtures/CanonicalText.h"

using namespace dz::domain;
using dz::testing::expectCanonicalText;
using Text = const std::string&;

TEST(CanonicalText, ProducerStamps) {
    const ProducerVersion stamp{1, "Builder", "1.0", "b1"};
    // Each setter writes the given text into exactly one field, so each call exercises that field
    // alone while the rest of the base stamp stays as given.
    expectCanonicalText<ProducerVersion>(stamp, [](auto& p, Text s) { p.component = s; });
    expectCanonicalText<ProducerVersion>(stamp, [](auto& p, Text s) { p.version = s; });
    expectCanonicalText<ProducerVersion>(stamp, [](auto& p, Text s) { p.build = s; });
}

TEST(CanonicalText, AssetDescriptorsAndTheirParts) {
    // A locator is replaced through its factory rather than edited in place, so the text passes
    // through each factory in turn: app-support path, package-relative path and bookmark path.
    expectCanonicalText<AssetLocator>(AssetLocator::appSupportRelativePath("x"),
                                      [](auto& l, Text s) { l = AssetLocator::appSupportRelativePath("Media/" + s); });
    expectCanonicalText<AssetLocator>(AssetLocator::projectPackageRelativePath("x"), [](auto& l, Text s) {
        l = AssetLocator::projectPackageRelativePath("Assets/" + s);
    });
    expectCanonicalText<AssetLocator>(AssetLocator::appSupportRelativePath("x"), [](auto& l, Text s) {
        // The base is an app-support locator while the setter builds a bookmark; the bookmark
        // bytes stay fixed, so only the path text varies.
        l = AssetLocator::securityScopedBookmark({1, 2}, "/Users/a/" + s + ".mov");
    });
    expectCanonicalText<MediaMetadata>(MediaMetadata{}, [](auto& m, Text s) { m.codec = s; });

    // The descriptor gets a filename, a 32-byte digest and a locator first; the setters below then
    // reach text at three depths: a direct field, a path inside the locator and the codec inside
    // the metadata.
    AssetDescriptor descriptor;
    descriptor.originalFilename = "take.mov";
    descriptor.sha256 = Bytes(32, 1);
    descriptor.locator = AssetLocator::appSupportRelativePath("Media/take.mov");
    expectCanonicalText<AssetDescriptor>(descriptor, [](auto& d, Text s) { d.originalFilename = s + ".mov"; });
    expectCanonicalText<AssetDescriptor>(descriptor, [](auto& d, Text s) {
        d.locator = AssetLocator::projectPackageRelativePath(s + ".mov");
    });
    expectCanonicalText<AssetDescriptor>(descriptor, [](auto& d, Text s) { d.mediaMetadata.codec = s; });
}

TEST(CanonicalText, DraftPlans) {
    DraftClipSuggestion suggestion;
    suggestion.explanation = "The guide take.";
    expectCanonicalText<DraftClipSuggestion>(suggestion, [](auto& c, Text s) { c.explanation = s; });

    DraftPlan plan;
    plan.layoutStyle = "2-stack";
    plan.suggestions = {suggestion};
    // Two entries, so a setter can write the second one and show that texts past the first element
    // are compared canonically too.
    plan.explanations = {"Two takes.", "Levels set."};
    plan.producer = ProducerVersion::current("Builder", "1.0");
    expectCanonicalText<DraftPlan>(plan, [](auto& p, Text s) { p.layoutStyle = s; });
    expectCanonicalText<DraftPlan>(plan, [](auto& p, Text s) { p.explanations[1] = s; });
    expectCanonicalText<DraftPlan>(plan, [](auto& p, Text s) { p.suggestions[0].explanation = s; });
    expectCanonicalText<DraftPlan>(plan, [](auto& p, Text s) { p.producer.component = s; });
}
