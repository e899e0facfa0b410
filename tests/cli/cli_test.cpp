// The oapx1 command as operators and scripts use it: exit codes, streams and
// the JSON of `call`.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "support/run_command.h"
#include "support/smtp_sink.h"
#include "support/test_db.h"
#include "support/test_pg.h"

namespace oapx1 {
namespace {

using nlohmann::json;
using testing::Outcome;
using testing::run;
using testing::TestDb;

class Cli : public ::testing::Test {
 protected:
  Cli() { db.exec_file("tests/golden/fixture.sql"); }
  std::string common() const {
    return "--db sqlite:" + db.path() +
           " --session UserName=admin --session SystemURL=/oa/ --application TavrinOAURL=/oa/";
  }
  json call(const std::string& args) {
    const Outcome r = run("call " + args + " " + common());
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
  }
  TestDb db;
};

TEST_F(Cli, request_writes_the_page_in_code_page_936_or_utf8) {
  const Outcome gbk = run("request --query OAID=7 " + common());
  EXPECT_EQ(gbk.status, 0);
  EXPECT_NE(gbk.out.find("\xc1\xf7\xb3\xcc\xcd\xbc\xc9\xe8\xbc\xc6"), std::string::npos);  // 流程图设计
  const Outcome utf8 = run("request --utf8 --query OAID=7 " + common());
  EXPECT_NE(utf8.out.find("<title>流程图设计</title>"), std::string::npos);
  EXPECT_TRUE(utf8.out.ends_with("</SCRIPT>\r\n "));
  EXPECT_EQ(utf8.err, "");
}

TEST_F(Cli, request_prints_events_on_stderr_and_still_exits_zero) {
  db.exec("drop table OA_AnQuan");
  const Outcome r = run("request --utf8 --query OAID=7 " + common());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "event 1:  -2147217865no such table: OA_AnQuan LINE #0 Routine : "
            "tvwortqflowjiedia.tvdb_connI_init\n");
}

TEST_F(Cli, usage_errors_exit_with_two) {
  for (const char* args : {"call nosuch", "call getnamefromid '\"a\"'", "call getnamefromid 1 2 3 x",
                           "request --query NOEQUALS", "request --now yesterday", "frobnicate",
                           "call showpopwindow '\"t\"' --field nosuch=1"}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("oapx1: "), std::string::npos) << args;
  }
}

TEST_F(Cli, call_returns_result_fields_and_lookups) {
  const json j = call(R"(getnamefromid '"OA_Flow_Model_JieDian"' '"JieDianName"' '"OAID"' 7)");
  EXPECT_EQ(j["result"], (json{{"type", "string"}, {"value", "起草<1> & \"审核\""}}));
  EXPECT_EQ(j["args"][3], (json{{"type", "integer"}, {"value", 7}}));
  EXPECT_EQ(j["fields"]["sql"]["value"], "select JieDianName from OA_Flow_Model_JieDian where OAID = '7'");
  EXPECT_EQ(j["fields"]["timeoutvalue"], (json{{"type", "integer"}, {"value", 45}}));
  EXPECT_EQ(j["output"], "");  // the initialisers' output is discarded
  EXPECT_EQ(j["events"], json::array());
}

TEST_F(Cli, call_with_markers_and_preset_fields_renders_a_frame_and_a_form) {
  const json frame = call(R"(showpopwindow '"标题"' --callbacks markers)");
  const std::string out = frame["output"];
  EXPECT_LT(out.find("[winmenu]"), out.find("[showcontent]"));
  EXPECT_NE(out.find(" align=absMiddle>标题</p></TD>"), std::string::npos);

  const json list = call(R"(funshowflow '"c"' '"t"' true null --callbacks markers --field pagesize=20 )"
                        R"(--field recordcount=45 --field currentpage=2 --field 'sortcolumn="a\"b"')");
  const std::string listed = list["output"];
  EXPECT_LT(listed.find("[winmenu]"), listed.find("[showcontent]"));
  EXPECT_LT(listed.find("[showcontent]"), listed.find("<input name=\"lastPg\" type=\"hidden\" value=\"3\">"));
  EXPECT_NE(listed.find("<input name=\"sortColumn\" type=\"hidden\" value=\"a&quot;b\">"), std::string::npos);
  EXPECT_EQ(list["events"], json::array());

  // A stored number 1 selects the option "1" as the text "1" does.
  const json form = call(R"(showcontent --field BanLiType=1 --field youjiantixing=null)");
  const std::string html = form["output"];
  EXPECT_NE(html.find("<OPTION  selected  value=\"1\">办理式</OPTION>"), std::string::npos);
  EXPECT_NE(html.find("name=youjiantixing  ><label"), std::string::npos);  // null: unchecked
}

TEST_F(Cli, call_reads_arguments_from_files_and_lists_methods) {
  const std::string path = ::testing::TempDir() + "oapx1-arg-" + std::to_string(getpid()) + ".json";
  std::ofstream(path) << R"({"type":"date","value":"2026-05-06 09:07:03"})";
  const json j = call("getidfromid '\"OA_Flow_BiaoDan\"' '\"ZhengWenType\"' '\"OAID\"' @" + path);
  EXPECT_EQ(j["args"][3], (json{{"type", "date"}, {"value", "2026-05-06 09:07:03"}}));
  const Outcome list = run("call --list");
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("getnamefromid 4\n"), std::string::npos);
  EXPECT_NE(list.out.find("I_init 0\n"), std::string::npos);
}

