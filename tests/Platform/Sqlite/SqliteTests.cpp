/*
 * Tests the SQLite wrapper against files in a temporary folder. The calls covered are
 * Connection::open with OpenFlags, exec giving nothing on success and an error text otherwise,
 * prepare giving a statement or nothing, and a statement's bind, step and column calls. Errors are
 * read back as SQLite's own messages.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"
#include "fixtures/TemporaryFolder.h"

using namespace dz::sqlite;
using dz::testing::TemporaryFolder;

// The first connection ends with its block, so the read-only second one, opened without create,
// can only see what reached the file.
TEST(Sqlite, RoundTripsEveryBoundTypeAndKeepsRowsAcrossConnections) {
    TemporaryFolder folder;
    const auto path = folder / "data.sqlite";
    {
        auto db = Connection::open(path, OpenFlags{});
        ASSERT_TRUE(db);
        ASSERT_FALSE(db->exec("CREATE TABLE t (a TEXT, b BLOB, c INTEGER, d REAL, e TEXT);"));
        auto insert = db->prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?);");
        ASSERT_TRUE(insert);
        const std::vector<std::uint8_t> blob{0, 1, 2, 255};
        // Parameters are numbered from 1, while the columns below are read from 0.
        EXPECT_TRUE(insert->bindText(1, "caf\xc3\xa9"));
        EXPECT_TRUE(insert->bindBlob(2, blob));
        // -9007199254740993 is -(2^53 + 1), which no double holds, so it would change if it were
        // kept as a floating value.
        EXPECT_TRUE(insert->bindInt64(3, -9007199254740993));
        // The half shows whether the stored real kept its fraction.
        EXPECT_TRUE(insert->bindDouble(4, 978307200.5));
        EXPECT_TRUE(insert->bindNull(5));
        EXPECT_EQ(insert->step(), StepResult::done);
    }
    auto db = Connection::open(path, OpenFlags{.readWrite = false, .create = false});
    ASSERT_TRUE(db);
    auto select = db->prepare("SELECT a, b, c, d, e FROM t;");
    ASSERT_TRUE(select);
    ASSERT_EQ(select->step(), StepResult::row);
    EXPECT_EQ(select->columnText(0), "caf\xc3\xa9");
    EXPECT_EQ(select->columnBlob(1), (std::vector<std::uint8_t>{0, 1, 2, 255}));
    EXPECT_EQ(select->columnInt64(2), -9007199254740993);
    EXPECT_EQ(select->columnDouble(3), 978307200.5);
    EXPECT_TRUE(select->columnIsNull(4));
    EXPECT_FALSE(select->columnIsNull(0));
    EXPECT_EQ(select->step(), StepResult::done);
}

TEST(Sqlite, ReportsSqlitesOwnErrorTexts) {
    TemporaryFolder folder;
    auto db = Connection::open(folder / "data.sqlite", OpenFlags{});
    ASSERT_TRUE(db);
    auto execError = db->exec("CREATE TABLE broken (a,);");
    ASSERT_TRUE(execError);
    EXPECT_NE(execError->find("syntax error"), std::string::npos) << *execError;

    EXPECT_FALSE(db->prepare("SELECT * FROM missing;"));
    EXPECT_NE(db->errorMessage().find("no such table"), std::string::npos) << db->errorMessage();
    EXPECT_FALSE(db->prepare("   ")) << "a text without a statement prepares nothing";

    ASSERT_FALSE(db->exec("CREATE TABLE k (id INTEGER PRIMARY KEY);"));
    auto insert = db->prepare("INSERT INTO k VALUES (1);");
    ASSERT_EQ(insert->step(), StepResult::done);
    auto again = db->prepare("INSERT INTO k VALUES (1);");
    // The duplicate key is refused at step, not at prepare, and errorMessage then names the UNIQUE
    // constraint.
    EXPECT_EQ(again->step(), StepResult::error);
    EXPECT_NE(db->errorMessage().find("UNIQUE"), std::string::npos) << db->errorMessage();
}

TEST(Sqlite, OpeningFailsWithoutCreateOrInAMissingFolder) {
    TemporaryFolder folder;
    EXPECT_FALSE(Connection::open(folder / "absent.sqlite", OpenFlags{.create = false}));
    EXPECT_FALSE(Connection::open(folder / "no" / "such" / "folder.sqlite", OpenFlags{}));
    // The open that failed without create left no file behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "absent.sqlite"));
}
