/*
 * Parses URL text into a scheme and a decoded path, reads the path's extension, and filters lists
 * of URLs down to local files with a supported video extension, optionally keeping one per path.
 * Text without a valid scheme is taken as a plain local path. Extension checks lower-case ASCII
 * only, so "MOV" and "mov" match.
 */
#include "Dozazediz/Services/VideoFileFilter.h"

#include <algorithm>
#include <cctype>

namespace dz::services {

namespace {

// Only A to Z change; bytes of 0x80 and above, such as UTF-8 sequences, pass through untouched.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A "%" is decoded only when two more characters follow and both are hex digits; otherwise
        // it is kept literally, so "50%" stays "50%".
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

Url Url::parse(std::string_view text) {
    // A scheme is letters, digits, "+", "-" and "." after a leading letter, then ":".
    std::size_t colon = text.find(':');
    bool hasScheme = colon != std::string_view::npos && colon > 0 &&
                     std::isalpha(static_cast<unsigned char>(text[0])) &&
                     std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                     });
    if (!hasScheme) return Url::file(std::string(text));

    Url url;
    url.scheme = lowerAscii(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    std::size_t end = rest.find_first_of("?#");
    // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the path;
    // "/a/b%20c.mov" decodes to "/a/b c.mov".
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    url.path = percentDecoded(rest);
    return url;
}

std::string Url::pathExtension() const {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    std::size_t slash = p.rfind('/');
    std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot + 1));
}

const std::vector<std::string>& VideoFileFilter::supportedExtensionsInOrder() {
    static const std::vector<std::string> extensions{"mov", "mp4", "m4v", "hevc", "qt"};
    return extensions;
}

const std::unordered_set<std::string>& VideoFileFilter::supportedExtensions() {
    // Built once from the ordered list, so both views hold the same extensions.
    static const std::unordered_set<std::string> extensions(supportedExtensionsInOrder().begin(),
                                                            supportedExtensionsInOrder().end());
    return extensions;
}

bool VideoFileFilter::isSupportedVideoURL(const Url& url) {
    return url.isFileURL() && supportedExtensions().count(lowerAscii(url.pathExtension())) > 0;
}

bool VideoFileFilter::isProjectFileURL(const Url& url) {
    return url.isFileURL() && lowerAscii(url.pathExtension()) == "json";
}

std::vector<Url> VideoFileFilter::supportedVideoURLs(const std::vector<Url>& urls) {
    std::vector<Url> out;
    for (const auto& url : urls)
        if (isSupportedVideoURL(url)) out.push_back(url);
    return out;
}

std::vector<Url> VideoFileFilter::uniqueSupportedVideoURLs(const std::vector<Url>& urls) {
    std::vector<Url> out;
    std::unordered_set<std::string> seen;
    for (auto& url : supportedVideoURLs(urls))
        if (seen.insert(url.path).second) out.push_back(std::move(url));
    return out;
}

}  // namespace dz::services
