#include "server/serve.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "pages/flowmodel/model_list_pages.h"
#include "platform/data/database_admin.h"
#include "platform/data/db_pool.h"
#include "platform/web/event_log.h"
#include "platform/web/process.h"
#include "server/form.h"
#include "server/http_server.h"
#include "sessions/session_factory.h"
#include "server/sign_in.h"
#include "platform/web/login_exempt.h"
#include "server/logs.h"
#include "platform/text/ascii.h"

namespace oapx1 {
namespace {

// Configuration lines may end in CR LF.
std::string_view trim(std::string_view s) { return oapx1::trim(s, " \t\r"); }

// "--read_timeout" and "Read-Timeout" name the same setting.
std::string normalise_key(std::string_view key) {
  std::string out = ascii_lower(trim(key));
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

long long to_number(const std::string& key, const std::string& value, long long min, long long max) {
  size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != value.size() || n < min || n > max) {
    throw std::invalid_argument(key + ": expected a whole number from " + std::to_string(min) +
                                " to " + std::to_string(max) + ", got \"" + value + "\"");
  }
  return n;
}

bool to_bool(const std::string& key, const std::string& value) {
  const std::string v = ascii_lower(value);
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  throw std::invalid_argument(key + ": expected true or false, got \"" + value + "\"");
}

void apply_listen(ServerOptions& options, const std::string& value) {
  std::string address = options.address;
  std::string port = value;
  const size_t colon = value.rfind(':');
  if (colon != std::string::npos) {
    address = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
      address = address.substr(1, address.size() - 2);  // [::1]:8080
    }
    if (address.empty()) address = options.address;
  }
  if (address == "localhost") address = "127.0.0.1";
  try {
    options.port = static_cast<uint16_t>(to_number("listen", port, 0, 65535));
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("listen: expected ADDR:PORT (or PORT) with a port from 0 to 65535, got \"" +
                                value + "\"");
  }
  options.address = address;
}

// A fault in the configuration file: its message names the file and line, and
// is all the operator needs (no usage of the flags).
class ConfigFileError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

void apply_config_file(ServerOptions& options, const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw ConfigFileError("cannot read the configuration file " + path + ": " + std::strerror(errno));
  }
  if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
    throw ConfigFileError("cannot read the configuration file " + path + ": " + std::strerror(EISDIR));
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view text = trim(line);
    if (text.empty() || text.front() == '#' || text.front() == ';') continue;
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
      throw ConfigFileError(path + ":" + std::to_string(number) + ": expected key = value");
    }
    try {
      apply_serve_setting(options, std::string(trim(text.substr(0, eq))),
                          std::string(trim(text.substr(eq + 1))));
    } catch (const std::invalid_argument& e) {
      throw ConfigFileError(path + ":" + std::to_string(number) + ": " + e.what());
    }
  }
}

// Where the database URL in force came from, for messages.
std::string database_source(const std::string& configured) {
  if (!configured.empty()) return "--db or the configuration file's db";
  if (const char* env = std::getenv("OAPX1_DB"); env && *env) return "the environment variable OAPX1_DB";
  return "the default";
}

}  // namespace

std::string database_advice(const DatabaseProblem& problem, const std::string& url,
                            const std::string& configured) {
  const std::string shown = printable_database_url(url);
  switch (problem.kind) {
    case DatabaseProblem::Kind::kUnsupported:
      return "correct it where it came from: " + database_source(configured);
    case DatabaseProblem::Kind::kMissing:
    case DatabaseProblem::Kind::kNoSchema:
      return "create it with: oapx1 db init --db " + shown + " [--demo]";
    case DatabaseProblem::Kind::kUnwritable:
      return "the server writes to it: make the file and its folder writable by the user it runs as, "
             "or move the database to a writable file system";
    case DatabaseProblem::Kind::kUnreachable:
      break;
  }
  return "check that the database server runs and that the URL (from " +
         database_source(configured) + "), user and password are right";
}

