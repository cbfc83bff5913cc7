// The request handlers of the content server: every content and activity
// operation and the update manifest, from decoded query to reply.
#pragma once

#include "server/clock.h"
#include "server/query.h"
#include "server/storage.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace starpick::server {

// Address paths of the operations, exactly as the app sends them.
inline constexpr std::string_view content_prefix = "/officialadmin/contentInterface/contentOperation!";
inline constexpr std::string_view prize_prefix = "/officialadmin/activity/sendPrize!";
inline constexpr std::string_view draw_path = "/officialadmin/activity/star!draw";
inline constexpr std::string_view claim_path = "/officialadmin/activity/sendPrize!saveReceiveInfo";
inline constexpr std::string_view manifest_path = "/download/app/versions.xml";

// The claim replies that are not an accepted claim.
inline constexpr std::string_view claim_overdue = "prize_overdue";
inline constexpr std::string_view claim_not_found = "prize_not_found";
inline constexpr std::string_view claim_redeemed = "prize_redeemed";
inline constexpr std::string_view claim_incomplete = "prize_incomplete";

inline constexpr std::string_view xml_type = "text/xml; charset=utf-8";
inline constexpr std::string_view text_type = "text/plain; charset=utf-8";

struct Reply {
    int status { 200 };
    std::string content_type {};
    std::string body {};
};

// What the update manifest offers; `package_path` is empty when there is no package.
struct UpdateOffer {
    std::string version {};
    std::string name {};
    std::string package_path {};
    std::string package_sha256 {};
};

class ContentService {
public:
    ContentService(AppStorage& storage, Clock const& clock, RandomSource& random, UpdateOffer offer);

    // The reply to a GET of `path`, or nothing when no operation lives there.
    // `base_address` ("http://host:port") makes prize pictures and the package absolute.
    std::optional<Reply> handle(std::string_view path, Params const& params, std::string_view base_address);

    // Told each storage failure (messages carry no request values).
    std::function<void(std::string_view message)> on_storage_error;

private:
    Reply content_operation(std::string_view op, Query const& query);
    Reply prize_operation(std::string_view op, Query const& query, std::string_view base_address);
    Reply draw(Query const& query, std::string_view base_address);
    Reply claim(Query const& query, std::string_view base_address);
    Reply session(Query const& query, SessionEvent event);
    Reply content_list(Query const& query);
    Reply content_detail(Query const& query);
    Reply delete_content(Query const& query);
    Reply delete_prize(Query const& query);
    Reply manifest(std::string_view base_address) const;
    Reply storage_failure(std::string const& message);
    // 503 when the database cannot be reached now, else 500.
    Reply storage_failure(sp::Error const& error);

    AppStorage& m_storage;
    Clock const& m_clock;
    RandomSource& m_random;
    UpdateOffer m_offer {};
};

} // namespace starpick::server
