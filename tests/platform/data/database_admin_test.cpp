// Checking a database before serving it, and copying a SQLite database while
// it is written to.
#include "platform/data/database_admin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/data/connection.h"
#include "platform/data/db_backend.h"
#include "support/test_db.h"
#include "support/test_pg.h"

namespace oapx1 {
namespace {

namespace fs = std::filesystem;
using Kind = DatabaseProblem::Kind;

TEST(DatabaseAdmin, check_names_each_problem_and_creates_nothing) {
  testing::TestDb with_schema;
  testing::TestDb without_schema(false);
  without_schema.exec("create table Other (x integer)");
  const std::string missing =
      ::testing::TempDir() + "oapx1-missing-" + std::to_string(getpid()) + ".db";
  struct Case {
    std::string url;
    std::optional<Kind> kind;
    std::string says;
  } cases[] = {
      {with_schema.url(), std::nullopt, ""},
      {without_schema.url(), Kind::kNoSchema, "has no application schema"},
      {"sqlite:" + missing, Kind::kMissing, "does not exist"},
      {"sqlite:", Kind::kUnsupported, "names no file"},
      {"sqlite:" + ::testing::TempDir(), Kind::kUnreachable, "is a folder"},
      // A folder no one may create files in, root included.
      {"sqlite:/proc/self/status", Kind::kUnwritable,
       "the folder /proc/self of the database file /proc/self/status cannot be written"},
      {"mysql://x", Kind::kUnsupported, "unsupported database URL \"mysql://x\""},
      {"oa.db", Kind::kUnsupported, "unsupported"},
      {"postgresql://u:secret@127.0.0.1:1/db", Kind::kUnreachable,
       "cannot open postgresql://u:***@"},
  };
  for (const Case& c : cases) {
    const auto problem = check_database(c.url);
    ASSERT_EQ(problem.has_value(), c.kind.has_value()) << c.url;
    if (!problem) continue;
    EXPECT_EQ(problem->kind, *c.kind) << c.url;
    EXPECT_NE(problem->message.find(c.says), std::string::npos) << problem->message;
    EXPECT_EQ(problem->message.find('\n'), std::string::npos) << problem->message;
    EXPECT_EQ(problem->message.find("secret"), std::string::npos) << problem->message;
  }
  EXPECT_FALSE(fs::exists(missing));
  testing::PgTestSchema pg("admin");
  if (!pg.url().empty()) {
    EXPECT_EQ(check_database(pg.url()), std::nullopt);
  }
}

TEST(DatabaseAdmin, backup_is_a_consistent_copy_taken_while_rows_are_written) {
  testing::TestDb db;
  db.exec("create table T (ID integer primary key, Pair integer not null)");
  std::string target;
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  // Each transaction writes two rows; a consistent copy never holds an odd count.
  std::thread writer([&] {
    Connection conn;
    conn.Open(Variant(db.url()));
    while (!stop) {
      conn.execute_script(
          "begin; insert into T (Pair) values (1); insert into T (Pair) values (2); commit;");
      ++written;
    }
    conn.Close();
  });
  while (written < 20) std::this_thread::yield();
  for (int round = 0; round < 5; ++round) {
    const int before = written;
    // A name per round: the pool keeps the engine connection of each URL open.
    target = db.path() + ".backup" + std::to_string(round);
    backup_sqlite_database(db.url(), target);
    Connection copy;
    copy.Open(Variant("sqlite:" + target));
    const DbResult rows = copy.session().run("select count(*), sum(Pair) from T", {});
    const DbResult check = copy.session().run("pragma integrity_check", {});
    copy.Close();
    const int64_t count = rows.rows[0][0].to_integer();
    EXPECT_EQ(count % 2, 0);
    EXPECT_GE(count, 2 * before);
    EXPECT_EQ(rows.rows[0][1].to_integer(), count / 2 * 3);
    EXPECT_EQ(check.rows[0][0].str(), "ok");
  }
  stop = true;
  writer.join();

  // A failed backup leaves the earlier copy and no partial file behind.
  const auto size = fs::file_size(target);
  EXPECT_THROW(backup_sqlite_database("sqlite:/nonexistent/oa.db", target), std::runtime_error);
  EXPECT_THROW(backup_sqlite_database(db.url(), db.path()), std::runtime_error);
  EXPECT_THROW(backup_sqlite_database("postgresql://x@y/z", target), std::runtime_error);
  EXPECT_EQ(fs::file_size(target), size);
  for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path()))
    EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace oapx1
