/*
 * Reads an update package into memory and pairs it with a download route and a SHA-256 digest. The
 * route's last part comes from the file name if it is plain, else from the version, else from a
 * fixed name.
 */
#include "server/package.h"

#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace starpick::server {

std::string sha256_hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    // Failure gives an empty string. A real digest has 64 digits, even for empty input, so
    // load_package can tell the two apart.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return {};
    constexpr std::string_view hex = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xA7 gives "a7".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

bool is_plain_file_name(std::string_view name)
{
    // Two dots in a row are refused anywhere, so "a..b" fails too.
    if (name.empty() || name == "." || name == ".." || name.find("..") != std::string_view::npos)
        return false;
    for (char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

sp::Result<PackageFile> load_package(std::string const& path, std::string_view version)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return sp::failure("package", "cannot open " + path);
    auto bytes = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return sp::failure("package", "cannot read " + path);

    std::string name = std::filesystem::path(path).filename().string();
    // Version "2.1" gives starpick-2.1.apk; the space in "2.1 beta" fails the next test and leaves
    // starpick.apk.
    if (!is_plain_file_name(name) || name == "versions.xml")
        name = "starpick-" + std::string(version) + ".apk";
    // The version is any text; only a plain one goes into the address.
    if (!is_plain_file_name(name))
        name = "starpick.apk";
    // The digest must be taken before bytes is moved from, which leaves that pointer null.
    PackageFile package;
    package.route = "/download/app/" + name;
    package.sha256 = sha256_hex(*bytes);
    if (package.sha256.empty())
        return sp::failure("package", "cannot compute the digest of " + path);
    package.bytes = std::move(bytes);
    return package;
}

} // namespace starpick::server
