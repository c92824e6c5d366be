#pragma once
// Dropping files on the main window: which drags make the window a target, how each
// offered representation becomes a URL, which of those are local video files to import,
// and the drop overlay's texts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dozazediz/Services/VideoFileFilter.h"

namespace dz::presentation {

// One representation a drag offers, as it was loaded.
struct DroppedRepresentation {
    enum class Kind { none, url, text, bytes };
    Kind kind = Kind::none;
    std::optional<services::Url> url;  // kind url
    std::string content;     // kind text (UTF-8) or bytes

    static DroppedRepresentation ofURL(services::Url url) { return {Kind::url, std::move(url), {}}; }
    static DroppedRepresentation ofText(std::string text) { return {Kind::text, std::nullopt, std::move(text)}; }
    static DroppedRepresentation ofBytes(std::string bytes) { return {Kind::bytes, std::nullopt, std::move(bytes)}; }
};

namespace DropImportPresentation {

// The content types the window accepts, as MIME types: a file URL list, any movie, a
// QuickTime movie, an MPEG-4 movie. "video/" + anything stands for any movie.
inline constexpr const char* kFileURLType = "text/uri-list";
inline constexpr const char* kMovieTypePrefix = "video/";
inline constexpr const char* kQuickTimeMovieType = "video/quicktime";
inline constexpr const char* kMPEG4MovieType = "video/mp4";
const std::vector<std::string>& acceptedTypes();

inline constexpr const char* kOverlayTitle = "Drop videos to import";
inline constexpr const char* kOverlayDetail = "Dozazediz accepts up to 8 local .mov, .mp4, or .m4v files.";

// Whether a drag makes the window a target: it carries a local file URL, or offers a
// movie type. Plain text does not.
bool acceptsDrag(bool offersLocalFileURL, const std::vector<std::string>& offeredTypes);

// The URL that a text names: the text parsed as a URL, or, when it does not parse as one,
// the text taken as a file path. "/tmp/a.mov" parses (without a scheme).
std::optional<services::Url> urlFromText(std::string_view text);
// The URL whose bytes these are; none when they do not form a URL.
std::optional<services::Url> urlFromBytes(std::string_view bytes);
// A representation's URL when it is a file URL; none for web addresses, other schemes,
// URLs without a scheme and everything that is not a URL.
std::optional<services::Url> fileURL(const DroppedRepresentation& representation);

// The local video files among the representations, each file once, in the order given.
std::vector<services::Url> droppedVideoURLs(const std::vector<DroppedRepresentation>& representations);

}  // namespace DropImportPresentation

}  // namespace dz::presentation
