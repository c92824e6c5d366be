#pragma once
// The hub's log: plain lines on standard output with the prefix "[Dozazediz] ". Nothing
// secret is ever passed here: no token, link, key or address.

#include <string>
#include <string_view>
#include <vector>

namespace dz::localhub {

void hubLog(std::string_view line);

// While one exists, lines are kept here instead of being printed (for tests).
class HubLogCapture {
public:
    HubLogCapture();
    ~HubLogCapture();
    HubLogCapture(const HubLogCapture&) = delete;
    HubLogCapture& operator=(const HubLogCapture&) = delete;
    // Every line so far, with its prefix.
    std::vector<std::string> lines() const;
};

}  // namespace dz::localhub
