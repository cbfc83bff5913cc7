// Loopback load on the content server as users meet it: the shipped defaults
// (worker threads, keep-alive), N concurrent keep-alive clients that all
// connect before the clock starts, and each kind of request in rounds that
// alternate with rounds of a static file of the same size from the same server. Draws run
// against two catalogues: the demo catalogue, whose stock runs out during the
// run, and one whose prize never runs out. Bounded in requests and time.
#include "server/demo_catalogue.h"
#include "server/http_server.h"
#include "server/sqlite_storage.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

using namespace starpick::server;

namespace {

// This is the budget of a whole round, divided among its clients, so adding clients raises
// concurrency and not the amount of work.
constexpr int requests_per_round = 4000;
constexpr auto round_deadline = std::chrono::seconds(10);
constexpr int client_counts[] = { 1, 8, 32, 128 };
// Must be at least the largest entry of client_counts: Fixture prepares baskets and prizes only
// for users 0 to max_clients - 1, and a client beyond that would read the lists of a user nobody
// filled.
constexpr int max_clients = 128;

// A Kind is also a map key, and its number names the twin file of that kind (twin-0.bin for
// DrawDemo), so the values have to stay distinct.
enum class Kind { DrawDemo, DrawEndless, ContentList, PrizeList };
enum class Source { Dynamic, StaticFile };
constexpr Kind kinds[] = { Kind::DrawDemo, Kind::DrawEndless, Kind::ContentList, Kind::PrizeList };

char const* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::DrawDemo:
        return "draw (demo stock)";
    case Kind::DrawEndless:
        return "draw (endless stock)";
    case Kind::ContentList:
        return "content list";
    case Kind::PrizeList:
        return "prize list";
    }
    return "";
}

std::string user_of(int client) { return "bench-" + std::to_string(client); }

// Draws go to users of their own, so that the listed baskets keep their size.
std::string drawer_of(int client) { return "drawer-" + std::to_string(client); }

// Client c is given the same address for every request of a round. The two draw kinds share one
// address form; what separates them is the port, which run_load takes from the site of the kind.
std::string dynamic_target(Kind kind, int client)
{
    switch (kind) {
    case Kind::DrawDemo:
    case Kind::DrawEndless:
        return "/officialadmin/activity/star!draw?userIdentifying=" + drawer_of(client) + "&r=0.5";
    case Kind::ContentList:
        return "/officialadmin/contentInterface/contentOperation!getAdvInfoByFlag?flag=all&userIdentifying="
            + user_of(client) + "&r=0.5";
    case Kind::PrizeList:
        return "/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=" + user_of(client) + "&r=0.5";
    }
    return {};
}

// Ends the process with status 1. std::exit does not unwind the stack, so destructors of local
// objects in the callers do not run.
[[noreturn]] void fail(std::string const& message)
{
    std::fprintf(stderr, "server_bench: %s\n", message.c_str());
    std::exit(1);
}

// One server with its own database and picture folder, with the shipped
// defaults apart from the request log.
class Site {
public:
    enum class Catalogue { Demo, Endless };

    // Opens the storage, stocks it, and only then binds and starts the server, so the first
    // request already finds the catalogue in place. Any step that fails ends the program through
    // fail().
    Site(std::filesystem::path dir, Catalogue catalogue)
        : m_dir(std::move(dir))
    {
        // This also creates m_dir itself, which has to exist before the database file is opened in
        // it.
        std::filesystem::create_directories(m_dir / "pictures");
        auto storage = SqliteStorage::open((m_dir / "bench.db").string());
        if (!storage.ok())
            fail(storage.error().message);
        m_storage = std::move(storage.value());
        if (catalogue == Catalogue::Demo) {
            if (auto seeded = seed_demo(*m_storage, m_clock.now()); !seeded.ok())
                fail(seeded.error().message);
        } else {
            // A full run without repetitions sends this site about 48 thousand draw requests, so a
            // stock of a billion cannot run out even if each one takes a prize. The expiry lies
            // 365 days (31,536,000 seconds) ahead, well past the end of the run.
            auto prize = m_storage->add_prize({ .description = "不会抽完的奖品",
                .picture = "prize-1.jpg",
                .delivery = DeliveryKind::Short,
                .stock = 1'000'000'000,
                .probability = 0.28,
                .expires_at = m_clock.now() + 365 * 24 * 3600 });
            if (!prize.ok())
                fail(prize.error().message);
        }

        ServerOptions options;
        options.pictures_dir = (m_dir / "pictures").string();
        options.request_log = RequestLog::Off;
        auto server = ContentServer::bind(*m_storage, m_clock, m_random, std::move(options));
        if (!server.ok())
            fail(server.error().message);
        m_server = std::move(server.value());
        m_server->run_in_background();
    }

