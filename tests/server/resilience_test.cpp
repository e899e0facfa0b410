// The server under pressure and attack, against a real server on a loopback
// port: a flood of idle connections at the descriptor limit, a database whose
// write lock another connection holds, posts from other sites, guessed
// passwords, and the session and start-up settings an operator relies on.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "host/page.h"
#include "http_client.h"
#include "platform/data/connection.h"
#include "platform/data/db_backend.h"
#include "platform/text/codepage.h"
#include "platform/web/event_log.h"
#include "server/http_connection.h"
#include "server/http_server.h"
#include "server_fixture.h"
#include "support/shared_counter.h"
#include "support/test_db.h"

namespace oapx1 {
namespace {

using testing::ClientReply;
using testing::HttpClient;
using testing::cookie_of;
using testing::http_get;
using testing::http_post;

constexpr std::string_view kPage = "/oa/flow/model/jiedian.asp";

class ResilienceTest : public testing::ServerFixture {
 protected:
  std::string node_name() const {
    return db_.scalar("select JieDianName from OA_Flow_Model_JieDian where OAID = 1");
  }
};

std::string post_request(std::string_view target, std::string_view body, std::string_view cookie,
                         std::string_view extra_headers,
                         std::string_view type = "application/x-www-form-urlencoded") {
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: oa.example:8080\r\nCookie: " +
         std::string(cookie) + "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra_headers) +
         "Connection: close\r\n\r\n" + std::string(body);
}

// --- Descriptors --------------------------------------------------------------

// Restores the descriptor limit of the test process.
struct DescriptorLimit {
  explicit DescriptorLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min(soft, saved.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
  rlimit saved{};
};

// Opens `count` connections to the port from a child process (so that its
// descriptors do not count against ours) and holds them idle until `release`
// is readable. Writes one byte to `ready` once all are open. Uses only calls
// that are safe after fork in a threaded process.
pid_t flood(uint16_t port, int count, int ready, int release) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) _exit(1);
  }
  char c = 1;
  if (write(ready, &c, 1) != 1) _exit(1);
  if (read(release, &c, 1) < 0) _exit(1);
  _exit(0);
}

