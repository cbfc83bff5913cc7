// Loopback load on the content server: draws, content lists and prize lists
// from N concurrent keep-alive clients, each beside a static file of the same
// size served by the same server in the same run. Bounded in requests and time.
#include "server/demo_catalogue.h"
#include "server/http_server.h"
#include "server/sqlite_storage.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <thread>

using namespace starpick::server;

namespace {

constexpr int k_requests_per_round = 2000;
constexpr auto k_round_deadline = std::chrono::seconds(10);
constexpr int k_client_counts[] = { 1, 8, 32 };

enum class Kind { Draw, ContentList, PrizeList };
enum class Source { Dynamic, StaticFile };

char const* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::Draw:
        return "draw";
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

std::string dynamic_target(Kind kind, int client)
{
    switch (kind) {
    case Kind::Draw:
        return "/officialadmin/activity/star!draw?userIdentifying=" + drawer_of(client) + "&r=0.5";
    case Kind::ContentList:
        return "/officialadmin/contentInterface/contentOperation!getAdvInfoByFlag?flag=all&userIdentifying="
            + user_of(client) + "&r=0.5";
    case Kind::PrizeList:
        return "/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=" + user_of(client) + "&r=0.5";
    }
    return {};
}

// One server for the whole run, with the demo catalogue, a prize that never
// runs out, and users whose baskets already hold content and prizes.
class Fixture {
public:
    Fixture()
        : m_dir(std::filesystem::temp_directory_path() / ("starpick-server-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_dir / "pictures");
        auto storage = SqliteStorage::open((m_dir / "bench.db").string());
        if (!storage.ok())
            fail(storage.error());
        m_storage = std::move(storage.value());
        if (auto seeded = seed_demo(*m_storage, m_clock.now()); !seeded.ok())
            fail(seeded.error());
        auto prize = m_storage->add_prize({ .description = "不会抽完的奖品",
            .picture = "prize-1.jpg",
            .delivery = DeliveryKind::Short,
            .stock = 1'000'000'000,
            .probability = 0.2,
            .expires_at = m_clock.now() + 365 * 24 * 3600 });
        if (!prize.ok())
            fail(prize.error());
        for (int client = 0; client < 32; ++client) {
            for (int group : { 2, 3 })
                (void)m_storage->fill_from_group(user_of(client), group, m_clock.now());
            for (double roll : { 0.01, 0.1, 0.15, 0.2 })
                (void)m_storage->draw(user_of(client), roll, m_clock.now());
        }

        ServerOptions options;
        options.pictures_dir = (m_dir / "pictures").string();
        options.request_log = RequestLog::Off;
        options.worker_threads = 48;
        auto server = ContentServer::bind(*m_storage, m_clock, m_random, std::move(options));
        if (!server.ok())
            fail(server.error());
        m_server = std::move(server.value());
        m_server->run_in_background();

        for (Kind kind : { Kind::Draw, Kind::ContentList, Kind::PrizeList })
            write_static_twin(kind);
    }

    ~Fixture()
    {
        m_server.reset();
        m_storage.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    int port() const { return m_server->port(); }
    std::string static_target(Kind kind) const { return "/pictures/" + m_static_names.at(kind); }
    std::size_t reply_bytes(Kind kind) const { return m_reply_bytes.at(kind); }

private:
    [[noreturn]] static void fail(std::string const& message)
    {
        std::fprintf(stderr, "server_bench: %s\n", message.c_str());
        std::exit(1);
    }

    // A file as large as the average dynamic reply of `kind`.
    void write_static_twin(Kind kind)
    {
        httplib::Client client("127.0.0.1", port());
        std::size_t total = 0;
        constexpr int k_samples = 20;
        for (int i = 0; i < k_samples; ++i) {
            auto res = client.Get(dynamic_target(kind, 31));
            if (!res || res->status != 200)
                fail(std::string("warm-up request failed: ") + kind_name(kind));
            total += res->body.size();
        }
        std::size_t size = total / k_samples;
        std::string name = "twin-" + std::to_string(static_cast<int>(kind)) + ".bin";
        std::ofstream(m_dir / "pictures" / name, std::ios::binary) << std::string(size, 'x');
        m_static_names[kind] = name;
        m_reply_bytes[kind] = size;
    }

    std::filesystem::path m_dir {};
    SystemClock m_clock {};
    SystemRandom m_random {};
    std::unique_ptr<SqliteStorage> m_storage {};
    std::unique_ptr<ContentServer> m_server {};
    std::map<Kind, std::string> m_static_names {};
    std::map<Kind, std::size_t> m_reply_bytes {};
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

double percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0.0;
    auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// Requests per second by (kind, source, clients), for the closing ratios.
std::map<std::tuple<Kind, Source, int>, double> g_rates;

void run_load(benchmark::State& state, Kind kind, Source source)
{
    Fixture& f = fixture();
    int const clients = static_cast<int>(state.range(0));
    int const per_client = k_requests_per_round / clients;
    std::vector<std::unique_ptr<httplib::Client>> connections;
    for (int c = 0; c < clients; ++c) {
        connections.push_back(std::make_unique<httplib::Client>("127.0.0.1", f.port()));
        connections.back()->set_keep_alive(true);
    }

    std::vector<double> latencies_us;
    std::int64_t done_requests = 0;
    std::int64_t failed_requests = 0;
    double busy_seconds = 0.0;
    for (auto _ : state) {
        std::vector<std::vector<double>> per_thread(static_cast<std::size_t>(clients));
        std::vector<int> failures(static_cast<std::size_t>(clients), 0);
        std::latch gate(clients + 1);
        std::vector<std::thread> threads;
        auto deadline = std::chrono::steady_clock::now() + k_round_deadline;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                std::string target = source == Source::Dynamic ? dynamic_target(kind, c) : f.static_target(kind);
                auto& mine = per_thread[static_cast<std::size_t>(c)];
                mine.reserve(static_cast<std::size_t>(per_client));
                // Connect before the gate: the rounds measure kept-alive connections.
                if (!connections[static_cast<std::size_t>(c)]->Get(target))
                    ++failures[static_cast<std::size_t>(c)];
                gate.arrive_and_wait();
                for (int i = 0; i < per_client && std::chrono::steady_clock::now() < deadline; ++i) {
                    auto start = std::chrono::steady_clock::now();
                    auto res = connections[static_cast<std::size_t>(c)]->Get(target);
                    auto end = std::chrono::steady_clock::now();
                    if (!res || res->status != 200)
                        ++failures[static_cast<std::size_t>(c)];
                    mine.push_back(std::chrono::duration<double, std::micro>(end - start).count());
                }
            });
        }
        auto start = std::chrono::steady_clock::now();
        gate.arrive_and_wait();
        for (auto& t : threads)
            t.join();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        busy_seconds += seconds;
        for (std::size_t c = 0; c < per_thread.size(); ++c) {
            done_requests += static_cast<std::int64_t>(per_thread[c].size());
            failed_requests += failures[c];
            latencies_us.insert(latencies_us.end(), per_thread[c].begin(), per_thread[c].end());
        }
    }