namespace {

// One setting: its names (the first is its own, the others older spellings)
// and how its value goes into the options (throwing std::invalid_argument
// for a value it cannot take).
struct ServeSetting {
  std::vector<std::string_view> names;
  std::function<void(ServerOptions& options, const std::string& key, const std::string& value)> apply;
};

// A setting held in a member of the options, as a whole number within a range.
template <typename T, typename Member>
ServeSetting number_setting(std::string_view name, Member member, long long min, long long max) {
  return {{name}, [member, min, max](ServerOptions& o, const std::string& key, const std::string& value) {
            o.*member = static_cast<T>(to_number(key, value, min, max));
          }};
}

// A setting held in a member of the options as seconds within a range.
ServeSetting seconds_setting(std::string_view name, std::chrono::seconds ServerOptions::*member, long long min,
                             long long max) {
  return {{name}, [member, min, max](ServerOptions& o, const std::string& key, const std::string& value) {
            o.*member = std::chrono::seconds(to_number(key, value, min, max));
          }};
}

// A setting held as text, as it is.
template <typename Member>
ServeSetting text_setting(std::vector<std::string_view> names, Member member) {
  return {std::move(names), [member](ServerOptions& o, const std::string&, const std::string& value) {
            o.*member = value;
          }};
}

// A yes-or-no setting.
template <typename Member>
ServeSetting flag_setting(std::string_view name, Member member) {
  return {{name}, [member](ServerOptions& o, const std::string& key, const std::string& value) {
            o.*member = to_bool(key, value);
          }};
}

using O = ServerOptions;

// Every setting of `oapx1 serve`, from flags or the configuration file.
const std::vector<ServeSetting>& serve_settings() {
  static const std::vector<ServeSetting> settings = {
      {{"listen"}, [](O& o, const std::string&, const std::string& v) { apply_listen(o, v); }},
      {{"db", "database"},
       [](O& o, const std::string&, const std::string& v) {
         if (v.empty()) throw std::invalid_argument("db: empty connection string");
         o.database = v;
       }},
      {{"session-store"},
       [](O& o, const std::string&, const std::string& v) {
         if (v != "memory" && v.rfind("redis://", 0) != 0) {
           throw std::invalid_argument("session-store: memory or redis://host:port/db");
         }
         o.session_store = v;
       }},
      text_setting({"docroot"}, &O::docroot),
      number_setting<int>("threads", &O::threads, 0, 256),
      text_setting({"app-root"}, &O::app_root),
      text_setting({"oa-url", "tavrinoaurl"}, &O::oa_url),
      text_setting({"system-url", "systemurl"}, &O::system_url),
      flag_setting("demo-login", &O::demo_login),
      text_setting({"access-log"}, &O::access_log),
      {{"language"},
       [](O& o, const std::string&, const std::string& v) {
         if (v != "zh-CN" && v != "en") throw std::invalid_argument("language: zh-CN or en");
         o.language = v;
       }},
      text_setting({"login-exempt"}, &O::login_exempt),
      number_setting<size_t>("max-header", &O::header_limit, 1024, 1 << 20),
      number_setting<size_t>("max-body", &O::body_limit, 0, 1LL << 30),
      seconds_setting("read-timeout", &O::read_timeout, 1, 3600),
      seconds_setting("header-timeout", &O::header_timeout, 1, 3600),
      seconds_setting("body-timeout", &O::body_timeout, 1, 3600),
      seconds_setting("write-timeout", &O::write_timeout, 1, 3600),
      number_setting<int>("page-threads", &O::page_threads, 0, 256),
      number_setting<size_t>("page-queue", &O::page_queue, 1, 100000),
      number_setting<size_t>("max-connections", &O::max_connections, 0, 1000000),
      number_setting<size_t>("max-connections-per-address", &O::max_connections_per_address, 0, 1000000),
      {{"db-lock-wait"},
       [](O& o, const std::string& key, const std::string& v) {
         o.db_lock_wait = std::chrono::seconds(to_number(key, v, 0, 3600));
       }},
      seconds_setting("statement-timeout", &O::statement_timeout, 0, 3600),
      number_setting<size_t>("db-pool", &O::db_pool, 1, 10000),
      flag_setting("keep-views", &O::keep_views),
      flag_setting("secure-cookies", &O::secure_cookies),
      {{"trusted-proxies"},
       [](O& o, const std::string& key, const std::string& v) {
         try {
           o.trusted_proxies = TrustedProxies::parse(v);
         } catch (const std::invalid_argument& e) {
           throw std::invalid_argument(key + ": " + e.what());
         }
       }},
      number_setting<int>("login-failures", &O::login_failures, 0, 100000),
      number_setting<size_t>("sessions-per-account", &O::sessions_per_account, 0, 1000000),
      number_setting<size_t>("max-sessions", &O::max_sessions, 0, 1LL << 40),
      {{"edit-permission"},
       [](O& o, const std::string& key, const std::string& v) {
         if (v.empty()) throw std::invalid_argument(key + ": a function code is required");
         o.edit_permission = v;
       }},
      number_setting<int>("retention-days", &O::retention_days, 0, 100000),
  };
  return settings;
}

}  // namespace

