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
#include <regex>
#include <set>
#include <sstream>

#include "support/test_db.h"

namespace oapx1 {
namespace {

using nlohmann::json;
using testing::TestDb;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the oapx1 binary with a shell-quoted argument string, after shell
// words `prefix` (environment assignments, a wrapper such as timeout).
Outcome run(const std::string& args, const std::string& prefix = "") {
  static int runs = 0;
  const std::string err_file = ::testing::TempDir() + "oapx1-cli-stderr-" +
                               std::to_string(getpid()) + "-" + std::to_string(++runs);
  const std::string command =
      prefix + " " + std::string(OAPX1_BINARY_DIR) + "/oapx1 " + args + " 2>" + err_file;
  Outcome r;
  FILE* pipe = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(err_file.c_str());
  return r;
}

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
  for (const char* command : {"serve", "request", "call", "db"}) {
    const Outcome help = run(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_TRUE(help.out.starts_with("usage: oapx1 " + std::string(command))) << help.out;
  }
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("oapx1 \\d+\\.\\d+\\.\\d+\n"))) << version.out;
  for (const char* args : {"serve --frobnicate", "serve --frobnicate 1", "request --frobnicate",
                           "db init --frobnicate", "db backup x --frobnicate", "--frobnicate"}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("unknown option --frobnicate"), std::string::npos) << args << ": " << r.err;
  }
}

TEST_F(Cli, the_shipped_systemd_unit_verifies) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "no systemd-analyze";
  // The unit names the installed program; verify it against the one just built.
  std::string unit = testing::read_source_file("deploy/oapx1.service");
  unit = std::regex_replace(unit, std::regex("/usr/local/bin/oapx1"), std::string(OAPX1_BINARY_DIR) + "/oapx1");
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

}  // namespace
}  // namespace oapx1
