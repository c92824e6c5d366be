/*
 * Builds the values the window's open and save choosers are given. Movie patterns come from
 * VideoFileFilter, so the chooser and the drop filter accept the same extensions. A project that
 * has no file yet gets its proposed name from safeFilenameBase: each scalar of the trimmed name is
 * re-encoded as UTF-8 with unsafe characters replaced, and the result is trimmed again.
 */
#include "Dozazediz/Services/PanelConfigurations.h"

#include <algorithm>

#include "Dozazediz/Services/VideoFileFilter.h"
#include "Platform/Text/Text.h"

namespace dz::services {
namespace {

constexpr std::string_view kProjectFileSuffix = ".dozazediz.json";
constexpr std::string_view kUntitledName = "Untitled Dozazediz";

// Writes one scalar as 1 to 4 UTF-8 bytes according to its range; for example U+00E9 gives 0xC3
// 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isUnsafeInFileName(char32_t c) {
    constexpr std::u32string_view unsafe = U"/\\:?%*|\"<>";
    // Control characters are the C0 range below 0x20, DEL, and the C1 range 0x80 to 0x9F.
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    return control || unsafe.find(c) != std::u32string_view::npos;
}

}  // namespace

std::vector<std::string> filePatterns(PanelContentType type) {
    switch (type) {
    case PanelContentType::json: return {"*.json"};
    case PanelContentType::quickTimeMovie: return {"*.mov", "*.qt"};
    case PanelContentType::mpeg4Movie: return {"*.mp4", "*.m4v"};
    case PanelContentType::movie: {
        std::vector<std::string> patterns;
        // The extension set is unordered, so the patterns are sorted to give a stable list: hevc,
        // m4v, mov, mp4, qt.
        for (const auto& extension : VideoFileFilter::supportedExtensions()) patterns.push_back("*." + extension);
        std::sort(patterns.begin(), patterns.end());
        return patterns;
    }
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

SavePanelConfiguration PanelConfigurations::saveProject(
    std::string_view projectName, const std::optional<std::filesystem::path>& currentProjectURL,
    const std::optional<std::filesystem::path>& documentsDirectory) {
    SavePanelConfiguration configuration;
    configuration.allowedContentTypes = {PanelContentType::json};
    // An existing file wins and keeps its name unchanged; otherwise directoryURL stays none when
    // no documents folder is known.
    if (currentProjectURL) {
        configuration.nameFieldStringValue = currentProjectURL->filename().string();
        configuration.directoryURL = currentProjectURL->parent_path();
    } else {
        configuration.nameFieldStringValue = safeFilenameBase(projectName) + std::string(kProjectFileSuffix);
        configuration.directoryURL = documentsDirectory;
    }
    return configuration;
}

OpenPanelConfiguration PanelConfigurations::openProject() { return {{PanelContentType::json}, false}; }

OpenPanelConfiguration PanelConfigurations::importVideos() {
    return {{PanelContentType::movie, PanelContentType::quickTimeMovie, PanelContentType::mpeg4Movie}, true};
}

std::string PanelConfigurations::safeFilenameBase(std::string_view name) {
    std::string replaced;
    for (char32_t c : text::unicodeScalars(text::trimmed(name))) appendUtf8(replaced, isUnsafeInFileName(c) ? U'-' : c);
    // Trimming byte by byte on the UTF-8 text works because every byte of a multi-byte sequence is
    // 0x80 or above and never matches. Example: " My: Take " becomes "My- Take", while "..//.."
    // becomes "..--..", trims to nothing and yields the untitled name.
    const auto isTrimmed = [](char c) { return c == ' ' || c == '.' || c == '-'; };
    std::size_t begin = 0, end = replaced.size();
    while (begin < end && isTrimmed(replaced[begin])) ++begin;
    while (end > begin && isTrimmed(replaced[end - 1])) --end;
    if (begin == end) return std::string(kUntitledName);
    return replaced.substr(begin, end - begin);
}

}  // namespace dz::services