void apply_serve_setting(ServerOptions& options, const std::string& raw_key, const std::string& value) {
  const std::string key = normalise_key(raw_key);
  for (const ServeSetting& setting : serve_settings()) {
    for (const std::string_view name : setting.names) {
      if (key == name) return setting.apply(options, key, value);
    }
  }
  throw UnknownSetting("unknown setting \"" + raw_key + "\"");
}

ServerOptions parse_serve_args(const std::vector<std::string>& args) {
  ServerOptions options;
  // The configuration file first, whatever its place: flags override it.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config") {
      if (i + 1 >= args.size()) throw std::invalid_argument("--config needs a file");
      apply_config_file(options, args[i + 1]);
    } else if (args[i].rfind("--config=", 0) == 0) {
      apply_config_file(options, args[i].substr(9));
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      throw std::invalid_argument(arg.starts_with("-") ? "unknown option " + arg
                                                       : "unexpected argument \"" + arg + "\"");
    }
    std::string name = arg.substr(2);
    std::string value;
    bool has_value = false;
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "demo-login" && !has_value) {
      options.demo_login = true;
      continue;
    }
    if (name == "no-demo-login" && !has_value) {
      options.demo_login = false;
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        ServerOptions scratch;
        try {
          apply_serve_setting(scratch, name, "");
        } catch (const UnknownSetting&) {
          throw std::invalid_argument("unknown option " + arg);
        } catch (const std::invalid_argument&) {
        }
        throw std::invalid_argument(arg + " needs a value");
      }
      value = args[++i];
    }
    if (name == "config") continue;  // applied above
    try {
      apply_serve_setting(options, name, value);
    } catch (const UnknownSetting&) {
      throw std::invalid_argument("unknown option " + arg.substr(0, arg.find('=')));
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(std::string("--") + e.what());
    }
  }
  return options;
}

