/*
 * Checks that QtProjectPanels::configure turns the store's panel configurations into QFileDialog
 * settings: accept mode, file mode, name filters, starting folder and proposed file name.
 */
#include "Dozazediz/Views/QtProjectPanels.h"

#include <gtest/gtest.h>

#include <QFileDialog>

#include "fixtures/TemporaryFolder.h"

namespace dz::views {
namespace {

TEST(QtProjectPanels, TheDialogsAskForWhatTheStoreConfigured) {
    QFileDialog open;
    QtProjectPanels::configure(open, services::PanelConfigurations::importVideos());
    EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFiles);
    // All video patterns must sit in one filter, so the dialog offers them together.
    ASSERT_EQ(open.nameFilters().size(), 1);
    // Camera files come in upper case, and the dialog matches case-sensitively.
    for (const char* pattern : {"*.mov", "*.MOV", "*.mp4", "*.MP4"}) {
        EXPECT_TRUE(open.nameFilters().front().contains(pattern)) << pattern;
    }

    QFileDialog project;
    QtProjectPanels::configure(project, services::PanelConfigurations::openProject());
    EXPECT_EQ(project.fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(project.nameFilters().front().contains("*.json"));

    testing::TemporaryFolder documents;
    QFileDialog save;
    QtProjectPanels::configure(save,
                               services::PanelConfigurations::saveProject("Duet: take 2", std::nullopt, documents.path()));
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save.directory().absolutePath().toStdString(), documents.path().string());
    ASSERT_EQ(save.selectedFiles().size(), 1);
    // The proposed name "Duet: take 2" comes back with the colon replaced by a hyphen and the
    // .dozazediz.json suffix added.
    EXPECT_TRUE(save.selectedFiles().front().endsWith("Duet- take 2.dozazediz.json"))
        << save.selectedFiles().front().toStdString();
}

}  // namespace
}  // namespace dz::views
