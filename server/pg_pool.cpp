/*
 * Talks to PostgreSQL through libpq in non-blocking mode, so that a poll() against a deadline
 * bounds the waits for the network. PgPool::acquire() lends a connection as a Lease; run() sends a
 * statement with the arrays PgParams builds, collect() waits for its answer, and PgRows owns and
 * decodes the result. Failures are sorted into a wrong statement and an unavailable database, and
 * the connection's broken flag and transaction state decide in give_back() whether it is lent
 * again. The pool's mutex guards the idle list and the count of open connections, and is released
 * while connections are opened or closed.
 */
#include "server/pg_pool.h"

#include "server/storage.h"

#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace starpick::server {

namespace {

using SteadyClock = std::chrono::steady_clock;

// SQLSTATE classes and codes that say the database is away rather than that
// the statement is wrong: connection exceptions, shutdowns, too many
// connections, and a statement cancelled by its time-out.
bool means_unavailable(char const* sqlstate)
{
    // A failure that libpq raises itself, rather than the server, carries no SQLSTATE.
    if (!sqlstate)
        return false;
    std::string_view code(sqlstate);
    return code.starts_with("08") || code == "57P01" || code == "57P02" || code == "57P03" || code == "53300"
        || code == "57014";
}

// The first line of libpq's message, without its trailing newline.
std::string first_line(char const* message)
{
    std::string_view text = message ? message : "";
    text = text.substr(0, text.find('\n'));
    return std::string(text.empty() ? "no message" : text);
}

// Milliseconds left for poll(). The lower bound matters: poll() takes a negative time-out as "wait
// for ever", so a deadline already passed becomes 0, a single look without waiting. The upper
// bound keeps the value within an int.
int remaining_ms(SteadyClock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Frees a result on each way out of collect(), until release() hands it over to a PgRows.
struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultFree>;

} // namespace

// Each add appends to m_values and m_formats together, so entry i of both describes parameter
// $i+1. Format 0 is text and 1 is binary.
PgParams& PgParams::add(std::int64_t value)
{
    m_values.emplace_back(std::to_string(value));
    m_formats.push_back(0);
    return *this;
}

PgParams& PgParams::add(double value)
{
    // Shortest text that reads back as the same double.
    char buffer[32];
    // The value 0.1 goes out as "0.1", not as a long expansion. 32 characters hold any double in
    // this form.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_values.emplace_back(std::string(buffer, error == std::errc() ? end : buffer));
    m_formats.push_back(0);
    return *this;
}

PgParams& PgParams::add(bool value)
{
    m_values.emplace_back(value ? "t" : "f");
    m_formats.push_back(0);
    return *this;
}

PgParams& PgParams::text(std::string_view value)
{
    m_values.emplace_back(std::string(value));
    m_formats.push_back(0);
    return *this;
}

// The one binary parameter: libpq then takes its size from lengths() instead of stopping at the
// first NUL.
PgParams& PgParams::bytes(std::string_view value)
{
    m_values.emplace_back(std::string(value));
    m_formats.push_back(1);
    return *this;
}

PgParams& PgParams::null()
{
    m_values.emplace_back(std::nullopt);
    m_formats.push_back(0);
    return *this;
}

// The pointers lead into the strings of m_values, so they hold only while this object lives and
// nothing is added to it. A null pointer is how libpq is told of an SQL NULL, which keeps it apart
// from an empty string.
std::vector<char const*> PgParams::pointers() const
{
    std::vector<char const*> out;
    out.reserve(m_values.size());
    for (auto const& value : m_values)
        out.push_back(value ? value->data() : nullptr);
    return out;
}

std::vector<int> PgParams::lengths() const
{
    std::vector<int> out;
    out.reserve(m_values.size());
    for (auto const& value : m_values)
        out.push_back(value ? static_cast<int>(value->size()) : 0);
    return out;
}

PgRows::PgRows(pg_result* result)
    : m_result(result)
{
}

// The source is left with a null result, so that exactly one of the two objects clears it.
PgRows::PgRows(PgRows&& other) noexcept
    : m_result(std::exchange(other.m_result, nullptr))
{
}

PgRows& PgRows::operator=(PgRows&& other) noexcept
{
    if (this != &other) {
        if (m_result)
            PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

PgRows::~PgRows()
{
    if (m_result)
        PQclear(m_result);
}

int PgRows::size() const { return m_result ? PQntuples(m_result) : 0; }

// libpq gives the count as text, "3" for three rows, and an empty string for a command that has no
// count; the parse then fails and leaves 0.
std::int64_t PgRows::changed() const
{
    char const* text = m_result ? PQcmdTuples(m_result) : "";
    std::int64_t count = 0;
    std::from_chars(text, text + std::strlen(text), count);
    return count;
}

bool PgRows::is_null(int row, int column) const { return PQgetisnull(m_result, row, column) != 0; }

// An SQL NULL has an empty value in libpq and so reads as 0 here, as 0.0 in real(), false in
// boolean() and "" in text(). Call is_null() first where the difference matters.
std::int64_t PgRows::integer(int row, int column) const
{
    char const* text = PQgetvalue(m_result, row, column);
    std::int64_t value = 0;
    std::from_chars(text, text + PQgetlength(m_result, row, column), value);
    return value;
}

double PgRows::real(int row, int column) const
{
    char const* text = PQgetvalue(m_result, row, column);
    double value = 0.0;
    std::from_chars(text, text + PQgetlength(m_result, row, column), value);
    return value;
}

bool PgRows::boolean(int row, int column) const { return PQgetvalue(m_result, row, column)[0] == 't'; }

std::string PgRows::text(int row, int column) const
{
    return std::string(PQgetvalue(m_result, row, column), static_cast<std::size_t>(PQgetlength(m_result, row, column)));
}

std::string PgRows::bytes(int row, int column) const
{
    // bytea in text format is "\x" and two hex digits per byte.
    std::string_view hex(
        PQgetvalue(m_result, row, column), static_cast<std::size_t>(PQgetlength(m_result, row, column)));
    if (hex.starts_with("\\x"))
        hex.remove_prefix(2);
    // Setting bit 0x20 turns an upper-case letter into lower case, so both cases decode. The pair
    // "4a" gives 4 and 10, hence 4 << 4 | 10 = 74, the byte 0x4a.
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1])));
    return out;
}

