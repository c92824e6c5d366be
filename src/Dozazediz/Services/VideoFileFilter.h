#pragma once
// Which dropped items, command-line paths and system-opened files are videos we import,
// and which are project files handed over in their place.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dz::services {

// A URL as the window and the command line hand them over: a scheme and a path.
struct Url {
    std::string scheme;  // lower case; "file" for local files
    std::string path;    // percent-decoded

    static Url file(std::string path) { return Url{"file", std::move(path)}; }
    // "file:///a/b.mov" (percent-decoded), "https://host/x.mov", or a plain path, which
    // is taken as a local file.
    static Url parse(std::string_view text);

    bool isFileURL() const { return scheme == "file"; }
    // The text after the last dot of the last path component, or "" without a dot.
    std::string pathExtension() const;

    friend bool operator==(const Url&, const Url&) = default;
};

struct VideoFileFilter {
    // Lower-case path extensions we accept.
    static const std::unordered_set<std::string>& supportedExtensions();
    // The same extensions in the order the user is told them.
    static const std::vector<std::string>& supportedExtensionsInOrder();
    static bool isSupportedVideoURL(const Url& url);
    // A local file of the kind Open Project takes (".json", any capitals). Handed over as
    // if it were a video (the desktop's "Open with", the command line), it is told to the
    // user as no video rather than passed over in silence.
    static bool isProjectFileURL(const Url& url);
    // The supported ones, in the order given, duplicates included.
    static std::vector<Url> supportedVideoURLs(const std::vector<Url>& urls);
    // As above, keeping only the first URL of each path text (compared as is).
    static std::vector<Url> uniqueSupportedVideoURLs(const std::vector<Url>& urls);
};

}  // namespace dz::services
