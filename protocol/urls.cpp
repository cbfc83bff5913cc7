#include "protocol/urls.h"

#include "protocol/query.h"

namespace starpick::urls {

namespace {

std::string user_query(std::string_view base, std::string_view operation, std::string_view first,
    std::string_view imei, std::string_view r)
{
    std::string url = content_operation(base, operation);
    url += first;
    url += "&userIdentifying=";
    url += percent_encode(imei);
    url += "&r=";
    url += r;
    return url;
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
    return user_query(base, "appLogin", "appType=1", imei, r);
}

std::string appLogout(std::string_view base, std::string_view imei, std::string_view r)
{
    return user_query(base, "appLogout", "appType=1", imei, r);
}

std::string getAdvInfoByFlag(std::string_view base, std::string_view flag, std::string_view imei, std::string_view r)
{
    return user_query(base, "getAdvInfoByFlag", "flag=" + percent_encode(flag), imei, r);
}

std::string versions_manifest(std::string_view base, std::string_view r)
{
    return std::string(base) + "/download/app/versions.xml?r=" + std::string(r);
}

} // namespace starpick::urls
