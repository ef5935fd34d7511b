// Loopback reference server of the consent service and the promotion server.
// It answers what the app reads, records every request as one JSON line, and can delay,
// fail or garble any route so the app's failure paths can be exercised.

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef CUPCAKE_SOURCE_DIR
// Without a path from the build, the default data folder is tools/services under the current
// directory.
#define CUPCAKE_SOURCE_DIR "."
#endif

namespace {

using nlohmann::json;

const char* const USAGE = R"(usage: cupcake-services --port P --record FILE [options]

Loopback reference server of the consent service and the promotion server.

  --port P             port on 127.0.0.1; 0 picks a free one. Prints
                       "[services] listening on 127.0.0.1:PORT" once ready.
  --record FILE        appends one JSON line per request: time (ms since epoch),
                       method, path, query (raw), form (decoded POST fields), route
  --delay-ms N         holds every answer N milliseconds
  --fail ROUTE         the 1st, 3rd, 5th... request of ROUTE answers 500; the 2nd,
                       4th, 6th... has its connection dropped without an answer
  --garbage ROUTE      ROUTE answers 200 with text that is not what it should send
  --error ROUTE        every request of ROUTE answers 500
  --drop ROUTE         every request of ROUTE has its connection dropped
  --slow ROUTE         ROUTE holds its answer --slow-ms milliseconds (default 40000)
  --slow-ms N          the hold of --slow
  --huge ROUTE         ROUTE answers 200 with 256 MB of text, streamed without a length
  --nested ROUTE       ROUTE's JSON answer as usual plus a member "nested" of 100,000
                       arrays one in the other (valid JSON, about 195 KB)
  --eu yes|no          answer of cookie.privacy.php (default no; the query
                       parameter eu=yes|no overrides it per request)
  --banner-version N   banner_version of the authentication answer (default 2)
  --banner-align N     banner_align of the authentication answer (default 0)
  --promo-games N      more-games lists hold at most N games (0 allowed)
  --success true|false success of the authentication answer (default true)
  --list-variant 1|2   2: the first game has a newer icon_last_update, the
                       second game's featured is flipped, the third is left out
  --icon-fail K        the first K requests for icon pictures answer 500
  --data DIR           folder with consent_flow.txt, privacy.mobile.html,
                       games.json and images/ (default: the sources' folder)
  --help               this text

ROUTE names: consent.php (or consent.php#description, consent.php#callback for
one kind of its requests), privacy.mobile.html, cookie.privacy.php, images,
index.php?r=<route> (e.g. index.php?r=getAuth/index), or index.php for every
promotion route. The route flags may be given several times.
SIGTERM or SIGINT stops the server.
)";

// Breaks JSON parsing at its first character. For pictures it is sent as image/png, so a client
// gets as far as decoding it.
const char* const GARBAGE = "#garbage# ]}{ this is not the answer this route sends\n";

// The defaults describe a server that answers normally. A port of -1 and an empty record mean "not
// given", and main refuses to start with either.
struct Options {
  int port = -1;
  std::string record;
  int delayMs = 0;
  std::set<std::string> fail;
  std::set<std::string> garbage;
  std::set<std::string> error, drop, slow, huge, nested;
  int slowMs = 40000;
  bool eu = false;
  int bannerVersion = 2;
  int bannerAlign = 0;
  int promoGames = -1;  // -1: all
  bool success = true;
  int listVariant = 1;
  int iconFail = 0;
  std::string data = std::string(CUPCAKE_SOURCE_DIR) + "/tools/services";
};

// One catalogue entry from games.json. The slug becomes part of picture names and addresses, and
// the key is what callers send to identify themselves or the games they have installed.
struct Game {
  std::string name, slug, package, key, iconLastUpdate;
  int gameId = 0, campaignId = 0, featured = 0, priority = 0;
};

// An empty result means the file could not be opened; an empty file gives an empty string instead,
// so callers can tell the two apart.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Accepts plain digits only, without sign or spaces. Nine digits at most keep std::stoi in range:
// 999,999,999 is below the int limit of 2,147,483,647, so it can't throw.
bool parseInt(const std::string& text, int& out) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  out = std::stoi(text);
  return true;
}

