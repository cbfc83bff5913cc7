// A load of app requests on one or more server addresses (a load balancer, or
// instances taken in turn): N keep-alive clients, each sending its requests
// one after the other. Prints one line of figures; with --wins, writes every
// prize a draw answered as "USER ENTRY_ID" lines, so that a check can hold
// them against the database.
//
//   server_load --url http://127.0.0.1:8080 [--url ...] --kind draw|fill|content|prizes
//               [--clients 32] [--requests 500] [--seconds 60] [--user-prefix load] [--wins FILE]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// The defaults give 32 clients of 500 requests, at most 16,000 in all, or fewer if the 60 seconds
// run out first. Only the address has no default.
struct Settings {
    std::vector<std::string> urls {};
    std::string kind { "draw" };
    int clients { 32 };
    int requests { 500 };
    int seconds { 60 };
    std::string user_prefix { "load" };
    std::string wins_file {};
};

// Exits with status 2 and does not return, so the checks that call it need no else branch.
[[noreturn]] void usage(std::string const& why)
{
    std::fprintf(stderr,
        "server_load: %s\n"
        "usage: server_load --url URL [--url URL ...] --kind draw|fill|content|prizes [--clients N]\n"
        "                   [--requests N per client] [--seconds S] [--user-prefix P] [--wins FILE]\n",
        why.c_str());
    std::exit(2);
}

Settings read_settings(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Every option takes a value, so a last word standing alone is refused before its name is
        // looked at.
        if (i + 1 >= argc)
            usage("missing value of " + std::string(arg));
        std::string value = argv[++i];
        if (arg == "--url")
            s.urls.push_back(value);
        else if (arg == "--kind")
            s.kind = value;
        else if (arg == "--clients")
            s.clients = std::atoi(value.c_str());
        else if (arg == "--requests")
            s.requests = std::atoi(value.c_str());
        else if (arg == "--seconds")
            s.seconds = std::atoi(value.c_str());
        else if (arg == "--user-prefix")
            s.user_prefix = value;
        else if (arg == "--wins")
            s.wins_file = value;
        else
            usage("unknown option " + std::string(arg));
    }
    if (s.urls.empty())
        usage("no --url");
    // atoi gives 0 for text that is no number, so "--clients many" ends here too, as do zero and
    // negative values.
    if (s.clients < 1 || s.requests < 1 || s.seconds < 1)
        usage("--clients, --requests and --seconds must be positive");
    if (s.kind != "draw" && s.kind != "fill" && s.kind != "content" && s.kind != "prizes")
        usage("unknown --kind " + s.kind);
    return s;
}

// Only fill uses the request number: i = 0 to 4 ask for flags 1 to 5, and i = 5 starts again at 1.
// The last return serves prizes, since read_settings has refused other kinds.
std::string target_of(std::string const& kind, std::string const& user, int i)
{
    if (kind == "draw")
        return "/officialadmin/activity/star!draw?userIdentifying=" + user + "&r=0.5";
    if (kind == "fill")
        return "/officialadmin/contentInterface/contentOperation!getAdvInfoByFlag?flag=" + std::to_string(1 + i % 5)
            + "&userIdentifying=" + user + "&r=0.5";
    if (kind == "content")
        return "/officialadmin/contentInterface/contentOperation!getAdvInfoByFlag?flag=all&userIdentifying=" + user
            + "&r=0.5";
    return "/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=" + user + "&r=0.5";
}

// The entry id of a won prize in a draw's reply: the first field of a record whose status is 1.
std::string won_entry(std::string const& body)
{
    auto status = body.find("<status>1</status>");
    if (status == std::string::npos)
        return {};
    // Searches backwards from the status to the nearest id before it, which belongs to the same
    // record. From "<id>42</id><status>1</status>" this gives 42: open + 4 skips the tag "<id>".
    // If no id is found, open is npos, the next search fails as well, and the result is empty.
    auto open = body.rfind("<id>", status);
    auto close = body.find("</id>", open);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    return body.substr(open + 4, close - open - 4);
}

// One client's own tally. Each thread writes only to its own, so no lock is needed, and main reads
// them after the joins.
struct ClientFigures {
    std::vector<double> latencies_ms {};
    std::map<int, int> statuses {}; // 0: no reply
    double slowest_503_ms { 0.0 };
    std::vector<std::string> wins {};
};

} // namespace

