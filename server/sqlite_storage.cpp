#include "server/sqlite_storage.h"

#include "server/sqlite_connection.h"
#include "server/sqlite_schema.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace starpick::server {

namespace {

// Under steady writes a copy beside the writers never catches up with the
// log's end, so the log would never start over and grows without end (a
// gigabyte in seconds). Once it holds this many pages (23 MiB of 4 KiB
// pages) the copy runs once more with this process's writers held back,
// which leaves little to copy; the next commit then starts the log over.
// Readers are not waited for. The writers wait through that copy's two
// syncs (milliseconds): a longer log would hold them more seldom, but under
// a loaded disk the copies beside the writers slow down and the log grows
// on meanwhile, and it is to stay well under 64 MiB.
constexpr int catch_up_pages = 6000;
// Passes beside the writers before the one that holds them: each copies
// what came during the one before, so the held pass has a few dozen pages
// left to copy besides its syncs. None more once the log reached
// `hold_at_pages`: on a busy disk a pass is slow and the log grows on.
constexpr int passes_before_holding = 2;
constexpr int hold_at_pages = catch_up_pages + LogCopyPace::copy_pages;

} // namespace

// A copy syncs both files, and while the file system flushes, the writers'
// appends to the log wait on its journal: copies are kept to one each time
// the log grew `copy_pages`.
bool LogCopyPace::committed(int pages)
{
    int seen = m_seen.load(std::memory_order_relaxed);
    // Shorter than the last copy saw it: the log started over.
    if (pages < seen) {
        m_seen.compare_exchange_strong(seen, 0, std::memory_order_relaxed);
        seen = 0;
    }
    return pages >= seen + copy_pages;
}

SqliteStorage::SqliteStorage(std::string path)
    : m_path(std::move(path))
    , m_on_commit([this](int pages) {
        if (m_copies.committed(pages) && !m_checkpoint_due.exchange(true))
            m_checkpoint_due.notify_one();
    })
{
}

SqliteStorage::~SqliteStorage()
{
    if (m_loss_writer)
        m_loss_writer->stop();
    if (m_checkpointer.joinable()) {
        m_closing = true;
        m_checkpoint_due = true;
        m_checkpoint_due.notify_one();
        m_checkpointer.join();
    }
}

// Checkpoints run here, off the writers' path: one takes milliseconds (it
// syncs the log and the database file), and a writer that ran it inside its
// commit would hold every draw waiting behind it that long. A checkpoint that
// fails is left for the next one; the log only grows meanwhile.
void SqliteStorage::checkpoint_when_due()
{
    // Closing is looked at before each wait as well: the pass below may
    // clear the wake-up that the destructor gave.
    while (!m_closing) {
        m_checkpoint_due.wait(false);
        if (m_closing)
            return;
        auto db = acquire();
        if (!db.ok()) {
            m_checkpoint_due = false; // the next long commit asks again
            continue;
        }
        int log = db.value()->checkpoint().first;
        if (log < catch_up_pages) {
            // The pace moves on before the next commit may ask again, so that
            // commits during this copy do not ask for another at once.
            m_copies.copied(log);
            m_checkpoint_due = false;
            continue;
        }
        for (int pass = 0; pass < passes_before_holding && log < hold_at_pages; ++pass)
            log = db.value()->checkpoint().first;
        // The passes beside the writers left little to copy while they wait
        // (on the mutex, not in SQLite's busy handler); copied to its end,
        // the log starts over at the next commit.
        std::lock_guard write(m_write_mutex);
        m_copies.copied(db.value()->checkpoint().first);
        m_checkpoint_due = false;
    }
}

namespace {

// The database holds names, addresses and phone numbers: the file is made (or
// made again) readable by its owner only. SQLite gives its write-ahead log and
// shared-memory files the database file's mode; ones left by an older run are
// narrowed too.
sp::Result<void> make_private(std::string const& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return sp::failure("storage", "open " + path + ": " + std::strerror(errno));
    bool narrowed = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!narrowed)
        return sp::failure("storage", "cannot make " + path + " private: " + std::strerror(errno));
    for (char const* suffix : { "-wal", "-shm" }) {
        std::string companion = path + suffix;
        if (::chmod(companion.c_str(), 0600) != 0 && errno != ENOENT)
            return sp::failure("storage", "cannot make " + companion + " private: " + std::strerror(errno));
    }
    return {};
}

} // namespace

sp::Result<std::unique_ptr<SqliteStorage>> SqliteStorage::open(std::string const& path)
{
    // SQLite's memory statistics take one process-wide mutex on every
    // allocation, which the pool's connections then queue on; nothing here
    // reads them. Only possible before SQLite starts: later calls change nothing.
    static std::once_flag no_statistics;
    std::call_once(no_statistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    SP_TRY(make_private(path));
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(path));
    auto connection = SP_TRY(SqliteConnection::open(path, &storage->m_on_commit));
    auto& db = *connection;

    SP_TRY(set_up_schema(db, path));
    storage->give_back(std::move(connection));
    storage->m_checkpointer = std::thread([raw = storage.get()] { raw->checkpoint_when_due(); });
    storage->m_loss_writer = std::make_unique<LossWriter>(
        storage->m_losses, [raw = storage.get()](DrawCounts const& counts) { return raw->write_losses(counts); });
    return storage;
}

sp::Result<SqliteStorage::Lease> SqliteStorage::acquire()
{
    {
        std::lock_guard lock(m_pool_mutex);
        if (!m_idle.empty()) {
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    auto connection = SP_TRY(SqliteConnection::open(m_path, &m_on_commit));
    return Lease(*this, std::move(connection));
}

sp::Result<SqliteConnection*> SqliteStorage::writer()
{
    if (!m_writer)
        m_writer = SP_TRY(SqliteConnection::open(m_path, &m_on_commit));
    return m_writer.get();
}

void SqliteStorage::give_back(std::unique_ptr<SqliteConnection> connection)
{
    std::lock_guard lock(m_pool_mutex);
    m_idle.push_back(std::move(connection));
}

} // namespace starpick::server