// Every method declared on the page class, from its header: the declarations
// of the library part (before the page variables), without our own helper.
std::set<std::string> declared_methods() {
  const std::string header = testing::read_source_file("src/host/page.h");
  const size_t begin = header.find("class Page {");
  const size_t end = header.find("// --- Page variables", begin);
  const std::string body = header.substr(begin, end - begin);
  const std::regex declaration(R"(\n  (?:virtual )?(?:void|Variant) (\w+)\()");
  std::set<std::string> names;
  for (std::sregex_iterator it(body.begin(), body.end(), declaration), last; it != last; ++it)
    names.insert((*it)[1]);
  names.erase("run_include_initialisers");
  return names;
}

TEST_F(Cli, call_lists_exactly_the_methods_the_page_class_declares) {
  const Outcome list = run("call --list");
  ASSERT_EQ(list.status, 0);
  std::set<std::string> listed;
  std::istringstream lines(list.out);
  for (std::string name, argc; lines >> name >> argc;) listed.insert(name);
  const std::set<std::string> declared = declared_methods();
  ASSERT_GT(declared.size(), 30u);  // the header was read
  for (const std::string& name : declared) EXPECT_TRUE(listed.count(name)) << name << " is not in call --list";
  for (const std::string& name : listed) EXPECT_TRUE(declared.count(name)) << name << " is not declared on Page";
}

TEST_F(Cli, call_keeps_numbers_beyond_whole_variants_as_doubles) {
  const json j = call("getnamefromid '\"OA_AnQuan\"' '\"TimeOut\"' '\"OAID\"' 18446744073709551615");
  EXPECT_EQ(j["args"][3]["type"], "double");
  EXPECT_EQ(j["args"][3]["value"], 18446744073709551615.0);
}

TEST_F(Cli, db_init_creates_the_demo_database_idempotently) {
  TestDb fresh(false);
  for (int n = 0; n < 2; ++n) {
    const Outcome r = run("db init --demo --db sqlite:" + fresh.path());
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(fresh.scalar("select JieDianName from OA_Flow_Model_JieDian where OAID=1"), "拟稿");
  EXPECT_EQ(fresh.scalar("select Value from OAPX1_Setup where Name='demo'"), "1");
}

TEST_F(Cli, history_prints_a_nodes_changes_newest_first_with_display_names) {
  db.exec("INSERT INTO OAPX1_NodeHistory (NodeID, UserName, TureName, IPAddress, Outcome, Remark, Changes, "
          "ChangedAt) VALUES "
          "(7, 'zhangsan', '张三', '10.0.0.2', 'saved', '', '[[\"FenFaUser\",\"\",\";lisi;gone;\"]]', "
          "'2026-01-02 09:00:00'),"
          "(7, 'lisi', '李四', '10.0.0.3', 'forbidden', 'x', '[[\"JieDianName\",\"a\",\"b\"]]', "
          "'2026-01-03 09:00:00'),"
          "(8, 'admin', '陈志远', '10.0.0.1', 'saved', '', '[]', '2026-01-04 09:00:00')");
  Outcome r = run("history --node 7 --db sqlite:" + db.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "#2  2026-01-03 09:00:00  李四 (lisi)  10.0.0.3  未保存：没有流程设置权限\n"
            "  x\n"
            "  节点名称: a -> b\n"
            "#1  2026-01-02 09:00:00  张三 (zhangsan)  10.0.0.2  已保存\n"
            "  默认分发用户:  -> 李四（lisi）、gone（不存在）\n");
  r = run("history --node 7 --limit 1 --db sqlite:" + db.path());
  EXPECT_EQ(r.out.find("张三"), std::string::npos);
  EXPECT_NE(r.out.find("李四 (lisi)"), std::string::npos);
  EXPECT_EQ(run("history --db sqlite:" + db.path()).status, 2);
  EXPECT_EQ(run("history --node x --db sqlite:" + db.path()).status, 2);
}

TEST_F(Cli, history_prints_a_page_and_db_prune_takes_its_days_from_the_flag_or_the_config) {
  db.exec("INSERT INTO OAPX1_NodeHistory (NodeID, UserName, Outcome, Changes, ChangedAt) VALUES "
          "(7, 'u1', 'saved', '[]', '2026-01-01 09:00:00'), (7, 'u2', 'saved', '[]', '2026-01-02 09:00:00')");
  db.exec("INSERT INTO OA_Log (Remark, LogTime) VALUES ('old', '2000-01-01 00:00:00')");
  const std::string at = " --db sqlite:" + db.path(), conf = db.path() + ".conf";
  std::ofstream(conf) << "retention-days = 9000\n";
  struct Case {
    std::string args;
    int status;
    std::string out;  // the start of standard output
  } cases[] = {
      {"history --node 7 --limit 1 --page 2", 0, "#1  2026-01-01 09:00:00   (u1)"},
      {"history --node 7 --page 0", 2, ""},
      {"db prune --config " + conf, 0, "removed 0 node history lines and 1 audit log lines older than 9000 days\n"},
      {"db prune --days 1", 0, "removed 2 node history lines and 0 audit log lines older than 1 days\n"},
      {"db prune --days 0", 2, ""},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args + at);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args;
  }
  std::remove(conf.c_str());
}

