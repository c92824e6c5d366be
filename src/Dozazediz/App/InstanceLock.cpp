/*
 * Takes the single-editor lock and tells two failures apart: a lock held by another process gives
 * nothing with an empty reason, while a folder that cannot be created, or any exception, gives
 * nothing with a one-line reason.
 */
#include "Dozazediz/App/InstanceLock.h"

#include <exception>
#include <system_error>

#include "Platform/Files/ApplicationFolders.h"

namespace dz::app {

namespace fs = std::filesystem;

std::optional<DozazedizInstanceLock> DozazedizInstanceLock::acquire(const std::optional<fs::path>& directory,
                                                                    std::string* whyNot) {
    const auto fail = [&](const std::string& reason) -> std::optional<DozazedizInstanceLock> {
        if (whyNot) *whyNot = reason;
        return std::nullopt;
    };
    // Cleared first, so a reason left in the caller's string is not mistaken for a failure when
    // another editor holds the lock.
    if (whyNot) whyNot->clear();
    try {
        const fs::path folder = directory ? *directory : files::applicationSupportDirectory();
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) return fail("Could not create " + folder.string() + ": " + error.message());
        auto lock = files::FileLock::tryAcquire(folder / kInstanceLockFileName, 0600);
        if (!lock) return std::nullopt;  // another editor holds it
        return DozazedizInstanceLock(std::move(*lock));
    } catch (const std::exception& error) {
        return fail(std::string("Could not take the single-instance lock: ") + error.what());
    }
}

}  // namespace dz::app