// Takes ownership of the libpq connection; the destructor closes it.
PgConnection::PgConnection(pg_conn* connection, PgSettings const& settings)
    : m_connection(connection)
    , m_statement_timeout(settings.statement_timeout)
{
}

PgConnection::~PgConnection() { PQfinish(m_connection); }

sp::Result<std::unique_ptr<PgConnection>> PgConnection::open(PgSettings const& settings)
{
    auto const deadline = SteadyClock::now() + settings.connect_timeout;
    // Whole seconds, at least 2, as libpq's own bound on each address tried;
    // the deadline here is the one that counts.
    auto connect_seconds = std::to_string(
        std::max<long long>(2, std::chrono::ceil<std::chrono::seconds>(settings.connect_timeout).count()));
    // The server enforces these itself. With a statement time-out of 2000 ms, a session that sits
    // idle inside a transaction is ended after 10000 ms, which frees the locks it holds.
    std::string session_options = "-c TimeZone=UTC -c client_min_messages=warning -c statement_timeout="
        + std::to_string(settings.statement_timeout.count())
        + " -c idle_in_transaction_session_timeout=" + std::to_string(settings.statement_timeout.count() * 5);
    // The address first: what follows it overrides what it says.
    char const* keywords[] = { "dbname", "connect_timeout", "options", "application_name", "client_encoding",
        "keepalives", "keepalives_idle", nullptr };
    char const* values[] = { settings.url.c_str(), connect_seconds.c_str(), session_options.c_str(), "starpick-server",
        "UTF8", "1", "10", nullptr };
    // The final 1 lets libpq expand a whole connection address given as "dbname".
    PGconn* raw = PQconnectStartParams(keywords, values, 1);
    if (!raw)
        return sp::failure("database", "out of memory", storage_unavailable);
    // Owned from here on, so that each early return below closes the half-made connection.
    std::unique_ptr<PgConnection> connection(new PgConnection(raw, settings));
    if (PQstatus(raw) == CONNECTION_BAD)
        return sp::failure("database", "cannot connect: " + first_line(PQerrorMessage(raw)), storage_unavailable);

    // libpq asks that the first wait after the start be for writing; after that PQconnectPoll()
    // says which direction it needs next.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED)
            return sp::failure("database", "cannot connect: " + first_line(PQerrorMessage(raw)), storage_unavailable);
        short events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        if (!connection->wait_socket(events, deadline))
            return sp::failure("database",
                "cannot connect: no answer within " + std::to_string(settings.connect_timeout.count()) + " ms",
                storage_unavailable);
        state = PQconnectPoll(raw);
    }
    // Notices (such as "already exists, skipping") are not for the server's log.
    PQsetNoticeProcessor(
        raw, [](void*, char const*) {}, nullptr);
    // Without this, sending a large statement could block inside libpq, where no deadline applies.
    if (PQsetnonblocking(raw, 1) != 0)
        return sp::failure("database", first_line(PQerrorMessage(raw)), storage_unavailable);
    return connection;
}

