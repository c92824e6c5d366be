#pragma once
// A project package with media files registered as assets inside it, for the external
// sync preparation and import tests.

#include <filesystem>
#include <string>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "DozazedizDomain/AssetModels.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Files/Files.h"
#include "fixtures/MediaFixtures.h"
#include "fixtures/SyntheticPerformance.h"

namespace dz::testing {

struct PackageMedia {
    domain::AssetDescriptor descriptor;
    std::filesystem::path path;
    models::StackClip clip;
};

class SyncPackage {
public:
    domain::ProjectID projectID;
    TemporaryFolder folder;
    std::filesystem::path root = folder / "Package";

    // A sound file (AAC in MPEG-4 audio) of the samples at `rate`, under Assets/Original,
    // with its descriptor and a take that uses it. One channel per gain, each holding the
    // samples times its gain.
    PackageMedia addAudio(const std::string& name, const std::vector<float>& samples, int rate = 48000,
                          const std::vector<float>& channelGains = {1.0f}) {
        const std::string relative = "Assets/Original/" + name;
        const std::filesystem::path path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        ClipSpec recipe;
        recipe.width = 0;
        recipe.sampleRate = rate;
        recipe.channelCount = static_cast<int>(channelGains.size());
        recipe.audioFrames = static_cast<std::int64_t>(samples.size());
        recipe.sound = [&samples, &channelGains](std::int64_t n, int channel) {
            return samples[static_cast<std::size_t>(n)] * channelGains[static_cast<std::size_t>(channel)];
        };
        writeClip(path, recipe);
        return registered(name, path, relative, static_cast<double>(samples.size()) / rate);
    }

    // A movie without sound.
    PackageMedia addSilentMovie(const std::string& name) {
        const std::string relative = "Assets/Original/" + name;
        const std::filesystem::path path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        writeClip(path, ClipSpec{});
        return registered(name, path, relative, 0.4);
    }

private:
    PackageMedia registered(const std::string& name, const std::filesystem::path& path, const std::string& relative,
                            double seconds) {
        domain::AssetDescriptor d;
        d.projectID = projectID;
        d.originalFilename = name;
        d.byteLength = std::filesystem::file_size(path);
        d.sha256 = domain::Bytes(32, static_cast<std::uint8_t>(name.size()));
        d.locator = domain::AssetLocator::projectPackageRelativePath(relative);
        models::StackClip::Parameters p;
        p.assetID = d.id;
        p.filePath = path.string();
        p.name = name;
        p.duration = media::MediaTime::fromSeconds(seconds, 60000);
        return {d, path, models::StackClip::make(p)};
    }
};

}  // namespace dz::testing