TEST_F(Cli, serve_refuses_a_database_it_cannot_use_before_listening) {
  TestDb bare(false);
  bare.exec("create table Other (x integer)");
  const std::string missing = db.path() + ".missing";
  struct Case {
    std::string args, env, says;
  } cases[] = {
      {"--db mysql://x", "", "unsupported database URL \"mysql://x\""},
      {"--db oa.db", "", "unsupported database URL \"oa.db\""},
      {"", "OAPX1_DB=mysql://x", "from: the environment variable OAPX1_DB"},
      {"--db sqlite:" + missing, "",
       "the database file " + missing + " does not exist; create it with: oapx1 db init --db sqlite:" +
           missing},
      {"", "OAPX1_DB=sqlite:" + missing, "the database file " + missing + " does not exist"},
      {"--db sqlite:" + bare.path(), "",
       "has no application schema (no such table: OA_Flow_Model_JieDian); "
       "create it with: oapx1 db init --db sqlite:" + bare.path() + " [--demo]"},
      {"--db postgresql://oapx1:pw@127.0.0.1:1/oa", "",
       "cannot open postgresql://oapx1:***@127.0.0.1:1/oa"},
      {"--db sqlite:/proc/self/status", "",
       "SQLite keeps its journal files beside the database; "
       "the server writes to it: make the file and its folder writable"},
  };
  for (const Case& c : cases) {
    const Outcome r = run("serve --listen 127.0.0.1:0 " + c.args, "env -u OAPX1_DB " + c.env);
    EXPECT_EQ(r.status, 1) << c.args << c.env;
    EXPECT_EQ(r.out, "") << c.args;  // it never got as far as listening
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.starts_with("oapx1 serve: ")) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(Cli, start_up_refusals_are_one_line_that_names_the_fix) {
  const std::string conf = db.path() + ".bad.conf";
  std::ofstream(conf) << "# settings\nlisten = 127.0.0.1:0\nthreads = many\n";
  const std::string missing = db.path() + ".missing";
  struct Case {
    std::string args;
    int status;
    std::string says;
    int lines;
  } cases[] = {
      // The file's line is all there is to say: no usage after it.
      {"serve --config " + conf, 2, conf + ":3: threads: expected a whole number", 1},
      {"serve --listen foo", 2, "--listen: expected ADDR:PORT (or PORT)", 2},
      {"serve --listen 127.0.0.1:http", 2, "expected ADDR:PORT", 2},
      {"db check --db sqlite:" + missing, 1,
       "does not exist; create it with: oapx1 db init --db sqlite:" + missing, 1},
      // A session store that cannot be reached stops the server as a database does.
      {"serve --listen 127.0.0.1:0 --session-store redis://127.0.0.1:1/0 --db sqlite:" + db.path(), 1,
       "session store redis://127.0.0.1:1/0: ", 1},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args, "env -u OAPX1_DB");
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  const Outcome redis = run(cases[4].args, "env -u OAPX1_DB");
  EXPECT_NE(redis.err.find("the setting session-store"), std::string::npos) << redis.err;
}

TEST_F(Cli, sighup_reopens_the_logs_and_the_server_goes_on_to_a_clean_stop) {
  const std::string log = db.path() + ".access.log";
  // HUP after one second, TERM after two (timeout passes it on to the server).
  const Outcome r = run("serve --listen 127.0.0.1:0 --threads 1 --access-log " + log + " --db sqlite:" + db.path(),
                        "env -u OAPX1_DB timeout -s TERM 2 timeout -s HUP 1");
  EXPECT_NE(r.err.find("logs reopened"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("oapx1 serve: stopped"), std::string::npos) << r.out << r.err;
  std::remove(log.c_str());
}

TEST_F(Cli, serve_and_db_commands_take_the_database_from_OAPX1_DB) {
  const std::string env = "env OAPX1_DB=sqlite:" + db.path();
  // serve runs until its signal; the banner names the database it serves.
  const Outcome served = run("serve --listen 127.0.0.1:0 --threads 1", env + " timeout -s TERM 1");
  EXPECT_NE(served.out.find("  database: sqlite:" + db.path() + "\n"), std::string::npos) << served.out << served.err;
  EXPECT_NE(served.out.find("oapx1 serve: stopped"), std::string::npos);
  const Outcome checked = run("db check", env);
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "sqlite:" + db.path() + ": ready\n");
  // --db wins over the environment; a configuration file's db too.
  const std::string conf = db.path() + ".conf";
  std::ofstream(conf) << "db = sqlite:" + db.path() + ".other\n";
  EXPECT_EQ(run("db check --config " + conf, env).status, 1);
  EXPECT_EQ(run("db check --db sqlite:" + db.path() + ".other", env).status, 1);
}

TEST_F(Cli, every_command_has_help_and_refuses_unknown_options) {
  for (const char* command : {"serve", "request", "call", "db", "user", "history", "dept", "directory"}) {
    const Outcome help = run(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_TRUE(help.out.starts_with("usage: oapx1 " + std::string(command))) << help.out;
  }
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("oapx1 \\d+\\.\\d+\\.\\d+\n"))) << version.out;
  for (const char* args : {"serve --frobnicate", "serve --frobnicate 1", "request --frobnicate",
                           "db init --frobnicate", "db backup x --frobnicate", "history --frobnicate",
                           "dept list --frobnicate", "directory import x.csv --frobnicate", "--frobnicate"}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("unknown option --frobnicate"), std::string::npos) << args << ": " << r.err;
  }
}