std::string serve_usage() {
  return "usage: oapx1 serve [--config FILE] [--SETTING VALUE]...\n"
         "Serves the workflow node settings page over HTTP until SIGINT or SIGTERM;\n"
         "SIGHUP reopens the logs. The database must exist with its schema (oapx1 db init);\n"
         "the server does not create it.\n"
         "\n"
         "Each setting is a flag (--listen 127.0.0.1:8080) or a line of the --config file\n"
         "(listen = 127.0.0.1:8080; # starts a comment); flags override the file.\n"
         "The package's file is /etc/oapx1/serve.conf.\n"
         "\n"
         "settings:\n"
         "  listen ADDR:PORT        where to listen (default 127.0.0.1:8080; PORT alone keeps ADDR)\n"
         "  db URL                  sqlite:FILE or postgresql://USER:PASSWORD@HOST:PORT/DB\n"
         "                          (default $OAPX1_DB, else sqlite:var/oa.db)\n"
         "  session-store STORE     memory (default) or redis://HOST:PORT/DB, shared by several hosts\n"
         "  docroot DIR             the web files (default: www in the working folder when there,\n"
         "                          else share/oapx1/www beside the program's bin/, else the\n"
         "                          www/ of the source tree the program was built in)\n"
         "  app-root PATH           the application's path (default /oa/)\n"
         "  oa-url URL              the public address sign-in redirects go to (TavrinOAURL;\n"
         "                          default the app-root, on the address the browser used)\n"
         "  system-url URL          the session's SystemURL (SystemURL)\n"
         "  demo-login true|false   tell the demo users' password on the login page (also --demo-login,\n"
         "                          --no-demo-login)\n"
         "  login-exempt ACCOUNTS   accounts the sign-in access policy spares, comma-separated\n"
         "  edit-permission CODE    function code a user needs to open and save workflows\n"
         "                          (default FLOWSET)\n"
         "  login-failures N        wrong passwords before an account and address wait (0: never)\n"
         "  trusted-proxies LIST    proxy addresses whose X-Forwarded-For is believed (nginx on\n"
         "                          this machine: 127.0.0.1); without it every client is the proxy\n"
         "  secure-cookies true|false  send the session cookie over HTTPS only\n"
         "  access-log FILE|-       one line per request, combined format (- for standard output)\n"
         "  language zh-CN|en       the weekday names of dates\n"
         "  threads N               network threads (default one per core)\n"
         "  page-threads N          page threads (default one per core, at least 2; with\n"
         "                         PostgreSQL or Redis sessions four per core, at least 8)\n"
         "  page-queue N            requests waiting for a page thread before 503 (default 64)\n"
         "  max-connections N       open connections (default from the descriptor limit)\n"
         "  sessions-per-account N  signed-in sessions of one account; the oldest goes (default 20;\n"
         "                          0: no limit)\n"
         "  max-sessions N          sessions kept in memory; the least recently used goes\n"
         "                          (default 0: from the machine's memory)\n"
         "  max-connections-per-address N  open connections of one client address (default 256;\n"
         "                          0: no limit; trusted proxies are exempt)\n"
         "  max-header BYTES        request header limit (default 16384)\n"
         "  max-body BYTES          request body limit (default 1048576)\n"
         "  read-timeout SECONDS    to wait for a request to begin (default 30)\n"
         "  header-timeout SECONDS  to receive a request's head once begun (default 10)\n"
         "  body-timeout SECONDS    to receive a request's body after its head (default 30)\n"
         "  write-timeout SECONDS   to send an answer (default 30)\n"
         "  db-lock-wait SECONDS    a write waits this long for a locked database (default 5)\n"
         "  statement-timeout SECONDS  a page's statement runs, or waits for the database\n"
         "                          server, this long before the page answers 503; 0: no\n"
         "                          limit (default 5)\n"
         "  db-pool N               database connections open at once; further requests wait\n"
         "                          for one (default 64)\n"
         "  keep-views on|off       answer a repeated view with its earlier bytes while nothing\n"
         "                          it read has changed (default on)\n"
         "  retention-days N        days the node history and the audit log are kept; older\n"
         "                          lines are removed at the start and once a day (default 0: all)\n"
         "\n"
         "The event log goes to standard error and the system log. Documentation:\n"
         "/usr/share/doc/oapx1/serve.md in the package, docs/serve.md in the sources.\n";
}

