/*
 * Turns the store's open and save panel configurations into modal QFileDialogs over the parent
 * window and returns the chosen files as filesystem paths. Each run builds a new dialog on the
 * stack and passes it through configure(), which sets the mode, the filters and, for saving, the
 * starting folder and proposed name. It then runs the dialog with exec(). A dialog closed any way
 * but Accept gives an empty list or no path.
 */
#include "Dozazediz/Views/QtProjectPanels.h"

#include <QFileDialog>
#include <QStringList>

namespace dz::views {

namespace fs = std::filesystem;

namespace {

// One filter naming every accepted pattern: the panels accept any of their kinds at once.
// The patterns are lower case and the dialog matches them case-sensitively on Linux, so
// each comes in upper case too (cameras write "IMG_0001.MOV").
QStringList nameFilters(const std::vector<services::PanelContentType>& types) {
    QStringList patterns;
    for (const auto type : types) {
        for (const auto& pattern : services::filePatterns(type)) {
            for (const QString& p : {QString::fromStdString(pattern), QString::fromStdString(pattern).toUpper()}) {
                // A pattern listed by two types, or already in upper case, is added once. For
                // example, "*.mov" adds "*.mov" and "*.MOV".
                if (!patterns.contains(p)) patterns << p;
            }
        }
    }
    // With no patterns, no filter is set, rather than a "Supported files ()" entry.
    if (patterns.isEmpty()) return {};
    return {QStringLiteral("Supported files (%1)").arg(patterns.join(' '))};
}

fs::path toPath(const QString& file) { return fs::path(file.toStdString()); }

}  // namespace

void QtProjectPanels::configure(QFileDialog& dialog, const services::OpenPanelConfiguration& configuration) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Both modes accept only files that already exist.
    dialog.setFileMode(configuration.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters(configuration.allowedContentTypes));
}

void QtProjectPanels::configure(QFileDialog& dialog, const services::SavePanelConfiguration& configuration) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters(configuration.allowedContentTypes));
    // With no directory given, the dialog keeps its own starting folder.
    if (configuration.directoryURL) dialog.setDirectory(QString::fromStdString(configuration.directoryURL->string()));
    dialog.selectFile(QString::fromStdString(configuration.nameFieldStringValue));
}

std::vector<fs::path> QtProjectPanels::runOpenPanel(const services::OpenPanelConfiguration& configuration) {
    QFileDialog dialog(parent_);
    configure(dialog, configuration);
    // Cancelling gives the same empty list as choosing nothing.
    if (dialog.exec() != QDialog::Accepted) return {};
    std::vector<fs::path> chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.push_back(toPath(file));
    return chosen;
}

std::optional<fs::path> QtProjectPanels::runSavePanel(const services::SavePanelConfiguration& configuration) {
    QFileDialog dialog(parent_);
    configure(dialog, configuration);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // Checked before front(), which needs a non-empty list.
    if (files.isEmpty()) return std::nullopt;
    return toPath(files.front());
}

}  // namespace dz::views