TEST_F(Cli, every_command_takes_its_database_from_config_unless_db_is_given) {
  const std::string conf = db.path() + ".conf";
  std::ofstream(conf) << "db = sqlite:" + db.path() + "\n";
  for (const std::string command :
       {"history --node 7", "db check", "user list", "dept list", "user where admin", "request --utf8 --query OAID=7 --session UserName=admin",
        "call getnamefromid '\"OA_AnQuan\"' '\"TimeOut\"' '\"OAID\"' 1"}) {
    const Outcome given = run(command + " --db sqlite:" + db.path(), "env -u OAPX1_DB");
    ASSERT_EQ(given.status, 0) << command << ": " << given.err;
    const Outcome from_file = run(command + " --config " + conf, "env -u OAPX1_DB");
    EXPECT_EQ(from_file.status, given.status) << command;
    EXPECT_EQ(from_file.out, given.out) << command;
    EXPECT_EQ(from_file.err, given.err) << command;
    const Outcome overridden = run(command + " --config " + conf + " --db sqlite:/nonexistent/oa.db", "env -u OAPX1_DB");
    EXPECT_NE(overridden.out + overridden.err, given.out + given.err) << command;
  }
  std::remove(conf.c_str());
}

TEST_F(Cli, the_shipped_systemd_unit_verifies) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "no systemd-analyze";
  // The unit names the installed program; verify it against the one just built.
  std::string unit = testing::read_source_file("deploy/oapx1.service");
  unit = std::regex_replace(unit, std::regex("/usr/bin/oapx1"), std::string(OAPX1_BINARY_DIR) + "/oapx1");
  const std::string path = ::testing::TempDir() + "oapx1-" + std::to_string(getpid()) + ".service";
  std::ofstream(path) << unit;
  const std::string command = "systemd-analyze verify " + path + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  std::remove(path.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out.find(path), std::string::npos) << out;  // no complaint about the unit itself
}


