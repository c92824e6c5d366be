/*
 * take() converts seconds to MediaTime at timescale 600 for both the take's length and its start
 * on the timeline, so tests can compare against times at the same scale. projectOf() uses a fixed
 * project name and, by default, a 64 × 112 canvas at 30 fps, the same size writeSolidClip writes
 * by default.
 */
#pragma once
// Takes and projects over fixture clips, for the engine tests.

#include <filesystem>
#include <string>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::testing {

inline models::StackClip take(const std::filesystem::path& path, const std::string& name, double durationSeconds,
                              double startSeconds = 0, models::ClipVisualLayout layout = {}) {
    models::StackClip::Parameters p;
    p.filePath = path.string();
    p.name = name;
    p.duration = media::MediaTime::fromSeconds(durationSeconds, 600);
    p.timelineStart = media::MediaTime::fromSeconds(startSeconds, 600);
    p.visualLayout = layout;
    return models::StackClip::make(std::move(p));
}

inline models::StackProject projectOf(std::vector<models::StackClip> clips,
                                      models::CanvasFrame canvas = {64, 112, 30}) {
    models::StackProject::Fields f;
    f.name = "Fixture";
    f.clips = std::move(clips);
    f.canvas = canvas;
    return models::StackProject(std::move(f));
}

}  // namespace dz::testing