    ~Site()
    {
        // The server was bound to *m_storage, so it has to go first; freeing the storage before it
        // could leave background threads using a destroyed object.
        m_server.reset();
        m_storage.reset();
    }

    SqliteStorage& storage() { return *m_storage; }
    UnixSeconds now() const { return m_clock.now(); }
    int port() const { return m_server->port(); }

    // Writes a picture as large as the average reply to `target` and answers its address.
    std::pair<std::string, std::size_t> static_twin(std::string const& target, std::string const& name)
    {
        httplib::Client client("127.0.0.1", port());
        std::size_t total = 0;
        // The samples are real requests: for the draw kinds they are 20 actual draws by the user
        // in `target`, made before any round is timed. Integer division rounds the average down,
        // so 20 replies totalling 20,219 bytes give a twin of 1,010.
        constexpr int samples = 20;
        for (int i = 0; i < samples; ++i) {
            auto res = client.Get(target);
            if (!res || res->status != 200)
                fail("warm-up request failed: " + target);
            total += res->body.size();
        }
        std::size_t size = total / samples;
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before its address is handed out.
        std::ofstream(m_dir / "pictures" / name, std::ios::binary) << std::string(size, 'x');
        return { "/pictures/" + name, size };
    }

private:
    std::filesystem::path m_dir {};
    SystemClock m_clock {};
    SystemRandom m_random {};
    std::unique_ptr<SqliteStorage> m_storage {};
    // Declared last, after everything it is bound to, so it would also be the first member
    // destroyed.
    std::unique_ptr<ContentServer> m_server {};
};

// The demo site also holds the users whose baskets and prize lists are read.
class Fixture {
public:
    // Builds both sites, fills the users' lists and then measures the replies. The process id in
    // the folder name keeps two runs at the same time apart.
    Fixture()
        : m_dir(std::filesystem::temp_directory_path() / ("starpick-server-bench-" + std::to_string(::getpid())))
        , m_demo(m_dir / "demo", Site::Catalogue::Demo)
        , m_endless(m_dir / "endless", Site::Catalogue::Endless)
    {
        auto& storage = m_demo.storage();
        // Has to come before the twins are made: their size is sampled from the replies to user
        // 127, whose lists are filled here. Results are discarded, so a fill or draw that fails
        // just leaves that user's list shorter.
        for (int client = 0; client < max_clients; ++client) {
            for (int group : { 2, 3 })
                (void)storage.fill_from_group(user_of(client), group, m_demo.now());
            for (double roll : { 0.01, 0.07, 0.15, 0.2 })
                (void)storage.draw(user_of(client), roll, m_demo.now());
        }
        for (Kind kind : kinds) {
            auto [target, size] = site(kind).static_twin(
                dynamic_target(kind, max_clients - 1), "twin-" + std::to_string(static_cast<int>(kind)) + ".bin");
            m_static_targets[kind] = target;
            m_reply_bytes[kind] = size;
        }
    }