// Accounts, passwords and upgrades, as an operator runs them.
class Accounts : public ::testing::Test {
 protected:
  Accounts() {
    const Outcome r = run("db init --demo --db " + db.url());
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // `oapx1 user ARGS` on the database, with `input` on stdin.
  Outcome user(const std::string& args, const std::string& input = "") {
    return run("user " + args + " --db " + db.url(), "printf '" + input + "' |");
  }
  TestDb db{false};
};

TEST_F(Accounts, user_commands_write_the_directory_rows_the_library_reads) {
  EXPECT_EQ(user("add bob --name 'Bob Li' --department 3 --password-stdin", "s3cret\\n").status, 0);
  EXPECT_EQ(db.scalar("select TureName || '/' || DepartMentID || '/' || AccountState || '/' || ordernumber "
                      "from KX_UserInfor where UserName='bob'"),
            "Bob Li/3/1/8");
  EXPECT_TRUE(db.scalar("select password from KX_UserInfor where UserName='bob'").starts_with("$argon2id$"));
  struct Step {
    std::string args, sets;  // the command, then the row it must leave
    std::string query;
  } steps[] = {
      {"grant bob FLOWSET", "zhangsan;bob", "select UserList from OA_SysPower where Code='FLOWSET'"},
      {"grant bob FLOWSET", "zhangsan;bob", "select UserList from OA_SysPower where Code='FLOWSET'"},
      {"grant bob DOCREAD", "bob", "select UserList from OA_SysPower where Code='DOCREAD'"},
      {"revoke zhangsan FLOWSET", "bob", "select UserList from OA_SysPower where Code='FLOWSET'"},
      {"revoke zhangsan FLOWSET", "bob", "select UserList from OA_SysPower where Code='FLOWSET'"},
      {"disable bob", "0", "select AccountState from KX_UserInfor where UserName='bob'"},
      {"enable BOB", "1", "select AccountState from KX_UserInfor where UserName='bob'"},
  };
  for (const Step& s : steps) {
    const Outcome r = user(s.args);
    EXPECT_EQ(r.status, 0) << s.args << ": " << r.err;
    EXPECT_EQ(db.scalar(s.query), s.sets) << s.args;
  }
  const std::string before = db.scalar("select password from KX_UserInfor where UserName='bob'");
  EXPECT_EQ(user("passwd bob --password-stdin", "other\\n").status, 0);
  EXPECT_NE(db.scalar("select password from KX_UserInfor where UserName='bob'"), before);
  user("disable bob");
  const Outcome listed = user("list");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(listed.out.starts_with("LOGIN\tNAME\tDEPARTMENT\tSTATE\tPASSWORD\tGRANTS\tTHROUGH ROLES\n"
                                     "admin\t陈志远\t办公室\tactive\thashed\t\tFLOWSET (系统管理员),"
                                     "DOCMGR (系统管理员),DOCREAD (系统管理员)\n"))
      << listed.out;
  EXPECT_NE(listed.out.find("\nbob\tBob Li\t技术部\tdisabled\thashed\tFLOWSET,DOCREAD\t\n"), std::string::npos) << listed.out;
}

TEST_F(Accounts, user_commands_refuse_with_a_clear_error_and_change_nothing) {
  const std::string users = "select group_concat(UserName || AccountState, ',') from KX_UserInfor";
  const std::string all = db.scalar(users);
  struct Case {
    std::string args, input;
    int status;
    std::string says;
  } cases[] = {
      {"add ADMIN --name X --password-stdin", "pw\\n", 1, "the account \"admin\" exists"},
      {"add bob --name Bob --department 99 --password-stdin", "pw\\n", 1, "no department 99"},
      {"add 'a;b' --name X --password-stdin", "pw\\n", 1, "is no valid login"},
      {"add bob --name Bob --password-stdin", "\\n", 2, "the password is empty"},
      {"add bob --name Bob --password-stdin", "", 2, "no password on stdin"},
      {"add bob --password-stdin", "pw\\n", 2, "needs --name NAME"},
      {"add bob --name Bob --department two --password-stdin", "pw\\n", 1, "no department \"two\""},
      {"passwd nobody --password-stdin", "pw\\n", 1, "no account \"nobody\""},
      {"disable nobody", "", 1, "no account \"nobody\""},
      {"grant admin NOSUCH", "", 1, "no function \"NOSUCH\" (OA_Functions.CodeNumber); the functions are: FLOWSET, DOCMGR, DOCREAD"},
      {"grant admin", "", 2, "usage: oapx1 user grant LOGIN FUNCTION-CODE"},
      {"frobnicate", "", 2, "user takes the subcommand add,"},
      {"list --frobnicate", "", 2, "unknown option --frobnicate"},
  };
  for (const Case& c : cases) {
    const Outcome r = user(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_EQ(db.scalar(users), all);
  // Without --password-stdin the password is asked on the terminal; with none, it says how else.
  const Outcome no_terminal = run("user passwd admin --db " + db.url(), "setsid -w");
  EXPECT_EQ(no_terminal.status, 2);
  EXPECT_NE(no_terminal.err.find("no terminal to ask for the password on; pass it with --password-stdin"),
            std::string::npos) << no_terminal.err;
  const Outcome revoke = user("revoke admin FLOWSET");
  EXPECT_EQ(revoke.status, 0);
  EXPECT_NE(revoke.err.find("admin still holds FLOWSET through a role"), std::string::npos) << revoke.err;
}

TEST_F(Accounts, rehash_check_lists_the_passwords_still_in_plain_text) {
  EXPECT_EQ(user("rehash-check").status, 0);
  db.exec("update KX_UserInfor set password='demo' where UserName in ('lisi', 'sunqi')");
  const Outcome r = user("rehash-check");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "lisi\nsunqi\n");
  EXPECT_NE(r.err.find("2 accounts keep their password in plain text"), std::string::npos) << r.err;
}

TEST_F(Accounts, db_init_admin_makes_a_fresh_database_one_can_sign_in_to_and_edit_with) {
  TestDb fresh(false);
  std::filesystem::remove(fresh.path());
  const Outcome r = run("db init --admin root --password-stdin --db " + fresh.url(), "printf 'pw1\\n' |");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fresh.scalar("select password from KX_UserInfor where UserName='root'").starts_with("$argon2id$"));
  EXPECT_EQ(fresh.scalar("select CodeNumber || FunctionName from OA_Functions"), "FLOWSET流程设置");
  EXPECT_EQ(fresh.scalar("select UserList from OA_SysPower where Code='FLOWSET'"), "root");
  EXPECT_EQ(fresh.scalar("select Value from OAPX1_Setup where Name='schema'"), "3");
  // Again on the same database: the account keeps its password and its one grant.
  const std::string hash = fresh.scalar("select password from KX_UserInfor where UserName='root'");
  EXPECT_EQ(run("db init --admin root --password-stdin --db " + fresh.url(), "printf 'pw2\\n' |").status, 0);
  EXPECT_EQ(fresh.scalar("select password from KX_UserInfor where UserName='root'"), hash);
  EXPECT_EQ(fresh.scalar("select UserList from OA_SysPower where Code='FLOWSET'"), "root");
  // The database and a backup of it hold password hashes: their owner's only.
  const std::string backup = fresh.path() + ".bak";
  EXPECT_EQ(run("db backup " + backup + " --db " + fresh.url()).status, 0);
  for (const std::string& file : {fresh.path(), backup}) {
    const auto perms = std::filesystem::status(file).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << file;
  }
  std::filesystem::remove(backup);
}

TEST_F(Accounts, db_upgrade_brings_a_first_release_database_to_the_current_schema_keeping_its_rows) {
  TestDb old(false);
  old.exec_file("tests/cli/first_release/sqlite_schema.sql");
  old.exec_file("tests/cli/first_release/sqlite_demo.sql");
  // A column the current schema has and this database lacks, as a later release may add one,
  // and the history table of the second release, without the model of each line.
  old.exec("alter table OA_Log drop column LogTime");
  old.exec("create table OAPX1_NodeHistory (OAID INTEGER PRIMARY KEY, NodeID INTEGER, UserName TEXT, TureName TEXT, "
           "IPAddress TEXT, Outcome TEXT, Remark TEXT, Changes TEXT, ChangedAt DATETIME)");
  old.exec("insert into OAPX1_NodeHistory (NodeID, Outcome) values (3, 'saved')");
  const Outcome r = run("db upgrade --db " + old.url());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* change : {"db: added column OA_Log.LogTime\n", "db: created index KX_Catalog_ParentID\n",
                             "db: created table OAPX1_Setup\n", "db: added column OAPX1_NodeHistory.ModelID\n",
                             "db: created table OAPX1_NodeOrder\n", "db: schema version 0 -> 3\n"}) {
    EXPECT_NE(r.err.find(change), std::string::npos) << change << r.err;
  }
  EXPECT_EQ(old.scalar("select count(*) from KX_UserInfor"), "7");
  EXPECT_EQ(old.scalar("select Outcome from OAPX1_NodeHistory where NodeID=3"), "saved");
  EXPECT_EQ(old.scalar("select JieDianName from OA_Flow_Model_JieDian where OAID=1"), "拟稿");
  EXPECT_EQ(old.scalar("select count(*) from sqlite_master where name='OA_Document_CatNumber'"), "1");
  old.exec("insert into OA_Log (LogType) values ('x')");
  EXPECT_NE(old.scalar("select LogTime from OA_Log"), "NULL");
  // Again: nothing to change. db init on it upgrades as well.
  const Outcome again = run("db upgrade --db " + old.url());
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.err.find("schema version 3 -> 3, nothing else to change"), std::string::npos) << again.err;
  EXPECT_EQ(run("db init --db " + old.url()).status, 0);
  // The old plain-text passwords are reported until replaced.
  EXPECT_EQ(run("user rehash-check --db " + old.url()).out, "admin\nzhangsan\nlisi\nwangwu\nzhaoliu\nsunqi\nzhouba\n");
  // A database a later release made is refused, untouched.
  old.exec("update OAPX1_Setup set Value='99' where Name='schema'");
  const Outcome newer = run("db upgrade --db " + old.url());
  EXPECT_EQ(newer.status, 1);
  EXPECT_NE(newer.err.find("schema version 99, made by a later release"), std::string::npos) << newer.err;
  EXPECT_NE(newer.err.find("nothing was changed"), std::string::npos) << newer.err;
}