// The socket is asked for anew on each call, because libpq may change it while connecting, for
// instance when it tries the next address. An error or hang-up on the socket also counts as ready:
// the libpq call that follows then reports the reason.
bool PgConnection::wait_socket(short events, SteadyClock::time_point deadline)
{
    int fd = PQsocket(m_connection);
    if (fd < 0)
        return false;
    while (true) {
        // Worked out again on each round, so that signals interrupting poll() cannot stretch the
        // wait past the deadline.
        int left = remaining_ms(deadline);
        pollfd p { fd, events, 0 };
        int ready = ::poll(&p, 1, left);
        if (ready > 0)
            return true;
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return false;
    }
}

bool PgConnection::stale() const
{
    int fd = PQsocket(m_connection);
    if (m_broken || fd < 0)
        return true;
    pollfd p { fd, POLLIN, 0 };
    // An idle session has nothing to say, so input waiting, a hang-up or a failed poll() each
    // count as stale. The time-out of 0 makes this a check that never waits.
    return ::poll(&p, 1, 0) != 0;
}

bool PgConnection::idle() const { return !m_broken && PQtransactionStatus(m_connection) == PQTRANS_IDLE; }

// Marks the connection as unusable for good. This is also needed after a time-out: the late answer
// could still arrive and be taken for that of the next statement.
sp::Error PgConnection::lost(std::string_view place, std::string const& why)
{
    m_broken = true;
    return sp::failure(place, "database unavailable: " + why, storage_unavailable);
}