    ~Fixture()
    {
        // With an error code, a folder that cannot be removed is ignored instead of raising an
        // exception from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Three of the four kinds share the demo site. A twin is written into the folder of the site
    // chosen here, so its address has to be requested from that same site.
    Site& site(Kind kind) { return kind == Kind::DrawEndless ? m_endless : m_demo; }
    std::string static_target(Kind kind) const { return m_static_targets.at(kind); }
    std::size_t reply_bytes(Kind kind) const { return m_reply_bytes.at(kind); }

private:
    std::filesystem::path m_dir {};
    Site m_demo;
    Site m_endless;
    std::map<Kind, std::string> m_static_targets {};
    std::map<Kind, std::size_t> m_reply_bytes {};
};

// Built on the first call and destroyed at program exit, so print_ratios can still read the reply
// sizes after the benchmarks are done.
Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// Needs ascending input and picks the nearest rank without interpolating. For 12,000 samples and p
// = 0.99, 11,999 * 0.99 + 0.5 = 11,879.51, which truncates to index 11,879.
double percentile(std::vector<double> const& sorted, double p)
{
    if (sorted.empty())
        return 0.0;
    auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

struct Figures {
    double rate { 0.0 }; // requests per second
    double p99_us { 0.0 };
    std::int64_t failed { 0 };
};

// By (kind, source, clients), for the closing table.
std::map<std::tuple<Kind, Source, int>, Figures> g_figures;

// One round: `clients` keep-alive connections, each making its share of the
// round's requests to `target_of(client)`; the clock starts once every client
// has connected and had its first reply.
struct Round {
    double seconds { 0.0 };
    std::vector<double> latencies_us {};
    std::int64_t failed { 0 };
};

Round run_round(int port, int clients, std::function<std::string(int)> const& target_of)
{
    // The division drops the remainder: 128 clients make 31 requests each, 3,968 in total instead
    // of 4,000. The lower bound of 1 matters only if there are ever more clients than requests.
    int const per_client = std::max(1, requests_per_round / clients);
    std::vector<std::unique_ptr<httplib::Client>> connections;
    for (int c = 0; c < clients; ++c) {
        connections.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
        // Without this the client would open a new connection for each request, and the latencies
        // would include connecting.
        connections.back()->set_keep_alive(true);
    }
    // Each thread writes only to its own element of these two vectors, so no lock is needed; the
    // main thread reads them after the joins.
    std::vector<std::vector<double>> per_thread(static_cast<std::size_t>(clients));
    std::vector<int> failures(static_cast<std::size_t>(clients), 0);
    // The extra place is for the main thread, which starts the clock when the last client arrives.
    std::barrier connected(clients + 1);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            auto index = static_cast<std::size_t>(c);
            std::string target = target_of(c);
            auto& mine = per_thread[index];
            mine.reserve(static_cast<std::size_t>(per_client));
            // Opens the connection outside the timed part. A client without a reply counts a
            // failure but still goes on to the barrier, since the others would otherwise wait
            // there forever.
            if (!connections[index]->Get(target))
                ++failures[index];
            connected.arrive_and_wait();
            auto deadline = std::chrono::steady_clock::now() + round_deadline;
            // The deadline is checked between requests, so one already under way is allowed to
            // finish and a round can last a little over ten seconds.
            for (int i = 0; i < per_client && std::chrono::steady_clock::now() < deadline; ++i) {
                auto begin = std::chrono::steady_clock::now();
                auto res = connections[index]->Get(target);
                auto end = std::chrono::steady_clock::now();
                if (!res || res->status != 200)
                    ++failures[index];
                // Failed requests are recorded too, so the rate and the percentile cover every
                // timed attempt.
                mine.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
            }
        });
    }
    connected.arrive_and_wait();
    auto start = std::chrono::steady_clock::now();
    for (auto& t : threads)
        t.join();
    Round round;
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t c = 0; c < per_thread.size(); ++c) {
        round.failed += failures[c];
        round.latencies_us.insert(round.latencies_us.end(), per_thread[c].begin(), per_thread[c].end());
    }
    return round;
}

