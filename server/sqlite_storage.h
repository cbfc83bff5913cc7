// The SQLite backend of Storage: one database file in WAL mode, shared by a
// pool of connections so that reads run side by side.
#pragma once

#include "server/storage.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace starpick::server {

class SqliteConnection;

class SqliteStorage final : public Storage {
public:
    // Opens (or creates, with its schema) the database file at `path`.
    static Result<std::unique_ptr<SqliteStorage>> open(std::string const& path);
    ~SqliteStorage() override;

    SqliteStorage(SqliteStorage const&) = delete;
    SqliteStorage& operator=(SqliteStorage const&) = delete;

    Status record_session(
        std::string_view user, SessionEvent event, std::string_view app_type, UnixSeconds now) override;
    Result<std::vector<ContentEntry>> basket_contents(std::string_view user) override;
    Result<std::vector<ContentEntry>> fill_from_group(std::string_view user, int group, UnixSeconds now) override;
    Result<std::optional<ContentEntry>> catch_random(std::string_view user, double roll, UnixSeconds now) override;
    Result<std::optional<ContentEntry>> basket_item(std::string_view user, RecordId id) override;
    Result<bool> remove_from_basket(std::string_view user, RecordId id) override;

    Result<std::vector<PrizeEntry>> prizes_of(std::string_view user) override;
    Result<std::optional<PrizeEntry>> draw(std::string_view user, double roll, UnixSeconds now) override;
    Result<ClaimResult> claim(
        std::string_view user, RecordId id, DeliveryDetails const& details, UnixSeconds now) override;
    Result<bool> delete_prize(std::string_view user, RecordId id) override;

    Result<RecordId> add_content(NewContent const& item) override;
    Result<RecordId> add_prize(NewPrize const& prize) override;
    Result<bool> catalogue_empty() override;
    Result<std::optional<std::int64_t>> stock_of(RecordId prize_id) override;
    Result<std::optional<DeliveryDetails>> delivery_of(RecordId id) override;
    Result<std::vector<SessionRecord>> sessions_of(std::string_view user) override;

private:
    class Lease;
    explicit SqliteStorage(std::string path);

    // Takes an idle connection from the pool or opens a new one.
    Result<Lease> acquire();
    void give_back(std::unique_ptr<SqliteConnection> connection);

    std::string m_path {};
    std::mutex m_pool_mutex {};
    std::vector<std::unique_ptr<SqliteConnection>> m_idle {};
    // Writers of this process queue here before BEGIN IMMEDIATE, so that they
    // never spin in SQLite's busy handler; the busy time-out still covers
    // other processes that open the same file.
    std::mutex m_write_mutex {};
};

} // namespace starpick::server
