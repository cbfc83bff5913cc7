/*
 * Answers the app's requests for content, prizes, draws, claims and the update manifest. handle
 * picks an operation by path; the operation checks its query values first, then calls the storage,
 * and turns the result into an XML or plain text reply. A bad query value gives 400, while storage
 * errors pass through storage_failure, which reports them and hides their text from the client.
 * Time and chance come from the injected clock and random source and are handed to the storage as
 * plain values.
 */
#include "server/content_service.h"

#include "server/xml_reply.h"

#include <array>
#include <utility>

namespace starpick::server {

namespace {

Reply xml(std::string body) { return Reply { 200, std::string(xml_type), std::move(body) }; }
Reply text(std::string_view body) { return Reply { 200, std::string(text_type), std::string(body) }; }
Reply bad_request(std::string const& message) { return Reply { 400, std::string(text_type), message + "\n" }; }
// "0" still travels with status 200: nothing was removed, which is a normal answer and not a
// failure.
Reply flag_of(bool done) { return text(done ? "1" : "0"); }

} // namespace

ContentService::ContentService(AppStorage& storage, Clock const& clock, RandomSource& random, UpdateOffer offer)
    : m_storage(storage)
    , m_clock(clock)
    , m_random(random)
    , m_offer(std::move(offer))
{
}

// Returning nothing means the path does not belong to this service, and the caller may look
// elsewhere; an unknown operation under one of the two prefixes gets a 404 here instead.
std::optional<Reply> ContentService::handle(std::string_view path, Params const& params, std::string_view base_address)
{
    bool content = path.starts_with(content_prefix);
    bool prize = path.starts_with(prize_prefix);
    if (!content && !prize && path != draw_path && path != manifest_path)
        return std::nullopt;
    // The manifest needs no parameters, so it is answered before the query is parsed and a
    // malformed query cannot make it fail.
    if (path == manifest_path)
        return manifest(base_address);

    auto query = Query::from(params);
    if (!query.ok())
        return bad_request(query.error().message);
    if (content)
        return content_operation(path.substr(content_prefix.size()), query.value());
    if (prize)
        return prize_operation(path.substr(prize_prefix.size()), query.value(), base_address);
    // Only draw_path is left at this point, as the other accepted paths have returned above.
    return draw(query.value(), base_address);
}

// Names are compared exactly, including case. Deleting a prize belongs to this prefix, not to the
// prize one, so moving it would change the address clients call.
Reply ContentService::content_operation(std::string_view op, Query const& query)
{
    if (op == "appLogin")
        return session(query, SessionEvent::Login);
    if (op == "appLogout")
        return session(query, SessionEvent::Logout);
    if (op == "getAdvInfoByFlag")
        return content_list(query);
    if (op == "getContentInfoById")
        return content_detail(query);
    if (op == "delAdvInfoById")
        return delete_content(query);
    if (op == "delPrizeInfoById")
        return delete_prize(query);
    return Reply { 404, std::string(text_type), "no such operation\n" };
}

Reply ContentService::prize_operation(std::string_view op, Query const& query, std::string_view base_address)
{
    if (op == "queryMyPrizes") {
        auto user = query.user("userIdentifying");
        if (!user.ok())
            return bad_request(user.error().message);
        auto prizes = m_storage.prizes_of(user.value());
        if (!prizes.ok())
            return storage_failure(prizes.error());
        return xml(prize_records(prizes.value(), base_address));
    }
    if (op == "saveReceiveInfo")
        return claim(query, base_address);
    return Reply { 404, std::string(text_type), "no such operation\n" };
}

// Login and logout differ only in the event recorded; both answer "1" once the storage has taken
// it.
Reply ContentService::session(Query const& query, SessionEvent event)
{
    auto user = query.user("userIdentifying");
    if (!user.ok())
        return bad_request(user.error().message);
    auto app_type = query.optional_text("appType");
    if (!app_type.ok())
        return bad_request(app_type.error().message);
    auto status = m_storage.record_session(user.value(), event, app_type.value(), m_clock.now());
    if (!status.ok())
        return storage_failure(status.error());
    return text("1");
}

// The flag selects the storage call: "all" reads the basket, "random" tries to catch one item and
// a digit fills from that group. The flag is checked before the user, so when both are bad the
// flag's error is the one sent.
Reply ContentService::content_list(Query const& query)
{
    auto flag = query.text("flag");
    if (!flag.ok())
        return bad_request(flag.error().message);
    auto user = query.user("userIdentifying");
    if (!user.ok())
        return bad_request(user.error().message);

    std::string const& f = flag.value();
    if (f == "all") {
        auto entries = m_storage.basket_contents(user.value());
        if (!entries.ok())
            return storage_failure(entries.error());
        return xml(content_records(entries.value()));
    }
    if (f == "random") {
        auto caught = m_storage.catch_random(user.value(), m_random.next_fraction(), m_clock.now());
        if (!caught.ok())
            return storage_failure(caught.error());
        // Catching nothing is no error: the client gets a record list without entries.
        if (!caught.value())
            return xml(content_records({}));
        std::array<ContentEntry, 1> one { *caught.value() };
        return xml(content_records(one));
    }
    // The length test comes first, so an empty flag is never indexed and "12" is not taken for
    // group 1. A flag of "3" becomes the number 3 by subtracting '0'.
    if (f.size() == 1 && f[0] >= '1' && f[0] <= '5') {
        auto entries = m_storage.fill_from_group(user.value(), f[0] - '0', m_clock.now());
        if (!entries.ok())
            return storage_failure(entries.error());
        return xml(content_records(entries.value()));
    }
    return bad_request("query: flag is not all, random or 1 to 5");
}

Reply ContentService::content_detail(Query const& query)
{
    auto id = query.id("id");
    if (!id.ok())
        return bad_request(id.error().message);
    auto user = query.user("userIdentifying");
    if (!user.ok())
        return bad_request(user.error().message);
    auto item = m_storage.basket_item(user.value(), id.value());
    if (!item.ok())
        return storage_failure(item.error());
    // Unlike an empty catch in content_list, an item that is not found has a record of its own.
    if (!item.value())
        return xml(missing_content_record());
    std::array<ContentEntry, 1> one { *item.value() };
    return xml(content_records(one));
}

Reply ContentService::delete_content(Query const& query)
{
    auto id = query.id("id");
    if (!id.ok())
        return bad_request(id.error().message);
    auto user = query.user("userIdentifying");
    if (!user.ok())
        return bad_request(user.error().message);
    // The user goes along with the id, so the removal is asked for in that user's basket and not
    // for the item at large.
    auto removed = m_storage.remove_from_basket(user.value(), id.value());
    if (!removed.ok())
        return storage_failure(removed.error());
    return flag_of(removed.value());
}

Reply ContentService::delete_prize(Query const& query)
{
    // The id is checked before the owner is looked for, so a bad id gives 400 even when the
    // identifier is absent, where a good id would give "0".
    auto id = query.id("id");
    if (!id.ok())
        return bad_request(id.error().message);
    // Without the owner's identifier no prize can be shown to be the caller's.
    if (!query.has("userIdentifying"))
        return flag_of(false);
    auto user = query.user("userIdentifying");
    if (!user.ok())
        return bad_request(user.error().message);
    auto deleted = m_storage.delete_prize(user.value(), id.value());
    if (!deleted.ok())
        return storage_failure(deleted.error());
    return flag_of(deleted.value());
}

Reply ContentService::draw(Query const& query, std::string_view base_address)
{
    auto user = query.user("userIdentifying");
    if (!user.ok())
        return bad_request(user.error().message);
    // One fraction is passed in for the whole draw, so a scripted random source can steer the
    // result. Winning nothing is a normal reply with its own record.
    auto won = m_storage.draw(user.value(), m_random.next_fraction(), m_clock.now());
    if (!won.ok())
        return storage_failure(won.error());
    if (!won.value())
        return xml(no_prize_record());
    std::array<PrizeEntry, 1> one { *won.value() };
    return xml(prize_records(one, base_address));
}

Reply ContentService::claim(Query const& query, std::string_view base_address)
{
    auto id = query.id("sendPrize.id");
    if (!id.ok())
        return bad_request(id.error().message);
    DeliveryDetails details;
    std::string user;
    // Each row ties a parameter to the local string it fills. The rows are read in order and the
    // first bad one ends the claim before the storage is called.
    struct Field {
        char const* name;
        std::string* target;
        bool required;
    };
    std::array<Field, 6> const fields { {
        { "sendPrize.userIdentifying", &user, true },
        { "sendPrize.receiver", &details.receiver, true },
        { "sendPrize.receiverEmail", &details.email, true },
        { "sendPrize.contact", &details.contact, true },
        { "sendPrize.address", &details.address, false },
        { "sendPrize.postcode", &details.postcode, false },
    } };
    for (auto const& field : fields) {
        // The address of `user` marks the one row that needs the identifier check of query.user;
        // the others are read as plain text.
        auto value = field.target == &user ? query.user(field.name)
            : field.required               ? query.text(field.name)
                                           : query.optional_text(field.name);
        if (!value.ok())
            return bad_request(value.error().message);
        *field.target = std::move(value.value());
    }

    auto result = m_storage.claim(user, id.value(), details, m_clock.now());
    if (!result.ok())
        return storage_failure(result.error());
    // Refusals are sent with status 200 too, so the client tells them apart by the text, and an
    // accepted claim by its prize record.
    switch (result.value().outcome) {
    case ClaimOutcome::Accepted: {
        std::array<PrizeEntry, 1> one { result.value().entry };
        return xml(prize_records(one, base_address));
    }
    case ClaimOutcome::Expired:
        return text(claim_overdue);
    case ClaimOutcome::NotFound:
        return text(claim_not_found);
    case ClaimOutcome::AlreadyRedeemed:
        return text(claim_redeemed);
    case ClaimOutcome::Incomplete:
        return text(claim_incomplete);
    }
    // Reached only by an outcome that has no case above; a new one would show up as a server error
    // until it gets its own reply.
    return storage_failure("claim: unknown outcome");
}

Reply ContentService::manifest(std::string_view base_address) const
{
    ManifestInfo info { .version = m_offer.version, .name = m_offer.name };
    // Address and checksum are set together or not at all. The two parts of the address are joined
    // without a separator, so the slash between them must come from one of them.
    if (!m_offer.package_path.empty()) {
        info.package_address = std::string(base_address) + m_offer.package_path;
        info.package_sha256 = m_offer.package_sha256;
    }
    return xml(manifest_document(info));
}

// The detail goes to on_storage_error when a handler is set; the client sees only a general text.
Reply ContentService::storage_failure(std::string const& message)
{
    if (on_storage_error)
        on_storage_error(message);
    return Reply { 500, std::string(text_type), "server error\n" };
}

Reply ContentService::storage_failure(sp::Error const& error)
{
    // Other error codes go to the overload above and end as 500. This branch must report the error
    // itself, since it does not pass through there.
    if (error.code != storage_unavailable)
        return storage_failure(error.message);
    // The database is away for now: the client may try again shortly.
    if (on_storage_error)
        on_storage_error(error.message);
    return Reply { 503, std::string(text_type), "service unavailable\n" };
}

} // namespace starpick::server
