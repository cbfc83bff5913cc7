#include "server/web_files.h"

#include "server/content_service.h"
#include "server/package.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

namespace starpick::server {

namespace {

constexpr std::size_t file_chunk = 64 * 1024;

std::string_view content_type_of(std::string_view name)
{
    struct Type {
        std::string_view suffix;
        std::string_view type;
    };
    static constexpr std::array<Type, 13> types { {
        { ".html", "text/html; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".mjs", "text/javascript; charset=utf-8" },
        { ".wasm", "application/wasm" },
        { ".data", "application/octet-stream" },
        { ".css", "text/css; charset=utf-8" },
        { ".json", "application/json" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".svg", "image/svg+xml" },
        { ".ico", "image/x-icon" },
        { ".txt", "text/plain; charset=utf-8" },
        { ".gz", "application/gzip" },
    } };
    for (auto const& t : types) {
        if (name.ends_with(t.suffix))
            return t.type;
    }
    return "application/octet-stream";
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool same_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// Calls `each` with every comma-separated element of a header value, trimmed.
template <typename Fn> void for_each_element(std::string_view value, Fn each)
{
    while (!value.empty()) {
        auto comma = value.find(',');
        each(trimmed(value.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
}

// True when an Accept-Encoding value takes gzip: named (or "x-gzip"), or
// covered by "*" when not named, and not with q=0.
bool accepts_gzip(std::string_view header)
{
    std::optional<bool> named;
    std::optional<bool> any;
    for_each_element(header, [&](std::string_view element) {
        auto semicolon = element.find(';');
        std::string_view coding = trimmed(element.substr(0, semicolon));
        bool wanted = true;
        if (semicolon != std::string_view::npos) {
            std::string_view param = trimmed(element.substr(semicolon + 1));
            if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
                wanted = param.substr(2).find_first_not_of("0.") != std::string_view::npos;
        }
        if (same_letters(coding, "gzip") || same_letters(coding, "x-gzip"))
            named = wanted;
        else if (coding == "*")
            any = wanted;
    });
    return named.value_or(any.value_or(false));
}

constexpr std::array<std::string_view, 7> weekdays { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
constexpr std::array<std::string_view, 12> months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
    "Oct", "Nov", "Dec" };

// "Sun, 06 Nov 1994 08:49:37 GMT", whatever the process's locale.
std::string http_date(std::time_t when)
{
    std::tm t {};
    ::gmtime_r(&when, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%.3s, %02d %.3s %04d %02d:%02d:%02d GMT", weekdays[t.tm_wday % 7].data(),
        t.tm_mday, months[t.tm_mon % 12].data(), t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// Reads a date in the form http_date() writes; the older forms a client may
// still send are not read (the reply is then sent whole, which is always safe).
std::optional<std::time_t> read_http_date(std::string_view text)
{
    if (text.size() != 29 || text.substr(25) != " GMT")
        return std::nullopt;
    std::string copy(text.substr(5, 20)); // "06 Nov 1994 08:49:37"
    char month[4] {};
    std::tm t {};
    int consumed = 0;
    if (std::sscanf(copy.c_str(), "%2d %3c %4d %2d:%2d:%2d%n", &t.tm_mday, month, &t.tm_year, &t.tm_hour, &t.tm_min,
            &t.tm_sec, &consumed)
            != 6
        || consumed != 20)
        return std::nullopt;
    t.tm_mon = -1;
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (months[i] == std::string_view(month, 3))
            t.tm_mon = static_cast<int>(i);
    }
    if (t.tm_mon < 0)
        return std::nullopt;
    t.tm_year -= 1900;
    return ::timegm(&t);
}

// A file opened for reading, closed with the last copy.
struct OpenFile {
    std::shared_ptr<int> fd {};
    struct stat info { };
};

// An entity tag of what is sent: the file's size and modification time (to
// the nanosecond, so a rebuild within the same second still differs), and
// which form of it.
std::string entity_tag(struct stat const& info, bool gzipped)
{
    char text[80];
    std::snprintf(text, sizeof text, "\"%llx-%llx%s\"", static_cast<unsigned long long>(info.st_size),
        static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1'000'000'000ULL
            + static_cast<unsigned long long>(info.st_mtim.tv_nsec),
        gzipped ? "-gz" : "");
    return text;
}

// True when If-None-Match names `tag` (weakly compared) or is "*".
bool tag_matches(std::string_view header, std::string_view tag)
{
    bool found = false;
    for_each_element(header, [&](std::string_view element) {
        if (element.starts_with("W/"))
            element.remove_prefix(2);
        if (element == "*" || element == tag)
            found = true;
    });
    return found;
}

void reply_text(httplib::Response& res, int status, std::string_view body)
{
    res.status = status;
    res.set_content(std::string(body), std::string(text_type));
}

} // namespace

sp::Result<WebFiles> WebFiles::open(std::string const& dir)
{
    std::error_code error;
    auto folder = std::filesystem::canonical(dir, error);
    if (error || !std::filesystem::is_directory(folder, error))
        return sp::failure("server", "the web folder " + dir + " cannot be read");
    std::string root = folder.string();
    while (root.size() > 1 && root.ends_with('/'))
        root.pop_back();
    return WebFiles(root);
}

bool WebFiles::owns(std::string_view path) { return path == "/play" || path.starts_with(web_prefix); }

namespace {

// The regular file at `relative` (plain names joined by '/') inside `root`:
// a symbolic link may point anywhere inside the folder but nowhere outside it.
std::optional<OpenFile> open_inside(std::string const& root, std::string_view relative)
{
    std::string file = root + "/" + std::string(relative);
    char resolved[PATH_MAX];
    if (!::realpath(file.c_str(), resolved) || !std::string_view(resolved).starts_with(root + "/"))
        return std::nullopt;
    int fd = ::open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    OpenFile opened { std::shared_ptr<int>(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    }) };
    if (::fstat(fd, &opened.info) != 0 || !S_ISREG(opened.info.st_mode))
        return std::nullopt;
    return opened;
}

// True when `relative` is plain names joined by '/', none of them hidden (a
// leading '.', which also rules out "." and "..").
bool is_plain_path(std::string_view relative)
{
    while (true) {
        auto slash = relative.find('/');
        std::string_view name = relative.substr(0, slash);
        if (!is_plain_file_name(name) || name.starts_with('.'))
            return false;
        if (slash == std::string_view::npos)
            return true;
        relative.remove_prefix(slash + 1);
    }
}

} // namespace

void WebFiles::serve(httplib::Request const& req, httplib::Response& res) const
{
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", std::string(web_content_policy));

    std::string_view path = req.path;
    if (path == "/play") {
        // A relative page needs the slash, or its files resolve beside it.
        auto query = req.target.find('?');
        res.status = 301;
        res.set_header("Location",
            std::string(web_prefix) + (query == std::string::npos ? std::string() : req.target.substr(query)));
        return;
    }
    std::string relative(path.substr(web_prefix.size()));
    if (relative.empty() || relative.ends_with('/'))
        relative += "index.html";
    if (!is_plain_path(relative)) {
        reply_text(res, 404, "not found\n");
        return;
    }
    auto plain = open_inside(m_root, relative);
    if (!plain) {
        reply_text(res, 404, "not found\n");
        return;
    }

    // The pre-compressed copy only when it is as new as the file: a stale one
    // left by an older build is never sent in place of the new file.
    OpenFile sent = *plain;
    bool gzipped = false;
    if (accepts_gzip(req.get_header_value("Accept-Encoding")) && !relative.ends_with(".gz")) {
        auto packed = open_inside(m_root, relative + ".gz");
        auto newer_or_same = [](struct stat const& a, struct stat const& b) {
            return a.st_mtim.tv_sec > b.st_mtim.tv_sec
                || (a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec);
        };
        if (packed && newer_or_same(packed->info, plain->info)) {
            sent = *packed;
            gzipped = true;
        }
    }

    std::string tag = entity_tag(sent.info, gzipped);
    std::time_t modified = sent.info.st_mtim.tv_sec;
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("ETag", tag);
    res.set_header("Last-Modified", http_date(modified));

    bool current = false;
    if (req.has_header("If-None-Match")) {
        current = tag_matches(req.get_header_value("If-None-Match"), tag);
    } else if (req.has_header("If-Modified-Since")) {
        auto since = read_http_date(req.get_header_value("If-Modified-Since"));
        current = since && modified <= *since;
    }
    if (current) {
        res.status = 304;
        return;
    }

    res.status = 200;
    if (gzipped)
        res.set_header("Content-Encoding", "gzip");
    // Streamed in pieces from the open file, with Content-Length; the HTTP
    // library compresses only whole bodies, so a file goes out as it is.
    auto fd = sent.fd;
    res.set_content_provider(static_cast<std::size_t>(sent.info.st_size), std::string(content_type_of(relative)),
        [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::string piece(std::min(length, file_chunk), '\0');
            ssize_t n = ::pread(*fd, piece.data(), piece.size(), static_cast<off_t>(offset));
            if (n <= 0)
                return false; // the file shrank or failed: the connection ends short
            return sink.write(piece.data(), static_cast<std::size_t>(n));
        });
}

} // namespace starpick::server