sp::Result<PgRows> PgConnection::collect(std::string_view place, SteadyClock::time_point deadline)
{
    // Everything sent must leave the client first (non-blocking mode).
    while (true) {
        int flushed = PQflush(m_connection);
        if (flushed == 0)
            break;
        if (flushed < 0)
            return lost(place, first_line(PQerrorMessage(m_connection)));
        // Waits for input as well as for room to write: a server that is blocked sending to us may
        // stop reading, and neither side would move on.
        if (!wait_socket(POLLOUT | POLLIN, deadline))
            return lost(place, "no answer within " + std::to_string(m_statement_timeout.count()) + " ms");
        if (PQconsumeInput(m_connection) == 0)
            return lost(place, first_line(PQerrorMessage(m_connection)));
    }

    ResultHandle kept;
    // libpq accepts no new command until PQgetResult() has answered null, so the loop reads to the
    // end even after a failure.
    while (true) {
        while (PQisBusy(m_connection)) {
            if (!wait_socket(POLLIN, deadline))
                return lost(place, "no answer within " + std::to_string(m_statement_timeout.count()) + " ms");
            if (PQconsumeInput(m_connection) == 0)
                return lost(place, first_line(PQerrorMessage(m_connection)));
        }
        ResultHandle result(PQgetResult(m_connection));
        if (!result)
            break;
        // Keep the first failure, else the last result.
        if (!kept || PQresultStatus(kept.get()) != PGRES_FATAL_ERROR)
            kept = std::move(result);
    }
    if (!kept)
        return lost(place, first_line(PQerrorMessage(m_connection)));

    ExecStatusType status = PQresultStatus(kept.get());
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
        return PgRows(kept.release());
    char const* sqlstate = PQresultErrorField(kept.get(), PG_DIAG_SQLSTATE);
    // The primary message only: the detail line may quote the values of a row.
    std::string message = first_line(PQresultErrorField(kept.get(), PG_DIAG_MESSAGE_PRIMARY));
    // Checked before the SQLSTATE, because a dead connection makes the failure one of availability
    // whatever the code says.
    if (PQstatus(m_connection) == CONNECTION_BAD)
        return lost(place, message);
    if (means_unavailable(sqlstate)) {
        // A statement cancelled by its time-out leaves a sound connection;
        // the other codes end the session.
        if (std::string_view(sqlstate) != "57014")
            m_broken = true;
        return sp::failure(place, "database unavailable: " + message, storage_unavailable);
    }
    return sp::failure(place, message + " (" + (sqlstate ? sqlstate : "?") + ")");
}

sp::Result<PgRows> PgConnection::run(std::string_view place, PgStatement const& statement, PgParams const& params)
{
    if (m_broken)
        return lost(place, "the connection was lost before");
    // One deadline covers both the preparing and the running, so a first use gets no more time
    // than later ones.
    auto const deadline = SteadyClock::now() + m_statement_timeout;
    // This compares pointers, not the text of the names, and m_prepared keeps the pointers. A
    // statement must therefore come with the same, lasting name pointer each time, as the
    // constants such as begin_statement do.
    if (std::find(m_prepared.begin(), m_prepared.end(), statement.name) == m_prepared.end()) {
        if (!PQsendPrepare(m_connection, statement.name, statement.sql, 0, nullptr))
            return lost(place, first_line(PQerrorMessage(m_connection)));
        SP_TRY(collect(place, deadline));
        // Noted only once the server has accepted it, so a failed preparation is tried again at
        // the next run.
        m_prepared.push_back(statement.name);
    }
    auto values = params.pointers();
    auto lengths = params.lengths();
    auto formats = params.formats();
    if (!PQsendQueryPrepared(
            m_connection, statement.name, params.size(), values.data(), lengths.data(), formats.data(), 0))
        return lost(place, first_line(PQerrorMessage(m_connection)));
    return collect(place, deadline);
}

// Uses the simple query protocol, which takes several statements in one string, as a prepared
// statement cannot. They share one deadline, and collect() reports the first that fails.
sp::Result<void> PgConnection::run_script(std::string_view place, char const* sql)
{
    if (m_broken)
        return lost(place, "the connection was lost before");
    auto const deadline = SteadyClock::now() + m_statement_timeout;
    if (!PQsendQuery(m_connection, sql))
        return lost(place, first_line(PQerrorMessage(m_connection)));
    SP_TRY(collect(place, deadline));
    return {};
}

PgPool::Lease::Lease(PgPool& pool, std::unique_ptr<PgConnection> connection)
    : m_pool(&pool)
    , m_connection(std::move(connection))
{
}

// A lease that was moved from holds no connection and gives nothing back. The pool must outlive
// its leases, as they keep a plain pointer to it.
PgPool::Lease::~Lease()
{
    if (m_connection)
        m_pool->give_back(std::move(m_connection));
}

PgPool::PgPool(PgSettings settings)
    : m_settings(std::move(settings))
{
}

PgPool::~PgPool() = default;