namespace {

// Sets what the process holds for the server: request snapshots, memory
// kept for reuse, the accounts the login policy spares, the weekday names.
void prepare_process(const ServerOptions& options) {
  // Each request reads one snapshot of the database: its reads share one read
  // transaction (one set of file locks), as fresh as the latest commit when
  // its first read ran.
  DbPool::instance().set_request_snapshots(true);
  keep_freed_memory();
  // The accounts the login access policy spares; without the setting, the environment's.
  if (options.login_exempt) set_login_exempt(*options.login_exempt);
  // The weekday names of the server's regional settings, as getsj shows them.
  if (options.language == "en") {
    update_process_settings([](ProcessSettings& s) {
      s.weekday_names = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    });
  }
}

// Checks the database (resolving its URL in `options`) and the session store
// before anything listens; nothing is created. False, with the reason and
// its fix on standard error, when one cannot be used.
bool backends_ready(ServerOptions& options) {
  const std::string configured = options.database;
  options.database = resolve_database(configured);
  if (const auto problem = check_database(options.database)) {
    std::cerr << "oapx1 serve: " << problem->message << "; "
              << database_advice(*problem, options.database, configured) << std::endl;
    return false;
  }
  // A Redis server that cannot be reached would send every sign-in back to
  // the login page.
  if (const auto problem = session_store_problem(options.session_store)) {
    std::cerr << "oapx1 serve: session store " << options.session_store << ": " << *problem
              << "; check that the Redis server runs and that the setting session-store is right"
              << std::endl;
    return false;
  }
  return true;
}

// Where the browser is sent to sign in, as the banner says it: the oa-url
// setting's login page, on the address the browser used when it is a path.
std::string sign_in_address(const std::string& oa_url) {
  const std::string login = oa_url + "login.asp";
  if (login.starts_with("/")) return login + " (on the address the browser used; set oa-url for another)";
  return login + " (the setting oa-url)";
}

// What the operator sees once the server listens: where, on what, and how.
void print_banner(HttpServer& server) {
  const WebApplication& app = server.application();
  std::string host = server.address();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  const std::string base = "http://" + host + ":" + std::to_string(server.port());
  const std::filesystem::path docroot = app.options().docroot.empty() ? default_docroot() : app.options().docroot;
  std::cout << "oapx1 serve: listening on " << base << "/\n"
            << "  models:   " << base << app.options().app_root << kModelListPagePath << "\n"
            << "  database: " << printable_database_url(app.options().database) << "\n"
            << "  sessions: " << app.options().session_store << "\n"
            << "  docroot:  " << std::filesystem::absolute(docroot).lexically_normal().string() << "\n"
            << "  login:    "
            << (app.demo_login_enabled() ? "demo login at " + base + app.options().app_root + "login.asp"
                                         : std::string("demo login off"))
            << "\n"
            << "  sign-in:  " << sign_in_address(app.options().oa_url) << "\n"
            << "  threads:  " << server.threads() << "\n"
            << "Press Ctrl+C to stop." << std::endl;
}

// Serves until a signal stops the server; the exit status.
int serve_until_stopped(const ServerOptions& options) {
  ServerEventLog log;
  set_event_log(&log);
  int code = 0;
  try {
    HttpServer server(options);
    print_banner(server);
    server.run();
    std::cout << "oapx1 serve: stopped" << std::endl;
  } catch (const std::exception& e) {
    std::string message = e.what();
    if (message.starts_with("cannot listen on")) {
      message += "; choose another address or port with --listen ADDR:PORT (the setting listen)";
    }
    std::cerr << "oapx1 serve: " << message << std::endl;
    code = 1;
  }
  set_event_log(nullptr);
  return code;
}

}  // namespace

int serve_command(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::cout << serve_usage();
      return 0;
    }
  }
  ServerOptions options;
  try {
    options = parse_serve_args(args);
  } catch (const ConfigFileError& e) {
    std::cerr << "oapx1 serve: " << e.what() << std::endl;
    return 2;
  } catch (const std::invalid_argument& e) {
    std::cerr << "oapx1 serve: " << e.what() << "\n(oapx1 serve --help lists the settings)" << std::endl;
    return 2;
  }
  options.handle_signals = true;
  prepare_process(options);
  if (!backends_ready(options)) return 1;
  return serve_until_stopped(options);
}

}  // namespace oapx1