TEST_F(ResilienceTest, idle_connection_flood_at_the_descriptor_limit_leaves_room_for_new_clients) {
  DescriptorLimit limit(1024);
  start(options());
  // The default cap keeps room below the limit for the database and files.
  EXPECT_LT(server_->max_connections(), 1024u);
  EXPECT_GE(server_->max_connections(), 512u);
  const std::string cookie = sign_in();
  HttpClient kept(port_);  // a kept-alive connection in use is not the one closed
  EXPECT_EQ(kept.exchange("GET /oa/style.css HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);

  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = flood(port_, 2000, ready[1], release[0]);
  ASSERT_GT(child, 0);
  struct Reaper {  // ends the flood even when the test stops early
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{child};
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the flood could not open its connections";

  // While the flood holds its connections, a new client is served at once
  // (its reads give up after a few seconds), page and static file alike.
  EXPECT_EQ(http_get(port_, std::string(kPage) + "?OAID=1", cookie).status, 200);
  EXPECT_EQ(http_get(port_, "/oa/style.css").status, 200);
  EXPECT_LE(server_->open_connections(), server_->max_connections());

  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  reaper.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  EXPECT_EQ(http_get(port_, "/oa/style.css").status, 200);
}

// The admission sees a new connection before its event loop has read it. One
// of which nothing has come is idle there from its accept, and one closed to
// make room leaves its address's count at once: a loop that falls behind the
// accepts must not leave an address at its limit with nothing to close (the
// flood above then shut its next client out unanswered).
TEST_F(ResilienceTest, a_new_connection_is_idle_or_busy_before_its_loop_reads_it) {
  namespace net = boost::asio;
  using tcp = net::ip::tcp;
  WebApplication app(options());
  net::io_context server_loop;  // never run: its connections are not read yet
  Dispatch::Loop loop(server_loop, app);
  tcp::acceptor acceptor(server_loop, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  net::io_context client_loop;
  struct Case {
    std::string_view sent;  // what came with the connection
    bool idle;
  } cases[] = {{"", true}, {"GET /oa/style.css HTTP/1.1\r\n", false}};
  for (const Case& c : cases) {
    auto shared = std::make_shared<ConnectionSet>();
    tcp::socket client(client_loop);
    client.connect(acceptor.local_endpoint());
    net::write(client, net::buffer(c.sent.data(), c.sent.size()));
    tcp::socket accepted = acceptor.accept();
    ASSERT_TRUE(eventually([&] { return accepted.available() == c.sent.size(); }));
    const std::string peer = peer_address(accepted);
    shared->per_address[peer] = 1;  // counted by the admission
    auto connection = std::make_shared<HttpConnection>(std::move(accepted), peer, shared, loop);
    connection->start();
    EXPECT_EQ(connection->is_idle(), c.idle) << c.sent;
    std::lock_guard<std::mutex> guard(shared->mutex);
    EXPECT_EQ(connection->evict(), c.idle) << c.sent;
    EXPECT_EQ(shared->per_address[peer], c.idle ? 0u : 1u) << c.sent;
    EXPECT_EQ(shared->open.load(), c.idle ? 0u : 1u) << c.sent;
  }
}

TEST_F(ResilienceTest, at_the_cap_the_connection_idle_longest_is_closed_first) {
  ServerOptions o = options();
  o.max_connections = 3;
  start(o);
  const std::string get = "GET /oa/style.css HTTP/1.1\r\nHost: x\r\n\r\n";
  HttpClient silent(port_);  // connected first and never asks for anything
  ASSERT_TRUE(eventually([&] { return server_->open_connections() == 1; }));
  HttpClient used(port_), recent(port_);
  EXPECT_EQ(used.exchange(get).status, 200);
  EXPECT_EQ(recent.exchange(get).status, 200);
  HttpClient fourth(port_);
  EXPECT_EQ(fourth.exchange(get).status, 200);
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_EQ(used.exchange(get).status, 200);
  EXPECT_EQ(recent.exchange(get).status, 200);
  EXPECT_LE(server_->open_connections(), 3u);
}

// A connection from `source` (a loopback address other than 127.0.0.1 stands
// for another client) to the server on 127.0.0.1; reads give up after 5 s.
struct RawConnection {
  RawConnection(const char* source, uint16_t port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ADD_FAILURE() << "cannot connect from " << source;
    }
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawConnection() { close(fd); }
  void send(std::string_view bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // The status line of the reply to a GET of a static file.
  std::string get() {
    send("GET /oa/style.css HTTP/1.1\r\nHost: x\r\n\r\n");
    return status();
  }
  // The start of the status line of the next reply.
  std::string status() {
    char line[16] = {};
    const ssize_t n = recv(fd, line, 12, MSG_WAITALL);
    return n > 0 ? std::string(line, static_cast<size_t>(n)) : std::string();
  }
  // True when the server has closed the connection, without a reply.
  bool closed_by_server() {
    char c;
    const ssize_t n = recv(fd, &c, 1, 0);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  int fd = -1;
};

TEST_F(ResilienceTest, a_connection_that_has_begun_a_request_is_busy_for_the_cap) {
  ServerOptions o = options();
  o.max_connections = 3;
  start(o);
  const std::string get = "GET /oa/style.css HTTP/1.1\r\nHost: x\r\n\r\n";
  HttpClient begun(port_);  // the oldest connection, with half a request
  begun.send("GET /oa/style.css HTTP/1.1\r\n");
  ASSERT_TRUE(eventually([&] { return server_->open_connections() == 1; }));
  HttpClient silent(port_);
  ASSERT_TRUE(eventually([&] { return server_->open_connections() == 2; }));
  HttpClient used(port_);
  EXPECT_EQ(used.exchange(get).status, 200);
  HttpClient fourth(port_);
  EXPECT_EQ(fourth.exchange(get).status, 200);
  EXPECT_TRUE(silent.closed_by_server());  // not the begun one, though older
  EXPECT_LE(server_->open_connections(), 3u);
  begun.send("Host: x\r\n\r\n");
  EXPECT_EQ(begun.read().status, 200);
}

TEST_F(ResilienceTest, at_the_cap_with_every_request_begun_a_new_client_waits_for_the_header_time_out) {
  ServerOptions o = options();
  o.max_connections = 2;
  o.header_timeout = std::chrono::seconds(1);
  start(o);
  HttpClient slow1(port_), slow2(port_);
  for (HttpClient* slow : {&slow1, &slow2}) slow->send("GET /oa/style.css HTTP/1.1\r\n");
  ASSERT_TRUE(eventually([&] { return server_->open_connections() == 2; }));
  // Held in the listen queue, not taken in over the cap (but for the one
  // accept that may already be under way when the last place is taken).
  HttpClient waiting1(port_), waiting2(port_), waiting3(port_);
  for (HttpClient* w : {&waiting1, &waiting2, &waiting3}) {
    w->send("GET /oa/style.css HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(server_->open_connections(), 3u);
  for (HttpClient* w : {&waiting1, &waiting2, &waiting3}) EXPECT_EQ(w->read().status, 200);
  EXPECT_TRUE(slow1.closed_by_server());
  EXPECT_TRUE(slow2.closed_by_server());
}

TEST_F(ResilienceTest, connections_of_one_address_are_limited_unless_it_is_a_trusted_proxy) {
  ServerOptions o = options();
  o.max_connections_per_address = 2;
  start(o);
  // At the limit with both busy, a third from the address is closed at once;
  // other addresses are served.
  {
    RawConnection a1("127.0.0.2", port_), a2("127.0.0.2", port_);
    for (RawConnection* a : {&a1, &a2}) a->send("GET /oa/style.css HTTP/1.1\r\n");
    ASSERT_TRUE(eventually([&] { return server_->open_connections() == 2; }));
    RawConnection a3("127.0.0.2", port_);
    EXPECT_TRUE(a3.closed_by_server());
    EXPECT_EQ(RawConnection("127.0.0.3", port_).get(), "HTTP/1.1 200");
    EXPECT_EQ(http_get(port_, "/oa/style.css").status, 200);
    // At the limit with one idle, the new one takes the idle one's place.
    for (RawConnection* a : {&a1, &a2}) {
      a->send("Host: x\r\n\r\n");
      EXPECT_EQ(a->status(), "HTTP/1.1 200");
    }
    RawConnection a4("127.0.0.2", port_);
    EXPECT_EQ(a4.get(), "HTTP/1.1 200");
  }
  ASSERT_TRUE(eventually([&] { return server_->open_connections() == 0; }));
  server_.reset();

  o.trusted_proxies = TrustedProxies::parse("127.0.0.2");
  start(o);
  RawConnection p1("127.0.0.2", port_), p2("127.0.0.2", port_), p3("127.0.0.2", port_);
  for (RawConnection* p : {&p1, &p2}) p->send("GET /oa/style.css HTTP/1.1\r\n");
  EXPECT_EQ(p3.get(), "HTTP/1.1 200");
}

// Opens `count` connections from 127.0.0.2 in a child process, each sending
// the start of a request and never its end, and holds them until `release` is
// readable. Writes one byte to `ready` once all are tried.
pid_t slow_header_flood(uint16_t port, int count, int ready, int release) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f000002);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  static constexpr char kStart[] = "GET /oa/style.css HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) _exit(1);
    // The server may close it at once: that is its answer to the flood.
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      (void)send(fd, kStart, sizeof kStart - 1, MSG_NOSIGNAL);
    }
  }
  char c = 1;
  if (write(ready, &c, 1) != 1) _exit(1);
  if (read(release, &c, 1) < 0) _exit(1);
  _exit(0);
}

TEST_F(ResilienceTest, slow_header_flood_from_one_address_leaves_room_for_other_clients) {
  DescriptorLimit limit(1024);
  ServerOptions o = options();
  o.header_timeout = std::chrono::seconds(3);
  start(o);  // 256 connections per address
  const std::string cookie = sign_in();

  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = slow_header_flood(port_, 1100, ready[1], release[0]);
  ASSERT_GT(child, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{child};
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the flood could not open its connections";

  // The flood holds no more than its address's share, and a new client is
  // served well within the header time-out that would otherwise free room.
  EXPECT_LE(server_->open_connections(), 256u + 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(http_get(port_, "/oa/style.css").status, 200);
  EXPECT_EQ(http_get(port_, std::string(kPage) + "?OAID=1", cookie).status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  // The slow heads end at their header time-out, though the flood holds on.
  EXPECT_TRUE(eventually([&] { return server_->open_connections() == 0; }));

  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  reaper.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// --- A waiting database ---------------------------------------------------------

TEST_F(ResilienceTest, held_write_lock_delays_only_page_work_for_a_bounded_time) {
  ServerOptions o = options();
  o.threads = 1;
  o.page_threads = 1;
  o.page_queue = 1;
  o.db_lock_wait = std::chrono::seconds(1);
  start(o);
  const std::string cookie = sign_in();
  const std::string before = node_name();

  Connection holder;  // another writer, holding the lock
  holder.Open(Variant(db_.url()));
  holder.execute(Variant("BEGIN IMMEDIATE"));
  holder.execute(Variant("UPDATE OA_Flow_Model_JieDian SET Remark = 'x' WHERE OAID = 1"));

  const std::string save = "save=true&OAID=1&JieDianName=held&BanLiType=1&ProcessType=1&BanLiRenType=1";
  auto first = std::async(std::launch::async, [&] { return http_post(port_, std::string(kPage), save, cookie); });
  ASSERT_TRUE(eventually([&] { return server_->page_work_running() == 1; }));
  auto second = std::async(std::launch::async, [&] { return http_post(port_, std::string(kPage), save, cookie); });
  ASSERT_TRUE(eventually([&] { return server_->page_work_waiting() == 1; }));

  // The queue is full: a third page request is turned away at once.
  const ClientReply third = http_post(port_, std::string(kPage), save, cookie);
  EXPECT_EQ(third.status, 503);
  EXPECT_EQ(third.header("Retry-After"), "1");
  // Static files and the login page do not wait behind the page work.
  EXPECT_EQ(http_get(port_, "/oa/style.css").status, 200);
  EXPECT_EQ(http_get(port_, "/oa/login.asp").status, 200);
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // After the lock wait, each save is refused: its checks could not be made
  // (the node is shown as stored, with the refusal).
  for (auto* reply : {&first, &second}) {
    const ClientReply r = reply->get();
    EXPECT_EQ(r.status, 200);
    const std::string body = gb18030_to_utf8(r.body);
    EXPECT_NE(body.find("无法检查"), std::string::npos) << body.substr(0, 300);
    EXPECT_NE(body.find("</form>"), std::string::npos);
    EXPECT_EQ(body.find("保存成功"), std::string::npos);
  }
  holder.execute(Variant("ROLLBACK"));
  holder.Close();
  EXPECT_EQ(node_name(), before);
  EXPECT_EQ(http_post(port_, std::string(kPage), save, cookie).status, 200);
  EXPECT_EQ(node_name(), "held");
}

// A page that writes a note on every request, GET included.
class NotingPage : public Page {
 public:
  explicit NotingPage(std::string url) : url_(std::move(url)) {}
  void I_init() override {
    bind_request_context();
    Connection conn;
    conn.Open(Variant(url_));
    conn.execute(Variant("INSERT INTO t_note VALUES (1)"));
    conn.Close();
    response_object().write("noted");
  }

 private:
  std::string url_;
};

// A page asked for with GET only reads, as its route promises, and runs on
// the thread that read it; should it write, the write fails before anything
// is stored and the failure is the page's. Posted, the same page writes.
TEST_F(ResilienceTest, a_page_that_writes_where_its_route_promises_only_reads_fails_loudly) {
  db_.exec("CREATE TABLE t_note (n INTEGER);");
  ServerOptions o = options();
  o.threads = 1;
  o.page_threads = 1;
  const std::string url = db_.url();
  o.page_factory = [url] { return std::make_unique<NotingPage>(url); };
  start(o);
  EXPECT_EQ(http_get(port_, std::string(kPage)).status, 500);
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM t_note"), "0");
  ASSERT_FALSE(log_.entries().empty());
  EXPECT_NE(log_.entries().back().second.find("only reads"), std::string::npos);

  const std::string cookie = sign_in();
  const ClientReply posted = http_post(port_, std::string(kPage), "save=true", cookie);
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(posted.body, "noted");
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM t_note"), "1");
}

// Every show of the node gives it as the database held it when the request
// was sent, while another process saves it over and over and this server
// saves another node of the same table in between (writes of its own).
TEST_F(ResilienceTest, shows_interleaved_with_saves_from_another_process_are_never_stale) {
  testing::SharedCounter committed;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  constexpr long kSaves = 300;
  const std::string url = db_.url();
  // Forked before the server starts, while this process has one thread.
  const pid_t writer = fork();
  if (writer == 0) {
    int status = 0;
    char c;
    close(go[1]);
    if (read(go[0], &c, 1) != 1) _exit(2);
    try {
      auto session = open_db_session(url);
      for (long n = 1; n <= kSaves; ++n) {
        session->query("update OA_Flow_Model_JieDian set JieDianName = 'n" + std::to_string(n) +
                       "' where OAID = 1");
        committed->store(n);
        if (n % 4 == 0) usleep(500);
      }
    } catch (...) {
      status = 1;
    }
    _exit(status);
  }
  close(go[0]);
  start(options());
  const std::string cookie = sign_in();
  auto shown = [&] {
    const std::string body = gb18030_to_utf8(http_get(port_, std::string(kPage) + "?OAID=1", cookie).body);
    const std::string mark = "name=JieDianName value=\"";
    const size_t at = body.find(mark);
    if (at == std::string::npos) return -1L;
    const std::string value = body.substr(at + mark.size(), body.find('"', at + mark.size()) - at - mark.size());
    return value.rfind('n', 0) == 0 ? std::stol(value.substr(1)) : 0L;
  };
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);

  long last = 0;
  int shows = 0;
  int status = -1;
  bool writer_ended = false;
  while (committed->load() < kSaves || shows < 20) {
    if (!writer_ended && waitpid(writer, &status, WNOHANG) == writer) writer_ended = true;
    if (writer_ended && committed->load() < kSaves) break;
    if (shows % 5 == 0) {
      const std::string save = "save=true&OAID=2&JieDianName=own" + std::to_string(shows) +
                               "&BanLiType=1&ProcessType=1&BanLiRenType=3";
      ASSERT_EQ(http_post(port_, std::string(kPage), save, cookie).status, 200);
    }
    const long before = committed->load();
    const long seen = shown();
    ASSERT_GE(seen, before) << "a show gave a name older than the last save";
    ASSERT_GE(seen, last) << "a show went back";
    last = seen;
    ++shows;
  }
  if (!writer_ended) waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(shown(), kSaves);
  EXPECT_EQ(db_.scalar("select JieDianName from OA_Flow_Model_JieDian where OAID = 2"),
            "own" + std::to_string((shows - 1) / 5 * 5));
}

// --- Posts from other sites ---------------------------------------------------

TEST_F(ResilienceTest, a_post_saves_only_when_it_comes_from_the_applications_own_pages) {
  ServerOptions o = options();
  o.trusted_proxies = TrustedProxies::parse("10.0.0.0/8, 127.0.0.1");
  start(o);
  const std::string cookie = sign_in();
  const std::string target = std::string(kPage) + "?OAID=1";
  struct Case {
    std::string name, headers;
    int status;
    bool saves;
  } cases[] = {
      {"no Origin and no Referer", "", 200, true},
      {"same origin", "Origin: http://oa.example:8080\r\n", 200, true},
      {"same origin, letter case", "Origin: HTTP://OA.Example:8080\r\n", 200, true},
      {"same origin by Referer", "Referer: http://oa.example:8080/oa/flow/model/jiedian.asp?OAID=1\r\n", 200, true},
      {"other site", "Origin: http://evil.example\r\n", 403, false},
      {"other port", "Origin: http://oa.example:8081\r\n", 403, false},
      {"other site by Referer", "Referer: http://evil.example/oa/flow/model/jiedian.asp\r\n", 403, false},
      {"Origin wins over Referer", "Origin: http://evil.example\r\nReferer: http://oa.example:8080/\r\n", 403, false},
      {"opaque origin", "Origin: null\r\n", 403, false},
      {"host in the user part", "Referer: http://oa.example:8080@evil.example/\r\n", 403, false},
      {"trusted proxy's forwarded host", "Origin: https://oa.example.com\r\nX-Forwarded-Host: oa.example.com\r\nX-Forwarded-Proto: https\r\n", 200, true},
      {"https page, plain host", "Origin: https://oa.example:8080\r\n", 403, false},
      {"Forwarded host", "Origin: https://oa.example.com\r\nForwarded: for=10.1.2.3;host=\"oa.example.com\";proto=https\r\n", 200, true},
      {"forwarded host of another site", "Origin: https://oa.example.com\r\nX-Forwarded-Host: evil.example\r\n", 403, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "n" + std::to_string(++n);
    HttpClient client(port_);
    const ClientReply r = client.exchange(post_request(
        target, "save=true&OAID=1&BanLiType=1&ProcessType=1&BanLiRenType=1&JieDianName=" + name, cookie,
        c.headers));
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(node_name() == name, c.saves) << c.name;
  }
  // A body that is no form saves nothing, even when the query asks for it.
  const std::string before = node_name();
  HttpClient client(port_);
  const ClientReply r = client.exchange(post_request(target + "&save=true&JieDianName=q", "x", cookie, "", "text/plain"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(node_name(), before);
  EXPECT_EQ(gb18030_to_utf8(r.body).find("parent.FMain.location.reload"), std::string::npos);
}

TEST_F(ResilienceTest, forwarded_host_is_believed_only_from_a_trusted_proxy) {
  start(options());  // no trusted proxies
  const std::string cookie = sign_in();
  HttpClient client(port_);
  const ClientReply r = client.exchange(post_request(
      std::string(kPage) + "?OAID=1", "save=true&OAID=1&JieDianName=p", cookie,
      "Origin: https://oa.example.com\r\nX-Forwarded-Host: oa.example.com\r\n"));
  EXPECT_EQ(r.status, 403);
  EXPECT_NE(node_name(), "p");
}

TEST_F(ResilienceTest, save_of_a_missing_node_is_not_reported_as_saved) {
  start(options());
  const std::string cookie = sign_in();
  const ClientReply r = http_post(port_, std::string(kPage), "save=true&OAID=999&JieDianName=x", cookie);
  EXPECT_EQ(r.status, 200);
  const std::string body = gb18030_to_utf8(r.body);
  EXPECT_NE(body.find("系统提示：流程节点不存在，设置未保存！"), std::string::npos);
  EXPECT_EQ(body.find("保存成功"), std::string::npos);
}

// --- Sign-in ------------------------------------------------------------------

ClientReply sign_in_from(uint16_t port, std::string_view address, std::string_view user,
                         std::string_view password) {
  const std::string body = "username=" + std::string(user) + "&password=" + std::string(password);
  HttpClient client(port);
  return client.exchange("POST /oa/login.asp HTTP/1.1\r\nHost: localhost\r\nX-Forwarded-For: " +
                         std::string(address) +
                         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

TEST_F(ResilienceTest, failed_sign_ins_are_limited_without_locking_an_account_for_everyone) {
  ServerOptions o = options();
  o.login_failures = 3;
  o.trusted_proxies = TrustedProxies::parse("127.0.0.1");
  start(o);
  // Per address: three failures on any accounts, then even the right password waits.
  for (const char* user : {"wangwu", "nobody", "lisi"}) {
    EXPECT_EQ(sign_in_from(port_, "192.0.2.1", user, "wrong").status, 200) << user;
  }
  ClientReply r = sign_in_from(port_, "192.0.2.1", "zhangsan", "demo");
  EXPECT_EQ(r.status, 429);
  const std::string retry = r.header("Retry-After");
  EXPECT_EQ(retry, "60");  // the session clock stands still
  EXPECT_NE(gb18030_to_utf8(r.body).find("登录失败次数过多，请于 " + retry + " 秒后再试。"), std::string::npos);
  EXPECT_EQ(r.header("Set-Cookie"), "");
  // Another address may still sign in.
  EXPECT_EQ(sign_in_from(port_, "192.0.2.2", "zhangsan", "demo").status, 303);

  // One address's failures on an account do not lock the account for the others.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sign_in_from(port_, "198.51.100.1", "admin", "wrong").status, 200);
  EXPECT_EQ(sign_in_from(port_, "198.51.100.1", "admin", "demo").status, 429);
  EXPECT_EQ(sign_in_from(port_, "198.51.100.2", "admin", "demo").status, 303);

  // Failures of one account from many addresses make it wait, from every address.
  for (const char* address : {"198.51.100.11", "198.51.100.12", "198.51.100.13", "198.51.100.14"}) {
    EXPECT_EQ(sign_in_from(port_, address, "admin", "wrong").status, 200) << address;
  }
  r = sign_in_from(port_, "198.51.100.15", "admin", "demo");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.header("Retry-After"), "1");
  EXPECT_EQ(sign_in_from(port_, "198.51.100.15", "zhangsan", "demo").status, 303);

  // A minute later everyone may try again.
  minutes_ = 1;
  EXPECT_EQ(sign_in_from(port_, "192.0.2.1", "zhangsan", "demo").status, 303);
  EXPECT_EQ(sign_in_from(port_, "198.51.100.1", "admin", "demo").status, 303);

  // Each lock-out is one line of the event log.
  std::vector<std::string> lockouts;
  for (const auto& [type, text] : log_.entries()) {
    if (text.find("sign-in lock-out") != std::string::npos) lockouts.push_back(text);
  }
  ASSERT_EQ(lockouts.size(), 3u);
  EXPECT_NE(lockouts[0].find("address 192.0.2.1 refused for 60 s after 3 failures"), std::string::npos);
  EXPECT_NE(lockouts[1].find("address 198.51.100.1 refused"), std::string::npos);
  EXPECT_NE(lockouts[2].find("account admin waits 1 s after 4 failures from any address"), std::string::npos);
}

// Behind a trusted proxy a failed sign-in counts against the client the
// proxy saw, the right-most X-Forwarded-For entry that is no trusted proxy:
// what a client writes before it, in the same header or one of its own,
// chooses nothing.
TEST_F(ResilienceTest, a_client_behind_a_trusted_proxy_cannot_choose_the_address_its_failures_count_against) {
  ServerOptions o = options();
  o.login_failures = 3;
  o.trusted_proxies = TrustedProxies::parse("127.0.0.1, 10.0.0.0/8");
  start(o);
  struct Case {
    const char* forwarded_for;
    const char* user;
    const char* password;
    int status;
  } cases[] = {
      // Three failures of 192.0.2.1, each time naming another address first.
      {"198.51.100.1, 192.0.2.1", "wangwu", "wrong", 200},
      {"198.51.100.2\r\nX-Forwarded-For: 192.0.2.1", "nobody", "wrong", 200},
      {"10.0.0.5, 192.0.2.1, 10.0.0.7", "lisi", "wrong", 200},  // through a second proxy
      // Refused, whatever it names now.
      {"198.51.100.3, 192.0.2.1", "zhangsan", "demo", 429},
      {"192.0.2.2, 192.0.2.1", "zhangsan", "demo", 429},
      // Another client naming the refused address is not refused.
      {"192.0.2.1, 192.0.2.2", "zhangsan", "demo", 303},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign_in_from(port_, c.forwarded_for, c.user, c.password).status, c.status) << c.forwarded_for;
  }
}

TEST_F(ResilienceTest, a_failed_sign_in_takes_the_fixed_time_whether_or_not_the_account_exists) {
  ServerOptions o = options();
  o.login_failures = 0;
  start(o);
  for (const char* user : {"admin", "no-such-user"}) {
    const auto started = std::chrono::steady_clock::now();
    const ClientReply r = http_post(port_, "/oa/login.asp", std::string("username=") + user + "&password=wrong");
    EXPECT_EQ(r.status, 200) << user;
    EXPECT_GE(std::chrono::steady_clock::now() - started, LoginThrottle::kFailureTime) << user;
  }
}

// --- Session settings and start-up -----------------------------------------------

TEST_F(ResilienceTest, session_cookie_is_secure_when_configured_and_times_out_from_sign_in) {
  db_.exec("UPDATE OA_AnQuan SET TimeOut = 2");
  ServerOptions o = options();
  o.secure_cookies = true;
  start(o);
  const ClientReply r = http_post(port_, "/oa/login.asp", "username=admin&password=demo");
  EXPECT_NE(r.header("Set-Cookie").find("; Secure"), std::string::npos) << r.header("Set-Cookie");
  const std::string cookie = cookie_of(r);
  // Idle three minutes straight after sign-in: the two minutes of the
  // security settings have passed, and the session is gone.
  minutes_ = 3;
  const std::string body = gb18030_to_utf8(http_get(port_, std::string(kPage) + "?OAID=1", cookie).body);
  EXPECT_NE(body.find("top.location.href"), std::string::npos);

  server_.reset();
  start(options());
  EXPECT_EQ(http_post(port_, "/oa/login.asp", "username=admin&password=demo").header("Set-Cookie").find("Secure"),
            std::string::npos);
}

TEST_F(ResilienceTest, database_unreadable_at_start_is_asked_again_for_the_demo_hint) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(db_.path()).parent_path() / "later";
  ServerOptions o = options();
  o.demo_login.reset();
  o.database = "sqlite:" + (dir / "oa.db").string();  // its folder does not exist yet
  start(o);
  const std::string hint = "密码均为 demo";
  EXPECT_EQ(gb18030_to_utf8(http_get(port_, "/oa/login.asp").body).find(hint), std::string::npos);
  fs::create_directories(dir);
  {
    Connection conn;
    conn.Open(Variant(o.database));
    conn.execute_script(
        "CREATE TABLE OAPX1_Setup(Name TEXT PRIMARY KEY, Value TEXT);"
        "INSERT INTO OAPX1_Setup VALUES ('demo', '1');");
    conn.Close();
  }
  EXPECT_NE(gb18030_to_utf8(http_get(port_, "/oa/login.asp").body).find(hint), std::string::npos);
  EXPECT_TRUE(server_->application().demo_login_enabled());
}


// A page that runs a statement with no end and reports its failure itself,
// as the page class's handler does.
class EndlessReadPage : public Page {
 public:
  explicit EndlessReadPage(std::string url) : url_(std::move(url)) {}
  void I_init() override {
    bind_request_context();
    Connection conn;
    conn.Open(Variant(url_));
    try {
      conn.execute(Variant("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"));
    } catch (const ScriptError& e) {
      response_object().write(" Error " + e.message());
    }
    conn.Close();
  }

 private:
  std::string url_;
};

// A page whose statement ran past the statement time-out answers 503 with
// Retry-After soon after the limit, though the page reported the failure
// itself; the event log names the statement.
TEST_F(ResilienceTest, a_page_whose_statement_runs_past_the_time_out_answers_503) {
  ServerOptions o = options();
  o.statement_timeout = std::chrono::seconds(1);
  const std::string url = db_.url();
  o.page_factory = [url] { return std::make_unique<EndlessReadPage>(url); };
  start(o);
  const auto start = std::chrono::steady_clock::now();
  const ClientReply reply = http_get(port_, std::string(kPage));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.header("Retry-After"), "1");
  ASSERT_FALSE(log_.entries().empty());
  const std::string last = log_.entries().back().second;
  EXPECT_NE(last.find("statement timed out after 1 s: WITH RECURSIVE c(x)"), std::string::npos) << last;
}
}  // namespace
}  // namespace oapx1