// Exactly 32 lowercase hexadecimal digits; a key in capitals is refused. The same test is applied
// to the catalogue and to callers, so the two can be compared as plain text.
bool isGameKey(const std::string& key) {
  if (key.size() != 32) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The permitted characters include no slash, and a leading dot or a double dot is refused, so a
// name can't lead out of the folder it is appended to: "icon_a.png" passes, "../a" does not.
bool isSafeFileName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.find("..") != std::string::npos) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass, so a plus sign that comes from %2B isn't turned into a space: "a%2Bb+c"
// gives "a+b c". A percent sign without two hexadecimal digits after it stays as it is, so "100%"
// comes through unchanged.
std::string formDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      // Skips the two digits; the loop's own step skips the percent sign.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at & and = before decoding, so an encoded %26 or %3D stays inside its name or value. A
// name without = gets an empty value, and of repeated names the last wins: "a=1&b&a=2" gives a=2
// and an empty b.
std::map<std::string, std::string> parseForm(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  // The position may equal the length after a trailing &. The rest is then empty and is skipped,
  // and the search finds no further &, which ends the loop.
  while (pos <= body.size()) {
    size_t amp = body.find('&', pos);
    std::string pair = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      if (eq == std::string::npos)
        out[formDecode(pair)] = "";
      else
        out[formDecode(pair.substr(0, eq))] = formDecode(pair.substr(eq + 1));
    }
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return out;
}

// Empty items are dropped, so "a,,b," gives a and b, and an empty parameter gives no items.
std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// Wall-clock time, so records can be matched with other logs; the holds use the steady clock
// instead.
long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Closes the client's connection under the running handler so the peer gets no answer at all.
// httplib does not hand out the socket, so it is found by its two addresses.
bool dropConnection(const httplib::Request& req, int localPort) {
  // Tries the descriptor numbers after the three standard streams. Files, listening sockets and
  // unused numbers fail the peer query and are passed over.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in peer{}, self{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
    len = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) continue;
    char addr[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
    // The peer's address and port pick out this client, and the local port confirms that the
    // descriptor is the server's end. The kernel keeps ports in network byte order, hence the
    // conversions.
    if (ntohs(self.sin_port) == localPort && ntohs(peer.sin_port) == req.remote_port && req.remote_addr == addr) {
      // Shuts the connection down but leaves the descriptor open, because httplib still owns it
      // and will close it. Closing it here would free the number for another connection while
      // httplib still uses it.
      shutdown(fd, SHUT_RDWR);
      return true;
    }
  }
  return false;
}

// Set when the server stops, so held answers end at once.
std::atomic<bool> g_stopping{false};

// Handlers run on several httplib threads at once. Options, games and texts stay fixed after
// construction, and the port and base after setPort; what changes with the requests is guarded by
// _mutex. Before the first request, openRecord must have succeeded and setPort must have been
// called.
class Services {
 public:
  Services(Options opts, std::vector<Game> games, std::string flow, std::string policy)
      : _opts(std::move(opts)), _games(std::move(games)), _flow(std::move(flow)), _policy(std::move(policy)) {}

  bool openRecord() {
    // Append mode keeps the lines of earlier runs. record() writes to this handle without testing
    // it, so main stops when opening fails.
    _record = std::fopen(_opts.record.c_str(), "a");
    return _record != nullptr;
  }
  ~Services() {
    if (_record) std::fclose(_record);
  }

  // Called after binding, because with --port 0 the number is known only then. The base address
  // goes into the links and picture addresses of the answers, which lead back to this server.
  void setPort(int port) {
    _port = port;
    _base = "http://127.0.0.1:" + std::to_string(port) + "/";
  }