TEST(AccountsOnPostgres, db_upgrade_brings_a_first_release_database_to_the_current_schema) {
  testing::PgTestSchema pg("oapx1_cli_upgrade");
  if (pg.url().empty()) GTEST_SKIP() << "OAPX1_TEST_PG is not set";
  // psql on the test's schema: a script file, or one query whose rows it prints.
  auto psql = [&](const std::string& file, const std::string& query = "") {
    const Outcome r = run("", "psql -X -q -At -v ON_ERROR_STOP=1 '" + pg.url() + "' " +
                                  (query.empty() ? "-f " + file : "-c \"" + query + "\"") + " #");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  // The schema starts with the current tables: empty it, then load the first release's files.
  const std::string reset = ::testing::TempDir() + "oapx1-pg-reset-" + std::to_string(getpid()) + ".sql";
  std::ofstream(reset) << "DO $$ DECLARE t record; BEGIN FOR t IN SELECT tablename FROM pg_tables "
                          "WHERE schemaname = current_schema() LOOP EXECUTE format('DROP TABLE %I', t.tablename); "
                          "END LOOP; END $$;\nDROP COLLATION IF EXISTS nocase;\n";
  psql(reset);
  std::remove(reset.c_str());
  psql(std::string(OAPX1_SOURCE_DIR) + "/tests/cli/first_release/postgres_schema.sql");
  psql(std::string(OAPX1_SOURCE_DIR) + "/tests/cli/first_release/postgres_demo.sql");
  const std::string collation =
      "select coalesce(collation_name, 'none') from information_schema.columns where table_schema = current_schema() "
      "and table_name = 'kx_userinfor' and column_name = 'username'";
  EXPECT_EQ(psql("", collation), "none\n");
  const Outcome r = run("db upgrade --db '" + pg.url() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("db: collation of kx_userinfor.username set to nocase\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("db: created index kx_catalog_parentid\n"), std::string::npos) << r.err;
  EXPECT_EQ(psql("", collation), "nocase\n");
  EXPECT_EQ(psql("", "select count(*) from KX_UserInfor where UserName = 'ADMIN'"), "1\n");
  EXPECT_EQ(psql("", "select Value from OAPX1_Setup where Name = 'schema'"), "3\n");
  EXPECT_EQ(psql("", "select count(*) from pg_namespace where nspname = 'oapx1_upgrade_reference'"), "0\n");
  const Outcome again = run("db upgrade --db '" + pg.url() + "'");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("schema version 3 -> 3, nothing else to change"), std::string::npos) << again.err;
  // Accounts work on this engine as well.
  EXPECT_EQ(run("user add bob --name Bob --department 3 --password-stdin --db '" + pg.url() + "'", "printf 'pw\\n' |").status, 0);
  EXPECT_EQ(run("user grant bob FLOWSET --db '" + pg.url() + "'").status, 0);
  EXPECT_EQ(psql("", "select UserList from OA_SysPower where Code = 'FLOWSET'"), "zhangsan;bob\n");
}


// Quotes a value for the shell run() hands its arguments to.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The commands an operator runs on a database, on each engine.
class Operations : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres") {
      pg.emplace("oapx1_cli_operations");
      if (pg->url().empty()) GTEST_SKIP() << "OAPX1_TEST_PG is not set";
      url = shell_quoted(pg->url());
    } else {
      url = sqlite.url();
    }
    const Outcome init = run("db init --demo --db " + url);
    ASSERT_EQ(init.status, 0) << init.err;
  }
  Outcome oapx1(const std::string& args, const std::string& prefix = "") { return run(args + " --db " + url, prefix); }
  // The page's fields after its initialisers ran for `session` (NAME=VALUE words).
  json call_fields(const std::string& method_and_args, const std::string& session) {
    const Outcome r = oapx1("call " + method_and_args + " " + session);
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
  }

  TestDb sqlite{false};
  std::optional<testing::PgTestSchema> pg;
  std::string url;
};