    std::sort(latencies_us.begin(), latencies_us.end());
    double rate = busy_seconds > 0 ? static_cast<double>(done_requests) / busy_seconds : 0.0;
    g_rates[{ kind, source, clients }] = rate;
    state.counters["req/s"] = rate;
    state.counters["p50_us"] = percentile(latencies_us, 0.50);
    state.counters["p95_us"] = percentile(latencies_us, 0.95);
    state.counters["p99_us"] = percentile(latencies_us, 0.99);
    state.counters["max_us"] = latencies_us.empty() ? 0.0 : latencies_us.back();
    state.counters["bytes"] = static_cast<double>(f.reply_bytes(kind));
    state.counters["failed"] = static_cast<double>(failed_requests);
}

void register_all()
{
    for (Kind kind : { Kind::Draw, Kind::ContentList, Kind::PrizeList }) {
        for (Source source : { Source::Dynamic, Source::StaticFile }) {
            std::string name = std::string(kind_name(kind)) + (source == Source::Dynamic ? "/dynamic" : "/static file");
            auto* bench = benchmark::RegisterBenchmark(
                name.c_str(), [kind, source](benchmark::State& s) { run_load(s, kind, source); });
            for (int clients : k_client_counts)
                bench->Arg(clients);
            bench->ArgName("clients")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
        }
    }
}

void print_ratios()
{
    std::printf("\nDynamic replies against a static file of the same size (requests per second, dynamic / "
                "static):\n");
    for (Kind kind : { Kind::Draw, Kind::ContentList, Kind::PrizeList }) {
        for (int clients : k_client_counts) {
            auto dynamic = g_rates.find({ kind, Source::Dynamic, clients });
            auto file = g_rates.find({ kind, Source::StaticFile, clients });
            if (dynamic == g_rates.end() || file == g_rates.end() || file->second <= 0)
                continue;
            std::printf("  %-13s %2d clients, %5zu bytes: %9.0f / %9.0f = %.2f\n", kind_name(kind), clients,
                fixture().reply_bytes(kind), dynamic->second, file->second, dynamic->second / file->second);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    benchmark::Shutdown();
    return 0;
}
