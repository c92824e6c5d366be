/*
 * Writes prefixed log lines to standard output under a mutex, or into a shared buffer while a
 * HubLogCapture exists.
 */
#include "DozazedizLocalHub/HubLog.h"

#include <cstdio>
#include <mutex>
#include <optional>

namespace dz::localhub {
namespace {

std::mutex logMutex;
// Engaged only while a capture exists; a second capture empties it, and destroying either capture
// ends capturing.
std::optional<std::vector<std::string>> captured;

}  // namespace

void hubLog(std::string_view line) {
    std::string text = "[Dozazediz] ";
    text.append(line);
    std::lock_guard lock(logMutex);
    // Captured lines lack the newline that printed ones get.
    if (captured) {
        captured->push_back(std::move(text));
        return;
    }
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

HubLogCapture::HubLogCapture() {
    std::lock_guard lock(logMutex);
    captured.emplace();
}

HubLogCapture::~HubLogCapture() {
    std::lock_guard lock(logMutex);
    captured.reset();
}

std::vector<std::string> HubLogCapture::lines() const {
    std::lock_guard lock(logMutex);
    return captured ? *captured : std::vector<std::string>{};
}

}  // namespace dz::localhub
