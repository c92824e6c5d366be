// The export command: a new file in the exports folder, the export engine on the
// executor, its progress on the status line.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "Dozazediz/Engines/ExportEngine.h"
#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::stores {

void ProjectStore::exportPanel() {
    if (project_.clips().empty()) {
        setStatusMessage("Import at least one take before exporting.");
        return;
    }
    // One export at a time; the slot stays taken until just after the result is shown.
    if (exportTask_.isOccupied()) {
        setStatusMessage(exportProgress_ ? exportProgress_->message : "Export already running.");
        return;
    }
    std::filesystem::path url;
    try {
        url = presentation::ExportDestination::defaultExportURL(project_.name, std::chrono::system_clock::now(),
                                                           videosDirectory_);
    } catch (const std::exception& error) {
        reportFailure(error.what(), FailureTopic::exporting);
        return;
    }
    startExport(project_, std::move(url));
}

void ProjectStore::startExport(models::StackProject project, std::filesystem::path url) {
    cancelWaveformAnalysis();
    settleFailure(FailureTopic::exporting);
    setExportProgress(presentation::ExportProgressState{0, "Starting export to " + url.filename().string() + "...", url});
    exportTask_.start(
        [&](loop::CancellationToken token) { return runExport(token, std::move(project), std::move(url)); });
}

loop::Task<void> ProjectStore::runExport(loop::CancellationToken token, models::StackProject project,
                                         std::filesystem::path url) {
    loop::MainLoop& loop = loop_;
    setStatusMessage("Exporting " + url.filename().string() + "...");
    // Each report goes to the loop in order, before the result; none reaches a store
    // that is gone.
    auto progress = [this, &loop, token, url](double fraction, const std::string& message) {
        loop.post([this, token, url, fraction, message] {
            if (!token.isCancelled()) reportExportProgress(fraction, message, url);
        });
    };
    // Cancelled when the store goes away or another project is opened: an export runs to
    // its end otherwise.
    auto work = [exportProject = exportProject_, project = std::move(project), url, progress = std::move(progress),
                 token] {
        if (exportProject) {
            exportProject(project, url, progress, token);
        } else {
            engines::ExportEngine().exportProject(project, url, progress, token);
        }
    };
    std::exception_ptr failure;
    try {
        co_await executor_.run(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (token.isCancelled()) co_return;
    setExportProgress(std::nullopt);
    if (failure) {
        reportFailure(loop::errorDescription(failure, "The export failed."), FailureTopic::exporting);
    } else {
        setLastExportURL(url);
        setStatusMessage(presentation::ExportDestinationPresentation::completedMessage(url));
    }
    // The slot is freed in a turn of its own, after the result has been shown.
    co_await loop::delay(loop, {});
    if (!token.isCancelled()) exportTask_.release(token);
}

void ProjectStore::endExport() {
    if (!exportTask_.isOccupied()) return;
    // The engine sees the token at its next frame or mix step and removes its unfinished
    // file; its reports and its end are dropped on the way back.
    exportTask_.cancel();
    setExportProgress(std::nullopt);
}

void ProjectStore::reportExportProgress(double fraction, const std::string& message, const std::filesystem::path& url) {
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    setExportProgress(presentation::ExportProgressState{clamped, message, url});
    setStatusMessage(presentation::ExportDestinationPresentation::progressLine(clamped, message));
}

}  // namespace dz::stores
