#include "Dozazediz/Presentation/DropImportPresentation.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dz::presentation {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether `text` is written entirely in the characters a URL may hold (RFC 3986), with
// every "%" starting an escape of two hex digits. Spaces, quotes, line breaks and any
// character beyond ASCII keep a text from being a URL.
bool isURLText(std::string_view text) {
    if (text.empty()) return false;
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) continue;
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (kAllowed.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// A scheme is a letter followed by letters, digits, "+", "-" or ".", then ":".
bool hasScheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// A text already known to be URL text: with a scheme it is that URL; without one it is a
// relative reference, which names no file.
services::Url parsedURL(std::string_view text) {
    if (hasScheme(text)) return services::Url::parse(text);
    return services::Url{"", std::string(text)};
}

}  // namespace

const std::vector<std::string>& DropImportPresentation::acceptedTypes() {
    static const std::vector<std::string> types{kFileURLType, std::string(kMovieTypePrefix) + "*",
                                                kQuickTimeMovieType, kMPEG4MovieType};
    return types;
}

bool DropImportPresentation::acceptsDrag(bool offersLocalFileURL, const std::vector<std::string>& offeredTypes) {
    if (offersLocalFileURL) return true;
    return std::any_of(offeredTypes.begin(), offeredTypes.end(), [](const std::string& type) {
        return type.rfind(kMovieTypePrefix, 0) == 0 && type.size() > std::strlen(kMovieTypePrefix);
    });
}

std::optional<services::Url> DropImportPresentation::urlFromText(std::string_view text) {
    if (isURLText(text)) return parsedURL(text);
    return services::Url::file(std::string(text));
}

std::optional<services::Url> DropImportPresentation::urlFromBytes(std::string_view bytes) {
    if (!isURLText(bytes)) return std::nullopt;
    return parsedURL(bytes);
}

std::optional<services::Url> DropImportPresentation::fileURL(const DroppedRepresentation& representation) {
    std::optional<services::Url> url;
    switch (representation.kind) {
    case DroppedRepresentation::Kind::none: break;
    case DroppedRepresentation::Kind::url: url = representation.url; break;
    case DroppedRepresentation::Kind::text: url = urlFromText(representation.content); break;
    case DroppedRepresentation::Kind::bytes: url = urlFromBytes(representation.content); break;
    }
    if (!url || !url->isFileURL()) return std::nullopt;
    return url;
}

std::vector<services::Url> DropImportPresentation::droppedVideoURLs(const std::vector<DroppedRepresentation>& representations) {
    std::vector<services::Url> kept;
    for (const DroppedRepresentation& representation : representations)
        if (auto url = fileURL(representation); url && services::VideoFileFilter::isSupportedVideoURL(*url))
            kept.push_back(std::move(*url));
    return services::VideoFileFilter::uniqueSupportedVideoURLs(kept);
}

}  // namespace dz::presentation