INSTANTIATE_TEST_SUITE_P(Engines, Operations, ::testing::Values("sqlite", "postgres"));

TEST_P(Operations, settings_set_checks_each_value_and_stores_it_where_the_application_reads_it) {
  struct Case {
    std::string key, value;
    std::string shown;  // what settings show says afterwards; empty: refused
    std::string says;   // the refusal's message
  } cases[] = {
      {"session.timeout", "30", "30", ""},
      {"session.timeout", "0", "", "session.timeout takes minutes from 1 to 10080, not \"0\""},
      {"session.timeout", "9x", "", "takes minutes"},
      {"login.ip-check", "on", "on", ""},
      {"login.ip-check", "maybe", "", "login.ip-check takes on or off"},
      {"login.ip-list", " 192.168.1., 10.", "192.168.1.,10.", ""},
      {"login.ip-list", "10.0.0.1' or '1'='1", "", "address prefixes"},
      {"login.ip-list-mode", "refuse", "refuse", ""},
      {"login.time-start", "8:05", "08:05", ""},
      {"login.time-end", "24:00", "", "a time HH:MM"},
      {"login.days", "MON,fri", "mon,fri", ""},
      {"login.days", "funday", "", "login.days takes all, none or days"},
      {"login.days", "", "", "login.days takes all, none or days"},
      {"smtp.server", "mail.example.com", "mail.example.com", ""},
      {"smtp.server", "mail.example.com:25", "", "a host name or address"},
      {"smtp.port", "70000", "", "a port from 1 to 65535"},
      {"smtp.sender", "oa<x>@example.com", "", "a mail address"},
      {"smtp.password", "it's secret", "(set)", ""},
      {"nosuch.key", "1", "", "no setting \"nosuch.key\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.value);
    const Outcome r = oapx1("settings set " + c.key + " " + shell_quoted(c.value));
    if (c.shown.empty()) {
      EXPECT_EQ(r.status, 2);
      EXPECT_TRUE(r.err.starts_with("oapx1: ")) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one line, no usage hint
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(oapx1("settings show " + c.key).out, c.key + std::string(22 - c.key.size(), ' ') + c.shown + "\n");
  }
  // A refused value stored nothing: the last accepted ones stand.
  const std::string shown = oapx1("settings show").out;
  for (const char* line : {"session.timeout       30\n", "login.time-end        18:00\n", "smtp.port             25\n",
                           "login.log-sign-ins    on\n"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << shown;
  }
  // The session guard and the sign-in access policy read what was stored.
  const json fields = call_fields("isallowlogin", "--session UserName=admin --session _LogUserName=zhangsan "
                                                  "--session _LogUserIPAddress=10.1.2.3");
  EXPECT_EQ(fields["fields"]["timeoutvalue"]["value"], 30);
  EXPECT_EQ(fields["result"]["value"], false);  // 10. is a refused prefix
  EXPECT_EQ(call_fields("isallowlogin", "--session UserName=admin --session _LogUserName=zhangsan "
                                        "--session _LogUserIPAddress=172.16.0.1")["result"]["value"],
            true);
}

TEST_P(Operations, mail_test_reports_the_smtp_exchange_in_one_line) {
  testing::SmtpSink sink(::testing::TempDir() + "oapx1-cli-mail-" + std::to_string(getpid()) + ".jsonl");
  if (sink.port() == 0) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  sink.clear();
  for (const std::string& set : std::vector<std::string>{"smtp.server 127.0.0.1", "smtp.port " + std::to_string(sink.port()),
                                 "smtp.sender oa@example.com", "smtp.user ''"}) {
    ASSERT_EQ(oapx1("settings set " + set).status, 0) << set;
  }
  const std::string server = "127.0.0.1:" + std::to_string(sink.port());
  struct Case {
    std::string address;
    int status;
    std::string line;  // the whole output, or its beginning for a refusal
  } cases[] = {
      {"zhang@example.com", 0,
       "mail: " + server + " accepted the test message from oa@example.com to zhang@example.com\n"},
      {"refused@example.com", 1, "mail: not sent: The message could not be sent to the SMTP server " + server},
      {"bad<address>@example.com", 1, "mail: not sent: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const Outcome r = oapx1("mail test " + shell_quoted(c.address));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.line)) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
  const std::vector<json> received = sink.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["rcpt_tos"], json::array({"zhang@example.com"}));
  EXPECT_EQ(received[0]["mail_from"], "oa@example.com");
}

TEST_P(Operations, user_list_shows_the_functions_held_through_roles_beside_direct_grants) {
  const Outcome r = oapx1("user list");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("LOGIN\tNAME\tDEPARTMENT\tSTATE\tPASSWORD\tGRANTS\tTHROUGH ROLES\n")) << r.out;
  EXPECT_NE(r.out.find("\tFLOWSET (系统管理员),DOCMGR (系统管理员),DOCREAD (系统管理员)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("zhangsan\t张三\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tFLOWSET\tDOCREAD (普通员工)\n"), std::string::npos) << r.out;
}

// A folder of its own to run commands in, removed afterwards.
struct Folder {
  Folder() : path(::testing::TempDir() + "oapx1-cli-folder-" + std::to_string(getpid()) + "-" + std::to_string(++count)) {
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string path;
  static inline int count = 0;
};

TEST(CommandLine, no_command_but_db_init_creates_a_database) {
  Folder here;
  const std::string in_here = "cd " + here.path + " && env -u OAPX1_DB";
  struct Case {
    std::string args, file;  // the command, and the database file it names
  } cases[] = {
      {"history --node 1 --db sqlite:missing.db", "missing.db"},
      {"history --node 1", "var/oa.db"},
      {"user list", "var/oa.db"},
      {"settings show --db sqlite:missing.db", "missing.db"},
      {"settings set session.timeout 30", "var/oa.db"},
      {"mail test a@example.com", "var/oa.db"},
      {"request --query OAID=1", "var/oa.db"},
      {"call getnamefromid '\"a\"' '\"b\"' '\"c\"' 1 --db sqlite:missing.db", "missing.db"},
      {"db prune --days 3", "var/oa.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args, in_here);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the database file " + c.file + " does not exist; create it with: oapx1 db init"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("--help"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(here.path));
  // db init does.
  EXPECT_EQ(run("db init", in_here).status, 0);
  EXPECT_TRUE(std::filesystem::exists(here.path + "/var/oa.db"));
}

TEST(CommandLine, every_command_answers_version_and_help_alike_and_tells_why_a_file_cannot_be_read) {
  Folder here;
  const std::string missing = here.path + "/none.conf";
  const std::string version = run("--version").out;
  EXPECT_TRUE(std::regex_match(version, std::regex("oapx1 [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version;
  struct Case {
    std::string args;
    int status;
    std::string out, err;  // exactly; "" for nothing
  } cases[] = {
      {"serve --version", 0, version, ""},
      {"history --version", 0, version, ""},
      {"settings --version", 0, version, ""},
      {"history --node 1 --frob", 2, "", "oapx1: unknown option --frob\n(oapx1 --help shows the usage)\n"},
      {"settings frob", 2, "", "oapx1: settings takes the subcommand show or set\n(oapx1 --help shows the usage)\n"},
      {"history --node 1 --config " + missing, 2, "",
       "oapx1: cannot read the configuration file " + missing + ": No such file or directory\n"},
      {"user list --config " + here.path, 2, "",
       "oapx1: cannot read the configuration file " + here.path + ": Is a directory\n"},
      {"serve --config " + missing, 2, "",
       "oapx1 serve: cannot read the configuration file " + missing + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args, "env -u OAPX1_DB");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  for (const char* command : {"settings", "mail"}) {
    const Outcome help = run(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0);
    for (const char* flag : {"--db URL", "--config FILE", "--help", "--version"}) {
      EXPECT_NE(help.out.find(flag), std::string::npos) << command << " " << flag;
    }
  }
}

TEST_F(Cli, serve_says_where_it_looked_for_the_web_files_and_where_sign_ins_go) {
  Folder here;
  // The program alone, away from its build and install folders.
  std::filesystem::create_directories(here.path + "/bin");
  std::filesystem::copy_file(std::string(OAPX1_BINARY_DIR) + "/oapx1", here.path + "/bin/oapx1");
  const std::string alone = "cd " + here.path + " && env -u OAPX1_DB " + here.path +
                            "/bin/oapx1 serve --listen 127.0.0.1:0 --db sqlite:" + db.path();
  struct Case {
    std::string command, says;
  } cases[] = {
      {alone, "oapx1 serve: no document root: looked in " + here.path + "/www, " + here.path +
                  "/share/oapx1/www and a www/ folder above " + here.path + "/bin; give the folder of the web "
                  "files with --docroot DIR (the setting docroot)\n"},
      {alone + " --docroot nowhere", "oapx1 serve: document root is not a folder: " + here.path +
                                         "/nowhere (the setting docroot)\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run("", c.command + " 2>&1 #");  // the program named first, not the build's
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.says);
  }
  // The shipped configuration, as the package's first try runs it: sign-ins
  // stay on the address the browser used.
  const Outcome shipped = run("serve --config " + std::string(OAPX1_SOURCE_DIR) + "/deploy/serve.conf --listen 127.0.0.1:0 "
                              "--threads 1 --access-log - --docroot " + std::string(OAPX1_SOURCE_DIR) + "/www --db sqlite:" + db.path(),
                              "env -u OAPX1_DB timeout -s TERM 1");
  EXPECT_NE(shipped.out.find("\n  sign-in:  /oa/login.asp (on the address the browser used; set oa-url for another)\n"),
            std::string::npos)
      << shipped.out << shipped.err;
  EXPECT_NE(run("serve --help").out.find("www in the working folder when there"), std::string::npos);
}

}  // namespace
}  // namespace oapx1
