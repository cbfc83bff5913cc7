#include "protocol/urls.h"

#include "protocol/query.h"

#include <cmath>
#include <utility>

namespace starpick::urls {

namespace {

// Appends "&name=value" (no "&" when the query is still empty) with the value
// percent-encoded.
void add(std::string& url, std::string_view name, std::string_view value)
{
    if (url.back() != '?')
        url += '&';
    url += name;
    url += '=';
    url += percent_encode(value);
}

// Appends the cache-buster, always the last parameter. It is the app's own
// decimal text and goes out as it is.
std::string finish(std::string url, std::string_view r)
{
    url += "&r=";
    url += r;
    return url;
}

// A content operation whose query is one named value (encoded), the device
// identifier and the cache-buster.
std::string user_query(std::string_view base, std::string_view operation, std::string_view name, std::string_view value,
    std::string_view imei, std::string_view r)
{
    std::string url = content_operation(base, operation);
    add(url, name, value);
    add(url, "userIdentifying", imei);
    return finish(std::move(url), r);
}

// An activity operation whose query is the device identifier and the cache-buster.
std::string activity_query(
    std::string_view url_path, std::string_view operation, std::string_view imei, std::string_view r)
{
    std::string url(url_path);
    url += operation;
    url += '?';
    add(url, "userIdentifying", imei);
    return finish(std::move(url), r);
}

} // namespace

std::string content_operation(std::string_view base, std::string_view operation)
{
    std::string url(base);
    url += "/officialadmin/contentInterface/contentOperation!";
    url += operation;
    url += '?';
    return url;
}

std::string activity_base(std::string_view base) { return std::string(base) + "/officialadmin/activity/"; }

std::string appLogin(std::string_view base, std::string_view imei, std::string_view r)
{
    return user_query(base, "appLogin", "appType", "1", imei, r);
}

std::string appLogout(std::string_view base, std::string_view imei, std::string_view r)
{
    return user_query(base, "appLogout", "appType", "1", imei, r);
}

std::string getAdvInfoByFlag(std::string_view base, std::string_view flag, std::string_view imei, std::string_view r)
{
    return user_query(base, "getAdvInfoByFlag", "flag", flag, imei, r);
}

std::string getContentInfoById(std::string_view base, std::string_view id, std::string_view imei, std::string_view r)
{
    return user_query(base, "getContentInfoById", "id", id, imei, r);
}

std::string delAdvInfoById(std::string_view base, std::string_view id, std::string_view imei, std::string_view r)
{
    return user_query(base, "delAdvInfoById", "id", id, imei, r);
}

std::string delPrizeInfoById(std::string_view base, std::string_view id, std::string_view imei, std::string_view r)
{
    // userIdentifying goes along so the server can check the prize's owner.
    return user_query(base, "delPrizeInfoById", "id", id, imei, r);
}

std::string queryMyPrizes(std::string_view url_path, std::string_view imei, std::string_view r)
{
    return activity_query(url_path, "sendPrize!queryMyPrizes", imei, r);
}

std::string draw(std::string_view url_path, std::string_view imei, std::string_view r)
{
    return activity_query(url_path, "star!draw", imei, r);
}

std::string saveReceiveInfo(std::string_view url_path, Claim const& claim, std::string_view r)
{
    std::string url(url_path);
    // The query opens with an empty parameter: "?&sendPrize.id=...".
    url += "sendPrize!saveReceiveInfo?&";
    url += "sendPrize.id=";
    url += percent_encode(claim.prize_id);
    add(url, "sendPrize.userIdentifying", claim.imei);
    for (PersonalField const& field : personal_claim_fields) {
        if (!field.postal_only || claim.delivery == DeliveryKind::Full)
            add(url, field.parameter, claim.*field.value);
    }
    return finish(std::move(url), r);
}

std::vector<std::string> personal_parameters()
{
    std::vector<std::string> names;
    for (PersonalField const& field : personal_claim_fields)
        names.emplace_back(field.parameter);
    return names;
}

std::string first_load_flag(double u)
{
    // Out-of-range input (a faulty random source) is held to the ends
    // rather than producing a flag the server does not know.
    double scaled = u >= 0.0 ? std::round(u * 4.0) : 0.0;
    int index = scaled > 4.0 ? 4 : static_cast<int>(scaled);
    return std::string(1, static_cast<char>('1' + index));
}

std::string versions_manifest(std::string_view base, std::string_view r)
{
    return std::string(base) + "/download/app/versions.xml?r=" + std::string(r);
}

} // namespace starpick::urls
