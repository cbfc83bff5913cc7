#pragma once

#include <string>
#include <string_view>

namespace starpick::urls {

// Addresses of the content server's operations, built from its base address
// (scheme and host, no trailing slash). The device identifier is percent-encoded
// like every outside value; a plain identifier goes out unchanged. `r` is the
// cache-buster text (fraction_text).

// base + "/officialadmin/contentInterface/contentOperation!" + operation + "?"
std::string content_operation(std::string_view base, std::string_view operation);
// base + "/officialadmin/activity/"
std::string activity_base(std::string_view base);

std::string appLogin(std::string_view base, std::string_view imei, std::string_view r);
std::string appLogout(std::string_view base, std::string_view imei, std::string_view r);
// The content list of a flag ("all", "random", "1" to "5").
std::string getAdvInfoByFlag(std::string_view base, std::string_view flag, std::string_view imei, std::string_view r);
// The update manifest: base + "/download/app/versions.xml?r=" + r.
std::string versions_manifest(std::string_view base, std::string_view r);

} // namespace starpick::urls