// Called with the lock held and returns with it held, but lets go of it while closing a stale
// connection. Other threads may change m_idle and m_open meanwhile, so the loop looks at both
// afresh. Taking from the back lends the most recently returned connection first.
std::unique_ptr<PgConnection> PgPool::take_idle(std::unique_lock<std::mutex>& lock)
{
    while (!m_idle.empty()) {
        auto connection = std::move(m_idle.back());
        m_idle.pop_back();
        if (!connection->stale())
            return connection;
        --m_open;
        lock.unlock();
        connection.reset();
        lock.lock();
    }
    return nullptr;
}

sp::Result<PgPool::Lease> PgPool::acquire()
{
    auto const deadline = SteadyClock::now() + m_settings.connect_timeout;
    std::unique_lock lock(m_mutex);
    while (true) {
        if (auto connection = take_idle(lock))
            return Lease(*this, std::move(connection));
        if (m_open < m_settings.pool_size)
            break;
        // Running out of time is a failure only if there is still nothing to take: a connection or
        // a free place that turned up at the last moment is used by another round.
        if (m_returned.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty()
            && m_open >= m_settings.pool_size)
            return sp::failure("database",
                "all " + std::to_string(m_settings.pool_size) + " connections stayed busy for "
                    + std::to_string(m_settings.connect_timeout.count()) + " ms",
                storage_unavailable);
    }
    // The place is claimed before the lock is released, so that threads connecting at the same
    // time cannot go over pool_size together. Opening may take the whole connect time-out, and
    // others can take and return connections during it.
    ++m_open;
    lock.unlock();
    auto opened = PgConnection::open(m_settings);
    if (!opened.ok()) {
        lock.lock();
        // Gives the claimed place up again and wakes one waiter, who may try to open a connection
        // in it.
        --m_open;
        m_returned.notify_one();
        return opened.error();
    }
    return Lease(*this, std::move(opened.value()));
}

void PgPool::give_back(std::unique_ptr<PgConnection> connection)
{
    // A connection that broke, or that a failure left inside a transaction,
    // is closed; the next request opens a fresh one. One that lost the
    // database makes every idle one suspect: they are closed too.
    bool keep = connection->idle();
    bool lost = connection->broken();
    std::vector<std::unique_ptr<PgConnection>> closing;
    if (!keep)
        closing.push_back(std::move(connection));
    {
        std::lock_guard lock(m_mutex);
        if (lost) {
            for (auto& idle : m_idle)
                closing.push_back(std::move(idle));
            m_idle.clear();
        }
        if (keep)
            m_idle.push_back(std::move(connection));
        // Every connection in the closing list gives up its place: a lost one returned while three
        // sit idle lowers the count by 4. Several places may come free at once, hence the waking
        // of all waiters.
        m_open -= static_cast<int>(closing.size());
        m_returned.notify_all();
    }
    // The connections are closed here, after the lock is released, so that no other request waits
    // for it.
    closing.clear();
}

namespace {

constexpr PgStatement begin_statement { "tx_begin", "BEGIN" };
constexpr PgStatement commit_statement { "tx_commit", "COMMIT" };
constexpr PgStatement rollback_statement { "tx_rollback", "ROLLBACK" };

} // namespace

// The connection is held by reference, so the transaction must end before the lease it runs on.
PgTransaction::~PgTransaction()
{
    // A failed rollback leaves the connection inside the transaction, and the
    // pool then closes it: nothing is left to report.
    if (m_open && !m_connection.broken())
        (void)m_connection.run("rollback", rollback_statement);
}

sp::Result<void> PgTransaction::begin(std::string_view place)
{
    SP_TRY(m_connection.run(place, begin_statement));
    // Set only after BEGIN succeeded; otherwise the destructor has nothing to roll back.
    m_open = true;
    return {};
}

sp::Result<void> PgTransaction::commit(std::string_view place)
{
    // Cleared before the attempt, so the destructor sends no ROLLBACK after a COMMIT that failed.
    // If the session is still inside the transaction then, idle() is false and the pool closes it.
    m_open = false;
    SP_TRY(m_connection.run(place, commit_statement));
    return {};
}

} // namespace starpick::server