// Rounds of the dynamic reply and of its static twin alternate, so that both
// meet the same load on the machine.
void run_load(benchmark::State& state, Kind kind)
{
    Fixture& f = fixture();
    int const port = f.site(kind).port();
    int const clients = static_cast<int>(state.range(0));
    std::map<Source, Round> totals;
    for (auto _ : state) {
        double seconds = 0.0;
        for (Source source : { Source::Dynamic, Source::StaticFile }) {
            Round round = run_round(port, clients,
                [&](int c) { return source == Source::Dynamic ? dynamic_target(kind, c) : f.static_target(kind); });
            Round& total = totals[source];
            total.seconds += round.seconds;
            total.failed += round.failed;
            total.latencies_us.insert(total.latencies_us.end(), round.latencies_us.begin(), round.latencies_us.end());
            seconds += round.seconds;
        }
        // Only the timed parts of the two rounds are reported, without connecting and first
        // replies. The benchmark's own time is therefore dynamic plus static; the comparison
        // between them is in the counters.
        state.SetIterationTime(seconds);
    }
    for (Source source : { Source::Dynamic, Source::StaticFile }) {
        Round& total = totals[source];
        std::sort(total.latencies_us.begin(), total.latencies_us.end());
        // The rate pools all rounds instead of averaging their rates: 4,000 requests in 1 s and
        // 4,000 in 3 s give 8,000 / 4 = 2,000 per second. The percentile relies on the sort just
        // above.
        Figures figures { total.seconds > 0 ? static_cast<double>(total.latencies_us.size()) / total.seconds : 0.0,
            percentile(total.latencies_us, 0.99), total.failed };
        g_figures[{ kind, source, clients }] = figures;
        char const* name = source == Source::Dynamic ? "dynamic" : "static";
        state.counters[std::string(name) + " req/s"] = figures.rate;
        state.counters[std::string(name) + " p99_us"] = figures.p99_us;
        state.counters[std::string(name) + " failed"] = static_cast<double>(figures.failed);
    }
    state.counters["bytes"] = static_cast<double>(f.reply_bytes(kind));
}

void register_all()
{
    for (Kind kind : kinds) {
        auto* bench = benchmark::RegisterBenchmark(kind_name(kind), [kind](benchmark::State& s) { run_load(s, kind); });
        for (int clients : client_counts)
            bench->Arg(clients);
        // Manual time makes the library use what run_load passes to SetIterationTime. The fixed
        // count of 3 stops it from choosing its own number of iterations, so each client count
        // gets three dynamic and three static rounds.
        bench->ArgName("clients")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    }
}

void print_ratios()
{
    std::printf("\nDynamic replies against a static file of the same size from the same server\n"
                "(requests per second dynamic / static = ratio; p99 latency in ms, dynamic and static):\n");
    for (Kind kind : kinds) {
        for (int clients : client_counts) {
            auto dynamic = g_figures.find({ kind, Source::Dynamic, clients });
            auto file = g_figures.find({ kind, Source::StaticFile, clients });
            // A pair is absent when a command-line filter left its benchmark out; a static rate of
            // zero would make the ratio a division by zero.
            if (dynamic == g_figures.end() || file == g_figures.end() || file->second.rate <= 0)
                continue;
            std::printf("  %-21s %3d clients, %5zu bytes: %8.0f / %8.0f = %.2f   p99 %8.2f / %8.2f ms%s\n",
                kind_name(kind), clients, fixture().reply_bytes(kind), dynamic->second.rate, file->second.rate,
                dynamic->second.rate / file->second.rate, dynamic->second.p99_us / 1000.0, file->second.p99_us / 1000.0,
                dynamic->second.failed + file->second.failed > 0 ? "   (failed requests)" : "");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Built here so that the slow setup, or its failure, comes before any benchmark starts, and
    // after the arguments are checked, so that a mistyped option creates no databases.
    fixture();
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    benchmark::Shutdown();
    return 0;
}