  // Records first, so a request that is later dropped or failed still leaves a line. Then come the
  // holds, and after them the first matching flag in the order error, drop, huge, fail, garbage
  // decides the answer; without one the normal answer is made, and nested may extend it.
  void handle(const httplib::Request& req, httplib::Response& res) {
    std::string route = routeOf(req);
    record(req, route);
    // The two kinds of consent.php request can be picked on their own.
    std::string kind;
    if (route == "consent.php")
      kind = req.has_param("application_id") && req.has_param("os") ? "consent.php#description" : "consent.php#callback";
    // A flag matches by the route's name or, for consent.php, by the narrower name with
    // #description or #callback.
    auto sel = [&](const std::set<std::string>& names) { return selected(names, route) || (!kind.empty() && names.count(kind)); };
    if (_opts.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(_opts.delayMs));
    if (sel(_opts.slow)) {
      // Sleeps in 20 ms steps so that a stop ends the hold early. There is no return afterwards,
      // so a slow route can also fail, drop or answer normally.
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(_opts.slowMs);
      while (!g_stopping && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (sel(_opts.error)) {
      res.status = 500;
      res.set_content("simulated failure\n", "text/plain");
      return;
    }
    if (sel(_opts.drop)) {
      if (!dropConnection(req, _port))
        res.set_content_provider(1024, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (sel(_opts.huge)) {
      // The offset is the number of bytes sent so far. Blocks go out until it reaches 256 MB (256
      // shifted left by 20 bits, 268,435,456 bytes), so the total may run over by less than one
      // block. A stop ends the stream early.
      res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
        if (g_stopping || offset >= (size_t(256) << 20)) {
          sink.done();
          return true;
        }
        // Built once, on first use, and then shared by all such answers; C++ guarantees that one
        // thread builds it while others wait.
        static const std::string chunk = [] {
          std::string c;
          while (c.size() < 65536) c += "<p>a very long answer, far longer than any route ever sends</p>\n";
          return c;
        }();
        return sink.write(chunk.data(), chunk.size());
      });
      return;
    }
    if (sel(_opts.fail)) {
      int n;
      {
        std::lock_guard<std::mutex> lock(_mutex);
        // Counted under the plain route, so both kinds of consent.php request share one count when
        // both are selected, while each index.php route has its own. Odd counts get the 500, even
        // ones the dropped connection: 1 fails, 2 drops, 3 fails.
        n = ++_failCount[route];
      }
      if (n % 2 == 0) {
        if (!dropConnection(req, _port)) {
          // Headers go out, the promised body never does: the peer still sees a broken answer.
          res.set_content_provider(1024, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
        }
        return;
      }
      res.status = 500;
      res.set_content("simulated failure\n", "text/plain");
      return;
    }
    if (sel(_opts.garbage)) {
      res.set_content(GARBAGE, route == "images" ? "image/png" : "text/plain");
      return;
    }
    answer(req, res, route);
    // Only a body that ends in a closing brace is extended. The new member goes just before that
    // brace, with a comma unless the object is empty ("{}", two characters). 100,000 opening and
    // as many closing brackets make 200,000 bytes.
    if (sel(_opts.nested) && !res.body.empty() && res.body.back() == '}') {
      const size_t depth = 100000;
      std::string nest = std::string(depth, '[') + std::string(depth, ']');
      res.body.insert(res.body.size() - 1, (res.body.size() > 2 ? ",\"nested\":" : "\"nested\":") + nest);
    }
  }

 private:
  // Gives the name that the flags, the record and the dispatch all use. For index.php it includes
  // the r parameter, as in "index.php?r=getAuth/index"; the uploaded pictures share the name
  // "images"; other paths just lose their leading slash.
  static std::string routeOf(const httplib::Request& req) {
    const std::string& p = req.path;
    if (p == "/index.php") return "index.php?r=" + (req.has_param("r") ? req.get_param_value("r") : "");
    if (p.rfind("/images/uploads/", 0) == 0) return "images";
    return p.empty() ? p : p.substr(1);
  }

  // The bare name "index.php" stands for all promotion routes; other names must match in full.
  static bool selected(const std::set<std::string>& names, const std::string& route) {
    if (names.count(route)) return true;
    return route.rfind("index.php?r=", 0) == 0 && names.count("index.php");
  }

  static std::map<std::string, std::string> formOf(const httplib::Request& req) {
    if (req.method != "POST") return {};
    auto type = req.get_header_value("Content-Type");
    // Compares only the start of the header, so a charset after the type is accepted. Other bodies
    // give an empty form.
    if (type.rfind("application/x-www-form-urlencoded", 0) != 0) return {};
    return parseForm(req.body);
  }

  void record(const httplib::Request& req, const std::string& route) {
    // Takes the query from the raw target, so the record shows the caller's own encoding rather
    // than the decoded parameters.
    size_t q = req.target.find('?');
    json line = {{"time", nowMs()},
                 {"method", req.method},
                 {"path", req.path},
                 {"query", q == std::string::npos ? "" : req.target.substr(q + 1)},
                 {"form", json::object()},
                 {"route", route}};
    for (auto& [k, v] : formOf(req)) line["form"][k] = v;
    // Bytes that aren't valid UTF-8 are replaced; by default dump would throw on them. Without
    // indentation, and with line breaks in values escaped, one request stays one line.
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    // The lock keeps lines from concurrent requests apart. The flush puts the line in the file
    // before the answer is made, so a client that has its answer can already find its request
    // there.
    std::lock_guard<std::mutex> lock(_mutex);
    std::fputs(text.c_str(), _record);
    std::fflush(_record);
  }

  void answer(const httplib::Request& req, httplib::Response& res, const std::string& route) {
    if (req.method != "GET" && req.method != "POST" && req.method != "HEAD") {
      res.status = 405;
      res.set_content("method not allowed\n", "text/plain");
      return;
    }
    if (route == "consent.php") return consent(req, res);
    if (route == "privacy.mobile.html") return res.set_content(_policy, "text/html; charset=utf-8");
    if (route == "cookie.privacy.php") return cookie(req, res);
    if (route == "images") return image(req, res);
    // The prefix "index.php?r=" is 12 characters long, so what remains is the route alone, such as
    // "campaign/view".
    if (route.rfind("index.php?r=", 0) == 0) return promotion(req, res, route.substr(12));
    res.status = 404;
    res.set_content("not found\n", "text/plain");
  }

  void consent(const httplib::Request& req, httplib::Response& res) {
    // The description request names the app; anything else is the callback with the values.
    if (req.has_param("application_id") && req.has_param("os"))
      res.set_content(_flow, "text/plain; charset=utf-8");
    else
      res.set_content("OK", "text/plain");
  }

  void cookie(const httplib::Request& req, httplib::Response& res) {
    bool eu = _opts.eu;
    // When the parameter is present it replaces the option for this request, and a value other
    // than "yes" counts as no.
    if (req.has_param("eu")) eu = req.get_param_value("eu") == "yes";
    json a = {{"ans", eu},
              {"text_msg", "We use cookies and similar tools to run the game and to show ads."},
              {"learn_more_msg", "Learn More"},
              {"learn_more_link", _base + "privacy.mobile.html?from=eu_bar"},
              {"okay_button_msg", "Okay"}};
    res.set_content(a.dump(), "application/json");
  }

  void image(const httplib::Request& req, httplib::Response& res) {
    std::string name = req.path.substr(std::string("/images/uploads/").size());
    if (name.rfind("icon_", 0) == 0 && _opts.iconFail > 0) {
      int n;
      {
        std::lock_guard<std::mutex> lock(_mutex);
        // One count for all icons, raised before the file is looked up. With --icon-fail 2 the
        // first two icon requests get a 500 whichever icons they name, and the third is served.
        n = ++_iconRequests;
      }
      if (n <= _opts.iconFail) {
        res.status = 500;
        res.set_content("simulated icon failure\n", "text/plain");
        return;
      }
    }
    std::string path = _opts.data + "/images/" + name;
    struct stat st {};
    std::optional<std::string> bytes;
    // The name is tested first, so an unsuitable one never reaches the file system; the
    // regular-file test keeps out folders. Both cases end in the same 404 as a missing file.
    if (isSafeFileName(name) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes = readFile(path);
    if (!bytes) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    res.set_content(*bytes, png ? "image/png" : "application/octet-stream");
  }

  // Games worth showing to this caller: not the calling game, not one it reports installed.
  std::vector<const Game*> promoted(const httplib::Request& req) const {
    // Collects keys to leave out. The result keeps the catalogue's order and points into _games,
    // which doesn't change while the server runs.
    std::set<std::string> skip;
    if (req.has_param("key")) skip.insert(req.get_param_value("key"));
    if (req.has_param("installed_games"))
      for (auto& k : splitComma(req.get_param_value("installed_games"))) skip.insert(k);
    std::vector<const Game*> out;
    for (auto& g : _games)
      if (!skip.count(g.key)) out.push_back(&g);
    return out;
  }

  std::string storeLink(const Game& g) const { return "https://play.google.com/store/apps/details?id=" + g.package; }

  // The second variant changes the first game's icon version and the second's featured flag and
  // drops the third, so a client can be seen merging across runs.
  json moreGamesList(const std::vector<const Game*>& games) const {
    json list = json::array();
    size_t i = 0;
    for (auto* g : games) {
      // The position counts the games offered to this caller, not the whole catalogue, and moves
      // on even when a game is skipped. Variant 2 with a limit of 3 therefore lists positions 0, 1
      // and 3.
      size_t at = i++;
      if (_opts.listVariant == 2 && at == 2) continue;
      if (_opts.promoGames >= 0 && list.size() >= static_cast<size_t>(_opts.promoGames)) break;
      std::string version = g->iconLastUpdate;
      int featured = g->featured;
      // Replaces the first four characters, so a text starting with 2024 starts with 2026 and
      // keeps its rest. The minimum matters for shorter texts, where substr would throw if asked
      // to start past the end.
      if (_opts.listVariant == 2 && at == 0) version = "2026" + version.substr(std::min<size_t>(4, version.size()));
      if (_opts.listVariant == 2 && at == 1) featured = featured ? 0 : 1;
      list.push_back({{"campaign_id", g->campaignId},
                      {"id_game", g->gameId},
                      {"title", g->name},
                      {"icon_url", _base + "images/uploads/icon_" + g->slug + ".png"},
                      {"picture_url", _base + "images/uploads/promo_" + g->slug + ".png"},
                      {"icon_last_update", version},
                      {"market_url", storeLink(*g)},
                      {"priority", g->priority},
                      {"featured", featured}});
    }
    return {{"total", list.size()}, {"games", list}};
  }

  // The banner uses only its first three thumbs, so every list starts three games further on
  // and each showing brings other games; the whole catalogue still travels in "games".
  json bannerList(const std::vector<const Game*>& games, size_t offset) const {
    json list = json::array();
    for (size_t i = 0; i < games.size(); ++i) {
      // Wraps around the list: with 8 games and offset 6 the order is 6, 7, 0, 1 and so on to 5.
      // An empty list never enters the loop, so there is no division by zero.
      const Game& g = *games[(offset + i) % games.size()];
      list.push_back({{"game_id", g.gameId},
                      {"campaign_id", g.campaignId},
                      {"icon", "icon_" + g.slug + ".png"},
                      {"picture", "promo_" + g.slug + ".png"},
                      {"market_url", storeLink(g)},
                      {"name", g.name}});
    }
    // The total is at most 3 although the list holds the whole selection.
    return {{"total", std::min<size_t>(3, list.size())}, {"games", list}};
  }

  static void jsonAnswer(httplib::Response& res, const json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  }

  static std::string param(const httplib::Request& req, const std::map<std::string, std::string>& form,
                           const std::string& name, bool& present) {
    // A POST is read from its form alone and other methods from the query alone. The flag tells a
    // missing field from one that is present but empty.
    if (req.method == "POST") {
      auto it = form.find(name);
      present = it != form.end();
      return present ? it->second : "";
    }
    present = req.has_param(name);
    return present ? req.get_param_value(name) : "";
  }

  // Checks the fields a report must carry; ids must be decimal integers, the rest only present.
  static bool requireFields(const httplib::Request& req, httplib::Response& res,
                            const std::vector<std::pair<std::string, bool>>& fields) {
    // Each pair holds a field's name and whether it must be an integer. The first field that fails
    // is answered with a 400 saying "missing" or "bad" and its name; the caller must then leave
    // the response alone. An empty device_id passes, an empty id_game does not.
    auto form = formOf(req);
    for (auto& [name, integer] : fields) {
      bool present = false;
      std::string v = param(req, form, name, present);
      int ignored;
      if (!present || (integer && !parseInt(v, ignored))) {
        jsonAnswer(res, {{"success", false}, {"error", (present ? "bad " : "missing ") + name}}, 400);
        return false;
      }
    }
    return true;
  }

  void promotion(const httplib::Request& req, httplib::Response& res, const std::string& r) {
    bool post = req.method == "POST";
    // The one route that takes a POST, so it is handled before the test that refuses POST for the
    // rest.
    if (r == "sendData/click") {
      if (!post) return jsonAnswer(res, {{"success", false}, {"error", "POST expected"}}, 405);
      if (requireFields(req, res, {{"id_game", true}, {"device_id", false}, {"creative_id", true}, {"master_id", true}}))
        jsonAnswer(res, {{"success", true}});
      return;
    }
    if (post) return jsonAnswer(res, {{"success", false}, {"error", "GET expected"}}, 405);

    std::string key = req.has_param("key") ? req.get_param_value("key") : "";
    if (r == "getAuth/index") {
      // An unknown key is refused in the JSON body, while the HTTP status stays 200. The client
      // therefore has to read the success member.
      if (!isGameKey(key)) return jsonAnswer(res, {{"success", false}, {"master_id", 0}, {"error", "unknown game key"}});
      auto games = promoted(req);
      jsonAnswer(res, {{"success", _opts.success},
                       {"master_id", masterId(req.has_param("udid") ? req.get_param_value("udid") : "null")},
                       {"banners", bannerList(games, 0)},
                       {"moreapps", moreGamesList(games)},
                       {"banner_version", _opts.bannerVersion},
                       {"banner_align", _opts.bannerAlign},
                       {"image_h", "banner_bg_h.png"},
                       {"image_v", "banner_bg_v.png"}});
      return;
    }
    if (r == "campaign/viewMoreapps" || r == "campaign/view") {
      if (!isGameKey(key)) return jsonAnswer(res, {{"success", false}, {"error", "unknown game key"}});
      auto games = promoted(req);
      if (r == "campaign/viewMoreapps") return jsonAnswer(res, moreGamesList(games));
      size_t turn;
      {
        std::lock_guard<std::mutex> lock(_mutex);
        // The turn is shared by all callers and raised before use. With 8 games the first three
        // showings start at 3, 6 and 1 (9 modulo 8).
        turn = ++_bannerTurn;
      }
      // With no games left to offer the offset is 0, which avoids a modulo by zero.
      return jsonAnswer(res, bannerList(games, games.empty() ? 0 : (turn * 3) % games.size()));
    }
    if (r == "sendData/moreappsClick") {
      if (requireFields(req, res, {{"id_campaign", true}, {"game_id", true}, {"master_id", true}, {"device_id", false}}))
        jsonAnswer(res, {{"success", true}});
      return;
    }
    if (r == "sendData/moreappsImpression") {
      if (requireFields(req, res, {{"id_campaigns", false}, {"master_id", true}, {"device_id", false}}))
        jsonAnswer(res, {{"success", true}});
      return;
    }
    if (r == "sendData/impression") {
      // Two forms: the version-1 banner sends a pair list, the carousel one game at a time.
      bool list = req.has_param("id_campaigns");
      // The fields common to both forms; the presence of id_campaigns then decides the rest. The
      // list is tested only for presence, because it isn't a single integer.
      std::vector<std::pair<std::string, bool>> fields = {{"master_id", true}, {"device_id", false}};
      if (list)
        fields.push_back({"id_campaigns", false});
      else
        fields.insert(fields.end(), {{"id_campaign", true}, {"game_id", true}});
      if (requireFields(req, res, fields)) jsonAnswer(res, {{"success", true}});
      return;
    }
    if (r == "sendData/packageRemove") {
      if (requireFields(req, res, {{"package_id", false}})) jsonAnswer(res, {{"success", true}});
      return;
    }
    jsonAnswer(res, {{"success", false}, {"error", "unknown route"}}, 404);
  }

  // A device without an identifier stays anonymous (0); a known one keeps its number for the run.
  int masterId(const std::string& udid) {
    // Returns before taking the lock, so anonymous callers don't add entries. A missing udid
    // parameter arrives here as "null".
    if (udid.empty() || udid == "null") return 0;
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _masterIds.find(udid);
    if (it != _masterIds.end()) return it->second;
    // Numbers run from 1001 in order of first appearance. Entries are never removed, so the map's
    // size yields a fresh number each time; lookup and insertion share one lock, so two requests
    // from a new device get the same one.
    int id = 1000 + static_cast<int>(_masterIds.size()) + 1;
    _masterIds[udid] = id;
    return id;
  }

  Options _opts;
  std::vector<Game> _games;
  std::string _flow, _policy, _base;
  int _port = 0;
  std::FILE* _record = nullptr;
  // Guards the record file, both failure counts, the master ids and the banner turn. It isn't
  // recursive, so a method that holds it must not call another that takes it.
  std::mutex _mutex;
  std::map<std::string, int> _failCount;
  std::map<std::string, int> _masterIds;
  size_t _bannerTurn = 0;
  int _iconRequests = 0;
};

// Returns 2 for a wrong command line, so main can pass it straight on; failures to load, open or
// listen give 1.
int usageError(const std::string& message) {
  std::cerr << "[services] " << message << "\n" << USAGE;
  return 2;
}

std::optional<std::vector<Game>> loadGames(const std::string& path, std::string& error) {
  auto text = readFile(path);
  if (!text) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  try {
    std::vector<Game> games;
    json doc = json::parse(*text);
    // A missing member or one of the wrong type throws, except featured and priority, which
    // default to 0. One bad entry rejects the whole catalogue, and the error names the file.
    for (auto& g : doc.at("games")) {
      Game x;
      x.name = g.at("name");
      x.slug = g.at("slug");
      x.package = g.at("package");
      x.key = g.at("key");
      x.iconLastUpdate = g.at("icon_last_update");
      x.gameId = g.at("game_id");
      x.campaignId = g.at("campaign_id");
      x.featured = g.value("featured", 0);
      x.priority = g.value("priority", 0);
      // Slugs end up in file names and addresses, and a game with a malformed key could not be
      // matched with what callers send.
      if (!isSafeFileName(x.slug) || !isGameKey(x.key)) throw std::runtime_error("bad slug or key of " + x.name);
      games.push_back(std::move(x));
    }
    return games;
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << USAGE;
      return 0;
    }
    if (i + 1 >= args.size()) return usageError("missing value after " + a);
    // Takes the next argument whatever it looks like, so "--banner-align -1" works although the
    // value starts with a dash.
    const std::string& v = args[++i];
    int n = 0;
    if (a == "--port") {
      if (!parseInt(v, n) || n > 65535) return usageError("bad port: " + v);
      opts.port = n;
    } else if (a == "--record") {
      opts.record = v;
    } else if (a == "--delay-ms") {
      if (!parseInt(v, n)) return usageError("bad delay: " + v);
      opts.delayMs = n;
    } else if (a == "--fail") {
      // The route flags add to a set, so repeating a flag selects several routes.
      opts.fail.insert(v);
    } else if (a == "--garbage") {
      opts.garbage.insert(v);
    } else if (a == "--error") {
      opts.error.insert(v);
    } else if (a == "--drop") {
      opts.drop.insert(v);
    } else if (a == "--slow") {
      opts.slow.insert(v);
    } else if (a == "--slow-ms") {
      if (!parseInt(v, n)) return usageError("bad slow time: " + v);
      opts.slowMs = n;
    } else if (a == "--huge") {
      opts.huge.insert(v);
    } else if (a == "--nested") {
      opts.nested.insert(v);
    } else if (a == "--eu") {
      if (v != "yes" && v != "no") return usageError("--eu takes yes or no");
      opts.eu = v == "yes";
    } else if (a == "--banner-version") {
      if (!parseInt(v, n)) return usageError("bad banner version: " + v);
      opts.bannerVersion = n;
    } else if (a == "--banner-align") {
      // Compared as text because parseInt refuses a sign.
      if (v != "-1" && v != "0" && v != "1") return usageError("--banner-align takes -1, 0 or 1");
      opts.bannerAlign = std::stoi(v);
    } else if (a == "--promo-games") {
      if (!parseInt(v, n)) return usageError("bad number of games: " + v);
      // Zero is a real limit and gives empty lists; the default of -1 means no limit.
      opts.promoGames = n;
    } else if (a == "--success") {
      if (v != "true" && v != "false") return usageError("--success takes true or false");
      opts.success = v == "true";
    } else if (a == "--list-variant") {
      if (v != "1" && v != "2") return usageError("--list-variant takes 1 or 2");
      opts.listVariant = std::stoi(v);
    } else if (a == "--icon-fail") {
      if (!parseInt(v, n)) return usageError("bad icon failure count: " + v);
      opts.iconFail = n;
    } else if (a == "--data") {
      opts.data = v;
    } else {
      return usageError("unknown option " + a);
    }
  }
  if (opts.port < 0) return usageError("--port is required");
  if (opts.record.empty()) return usageError("--record is required");

  std::string error;
  // The data is loaded before the port is opened, so a server that announces itself can serve its
  // texts and lists.
  auto games = loadGames(opts.data + "/games.json", error);
  auto flow = readFile(opts.data + "/consent_flow.txt");
  auto policy = readFile(opts.data + "/privacy.mobile.html");
  if (!games || !flow || !policy) {
    std::cerr << "[services] cannot load data from " << opts.data << (error.empty() ? "" : ": " + error) << "\n";
    return 1;
  }
  Services services(opts, std::move(*games), std::move(*flow), std::move(*policy));
  if (!services.openRecord()) {
    std::cerr << "[services] cannot open record file " << opts.record << "\n";
    return 1;
  }

  // Signals go to one waiting thread only, so stopping never runs inside a signal handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked before any thread is started, because new threads inherit the mask. A thread without
  // it could receive the signal and end the process instead of leaving it to sigwait.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed would otherwise end the whole process; now the
  // write just fails.
  signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  auto handler = [&services](const httplib::Request& req, httplib::Response& res) { services.handle(req, res); };
  // One catch-all per method sends unknown paths and unsupported methods through handle as well,
  // so they are recorded before they get a 404 or 405.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  server.Patch(".*", handler);
  server.Options(".*", handler);

  int port = opts.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "[services] cannot listen on 127.0.0.1:" << opts.port << "\n";
    return 1;
  }
  // Must come before the accept loop starts: handlers read the port and base address without a
  // lock.
  services.setPort(port);

  // done says that a signal was received, listening that the accept loop has not returned yet.
  // They let the waiter and main tell a requested stop from a server that ended by itself.
  std::atomic<bool> done{false}, listening{true};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // Set before the server is stopped, so main sees a requested stop once the accept loop
    // returns. g_stopping then lets slow and huge answers finish early.
    done = true;
    g_stopping = true;
    // A signal right after the port line may come before the accept loop runs, when a stop
    // would be lost: wait for the loop first.
    while (listening && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (listening) server.stop();
  });

  // std::endl flushes, so a program that reads this output through a pipe gets the port at once.
  std::cout << "[services] listening on 127.0.0.1:" << port << std::endl;
  bool ok = server.listen_after_bind();
  listening = false;
  // If the loop ended without a signal, the waiter is still in sigwait and the join would hang;
  // this signal wakes it. By then listening is false, so it doesn't stop the server again.
  if (!done) pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  // A stop by signal counts as success whatever the loop returned; 1 means that listening failed
  // by itself.
  return ok || done ? 0 : 1;
}