int main(int argc, char** argv)
{
    Settings const s = read_settings(argc, argv);
    // Sized in full before the threads start, because each keeps a reference to its element and a
    // growing vector would move them.
    std::vector<ClientFigures> figures(static_cast<std::size_t>(s.clients));
    // One place more than the clients, for main: the clock starts only when every thread is up
    // with its client built.
    std::barrier ready(s.clients + 1);
    std::atomic<bool> go { false };
    auto const stop_at = [&] { return SteadyClock::now() + std::chrono::seconds(s.seconds); };
    SteadyClock::time_point deadline {};
    std::vector<std::thread> threads;
    for (int c = 0; c < s.clients; ++c) {
        threads.emplace_back([&, c] {
            auto& mine = figures[static_cast<std::size_t>(c)];
            std::string const user = s.user_prefix + "-" + std::to_string(c);
            // Clients are dealt to the addresses in turn: with two addresses, clients 0, 2, 4 use
            // the first and 1, 3, 5 the second. A client keeps its address throughout.
            httplib::Client client(s.urls[static_cast<std::size_t>(c) % s.urls.size()]);
            client.set_keep_alive(true);
            client.set_connection_timeout(5, 0);
            client.set_read_timeout(15, 0);
            ready.arrive_and_wait();
            // The barrier also lets the clients go before main has set the deadline. Waiting for
            // this flag, which main raises after writing it, keeps them from reading the deadline
            // too early.
            while (!go)
                std::this_thread::yield();
            // The deadline is checked between requests only, so one already sent runs to its reply
            // or timeout, and the run may last a little longer than --seconds.
            for (int i = 0; i < s.requests && SteadyClock::now() < deadline; ++i) {
                auto started = SteadyClock::now();
                auto res = client.Get(target_of(s.kind, user, i));
                double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count();
                mine.latencies_ms.push_back(ms);
                int status = res ? res->status : 0;
                ++mine.statuses[status];
                if (status == 503)
                    mine.slowest_503_ms = std::max(mine.slowest_503_ms, ms);
                if (status == 200 && s.kind == "draw") {
                    auto entry = won_entry(res->body);
                    if (!entry.empty())
                        mine.wins.push_back(user + " " + entry);
                }
            }
        });
    }
    ready.arrive_and_wait();
    deadline = stop_at();
    auto started = SteadyClock::now();
    go = true;
    for (auto& thread : threads)
        thread.join();
    // Measured up to the last join, so the rate below is over the time really taken, including
    // requests that ran past the deadline.
    double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();

    std::vector<double> latencies;
    std::map<int, int> statuses;
    double slowest_503 = 0.0;
    std::size_t wins = 0;
    std::ofstream wins_out;
    if (!s.wins_file.empty())
        wins_out.open(s.wins_file);
    for (auto const& f : figures) {
        latencies.insert(latencies.end(), f.latencies_ms.begin(), f.latencies_ms.end());
        for (auto [status, count] : f.statuses)
            statuses[status] += count;
        slowest_503 = std::max(slowest_503, f.slowest_503_ms);
        wins += f.wins.size();
        // Without --wins the stream was never opened and these writes go nowhere, while the wins
        // are still counted. The joins are done, so the lines come out client by client.
        for (auto const& line : f.wins)
            wins_out << line << '\n';
    }
    std::sort(latencies.begin(), latencies.end());
    // The value at index q * n of the sorted times, cut down to a whole number: for 1000 times,
    // 0.5 gives index 500 and 0.99 of 10 gives index 9. No times at all give 0.
    auto at = [&](double q) {
        return latencies.empty()
            ? 0.0
            : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * latencies.size()))];
    };
    // Requests and rps count every attempt, answered or not. The status counts that follow tell
    // them apart, with status_0 for those that got no reply.
    std::printf("kind=%s clients=%d requests=%zu seconds=%.2f rps=%.0f p50_ms=%.2f p99_ms=%.2f max_ms=%.1f wins=%zu",
        s.kind.c_str(), s.clients, latencies.size(), seconds, static_cast<double>(latencies.size()) / seconds, at(0.5),
        at(0.99), latencies.empty() ? 0.0 : latencies.back(), wins);
    for (auto [status, count] : statuses)
        std::printf(" status_%d=%d", status, count);
    if (statuses.count(503))
        std::printf(" slowest_503_ms=%.1f", slowest_503);
    std::printf("\n");
    return 0;
}
