// The app's browser build, served from one folder at /play/: the page, its
// script, its WebAssembly and its package, each from a pre-compressed NAME.gz
// when the client takes gzip, revalidated on every load so that a new build is
// picked up, and never a file outside the folder.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace starpick::server {

// Where the page lives; "/play" itself redirects here.
inline constexpr std::string_view web_prefix = "/play/";

// What the page may load and run: its own scripts and WebAssembly, requests
// to its own origin, pictures it makes itself; nothing else, and never framed.
inline constexpr std::string_view web_content_policy
    = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; "
      "img-src 'self' blob: data:; style-src 'self'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'";

class WebFiles {
public:
    // The folder `dir` with every link resolved; fails naming it when it cannot be read.
    static sp::Result<WebFiles> open(std::string const& dir);

    // True for the paths this serves: "/play" and everything under web_prefix.
    static bool owns(std::string_view path);

    // Answers a GET or HEAD of a path that owns() accepts: the file, 304 when
    // the client's copy is current, a redirect for "/play", or 404.
    void serve(httplib::Request const& req, httplib::Response& res) const;

private:
    explicit WebFiles(std::string root)
        : m_root(std::move(root))
    {
    }

    std::string m_root {}; // no trailing slash
};

} // namespace starpick::server
