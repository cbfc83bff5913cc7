// The browser build served at /play/: types, the pre-compressed copies,
// revalidation, the security headers and the folder's bounds.
#include "tests/server/server_harness.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace starpick::server::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Reads in binary mode, byte for byte. A file that cannot be opened yields an empty string instead
// of an error, so a wrong name shows up only as a mismatch in the caller's comparison.
std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces the whole file and reports no failure; the parent folder must already exist. The length
// comes from the view, so content with zero bytes must be passed as a std::string: a plain literal
// would end at its first zero. Writing also moves the modification time to now, so a test that
// depends on dates calls set_mtime afterwards.
void write_file(fs::path const& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sets the modification time of `path` to `unix_seconds` and `ms` after.
void set_mtime(fs::path const& path, long long unix_seconds, int ms = 0)
{
    // The first entry is the access time, the second the modification time. `ms` must stay within
    // 0 to 999, because the nanosecond field has to be below one second: 500 becomes 500,000,000.
    timespec const times[2] = { { static_cast<time_t>(unix_seconds), ms * 1'000'000L },
        { static_cast<time_t>(unix_seconds), ms * 1'000'000L } };
    // A fatal assertion leaves only this helper. The caller runs on with the wrong date, though
    // the test is marked as failed.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Compared as one whole string, so even a reordered directive fails the test. 'wasm-unsafe-eval'
// lets the page compile WebAssembly without allowing eval of script; anything not listed falls
// under default-src 'none'. The pieces are joined as they stand, so each needs its trailing space.
constexpr char const* csp = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; "
                            "img-src 'self' blob: data:; style-src 'self'; base-uri 'none'; form-action 'none'; "
                            "frame-ancestors 'none'";

// A page folder of real bytes (tests/server/data/web: the page, its script
// and WebAssembly, each with a gzip copy), a package file without one, a
// picture in a subfolder, and a secret beside the folder that must never be
// served. Every file dates from 1700000000 (Tue, 14 Nov 2023 22:13:20 GMT),
// the gzip copies from 100 s later.
class ServerWebFiles : public ServerTest {
protected:
    // The folder is complete before the restart, and the client is made after it because it needs
    // the new server's port. Tests may still change files later: the server is expected to notice
    // them on the next request.
    void SetUp() override
    {
        ServerTest::SetUp();
        fs::path fixture = fs::path(STARPICK_SOURCE_DIR) / "tests/server/data/web";
        m_web = m_dir.path() / "dist";
        fs::create_directories(m_web / "sub");
        for (char const* name : { "index.html", "starpick.js", "starpick.wasm" }) {
            fs::copy_file(fixture / name, m_web / name);
            fs::copy_file(fixture / (std::string(name) + ".gz"), m_web / (std::string(name) + ".gz"));
            set_mtime(m_web / name, 1'700'000'000);
            set_mtime(m_web / (std::string(name) + ".gz"), 1'700'000'100);
        }
        // Larger than one streamed piece (64 KiB), with no two pieces alike.
        for (int i = 0; i < 200'000; ++i)
            m_data += static_cast<char>((i * 31 + i / 997) % 256);
        // Has no .gz beside it on purpose: it is the case where a client takes gzip and there is
        // no copy to send.
        write_file(m_web / "starpick.data", m_data);
        set_mtime(m_web / "starpick.data", 1'700'000'000);
        // This file keeps the date of its writing, so no test can expect a fixed Last-Modified or
        // tag for it.
        write_file(m_web / "sub/pic.png", "\x89PNG picture");
        write_file(m_web / ".hidden", "hidden");
        // Sits one level above the served folder, just where a single ".." from /play/ would lead.
        write_file(m_dir.path() / "secret.txt", "the secret");
        fs::create_directories(m_dir.path() / "outside");
        write_file(m_dir.path() / "outside/secret.txt", "the secret");
        // Links reach the outside without any ".." in the request, so checking the request's text
        // alone would not catch them. One leads to a file, the next to a folder.
        fs::create_symlink(m_dir.path() / "secret.txt", m_web / "escape.txt");
        fs::create_symlink(m_dir.path() / "outside", m_web / "escape-dir");
        // A link whose target stays inside the folder is served like a file: links as such are not
        // refused, only those that lead out.
        fs::create_symlink(m_web / "starpick.js", m_web / "link.js");
        restart(ServerOptions { .web_dir = m_web.string() });
        m_raw = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
        // Without this the client could unpack a gzip body itself, and the comparison with the
        // bytes of the .gz file would fail.
        m_raw->set_decompress(false);
    }

    // A GET with exactly these headers (no Accept-Encoding unless given);
    // the body as sent, not decompressed.
    httplib::Result fetch(std::string const& path, httplib::Headers headers = {}) { return m_raw->Get(path, headers); }

    // Reads the test's own copy in the temporary folder, not the source tree, so after a test
    // rewrites a file this returns the new bytes.
    std::string fixture(std::string const& name) { return read_file(m_web / name); }

    // A subfolder of the temporary directory, not the directory itself, so that there is room
    // beside it for files that must stay out of reach.
    fs::path m_web {};
    // The expected bytes of starpick.data. i * 31 alone repeats after 256 bytes, and so would look
    // the same in each 64 KiB piece; i / 997 shifts the pattern. Byte 0 is 0, while byte 65536,
    // the first of the second piece, is 65. A piece sent twice or out of order therefore shows.
    std::string m_data {};
    // Tied to the port of the server started in SetUp. A test that restarts the server should not
    // go on using it.
    std::unique_ptr<httplib::Client> m_raw {};
};

TEST_F(ServerWebFiles, ServesEachFileWithItsTypeAndHeaders)
{
    struct Case {
        char const* path;
        // The file under m_web whose bytes the reply must carry. It differs from the path for the
        // bare folder, which gives index.html, and for the link, which gives its target.
        char const* file;
        char const* type;
    };
    const Case cases[] = {
        { "/play/", "index.html", "text/html; charset=utf-8" },
        { "/play/index.html", "index.html", "text/html; charset=utf-8" },
        { "/play/starpick.js", "starpick.js", "text/javascript; charset=utf-8" },
        { "/play/starpick.wasm", "starpick.wasm", "application/wasm" },
        { "/play/starpick.data", "starpick.data", "application/octet-stream" },
        { "/play/sub/pic.png", "sub/pic.png", "image/png" },
        { "/play/link.js", "starpick.js", "text/javascript; charset=utf-8" },
        { "/play/starpick.js.gz", "starpick.js.gz", "application/gzip" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = fetch(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, fixture(c.file));
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(fixture(c.file).size()));
        // Holds for starpick.js.gz too: asked for by its own name, it is a gzip file and not an
        // encoded form of the script.
        EXPECT_FALSE(res->has_header("Content-Encoding"));
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), csp);
        // Expected even for files without a gzip copy. It keeps a shared cache from handing a
        // stored gzip reply to a client that cannot read it.
        EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding");
        EXPECT_TRUE(res->has_header("ETag"));
    }
    EXPECT_EQ(fetch("/play/starpick.wasm")->get_header_value("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(fetch("/play/starpick.data")->body.size(), 200'000u);
}

TEST_F(ServerWebFiles, SendsTheGzipCopyOnlyToClientsThatTakeGzip)
{
    struct Case {
        char const* accept_encoding; // nullptr: no header
        bool gzip;
    };
    // An entry that names gzip outweighs "*" wherever it stands, so "*, gzip;q=0" and "gzip;q=0,
    // *" both mean no gzip. A quality of 0 refuses, however it is written; anything above it, such
    // as 0.1, accepts.
    const Case cases[] = {
        { nullptr, false },
        { "", false },
        { "gzip", true },
        { "gzip, deflate, br", true },
        { "br;q=1.0, gzip;q=0.8", true },
        { "GZip", true },
        { "x-gzip", true },
        { "*", true },
        { "identity", false },
        { "deflate, br", false },
        { "gzip;q=0", false },
        { "gzip; q=0.000", false },
        { "*;q=0", false },
        { "*, gzip;q=0", false },
        { "gzip;q=0, *", false },
        { "br, *;q=0.1", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.accept_encoding ? c.accept_encoding : "(none)");
        httplib::Headers headers;
        if (c.accept_encoding)
            headers.emplace("Accept-Encoding", c.accept_encoding);
        auto res = fetch("/play/starpick.js", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        // The type stays that of the script, not application/gzip: the compression is told by
        // Content-Encoding alone.
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
        if (c.gzip) {
            EXPECT_EQ(res->get_header_value("Content-Encoding"), "gzip");
            EXPECT_EQ(res->body, fixture("starpick.js.gz"));
            // The date is the copy's own, 100 s after the script's 22:13:20.
            EXPECT_EQ(res->get_header_value("Last-Modified"), "Tue, 14 Nov 2023 22:15:00 GMT");
        } else {
            EXPECT_FALSE(res->has_header("Content-Encoding"));
            EXPECT_EQ(res->body, "document.title = \"stand-in\";\n");
        }
    }
}

TEST_F(ServerWebFiles, PlainFileWhenTheGzipCopyIsMissingOrOlder)
{
    httplib::Headers const gzip { { "Accept-Encoding", "gzip" } };
    auto data = fetch("/play/starpick.data", gzip);
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->has_header("Content-Encoding"));
    EXPECT_EQ(data->body, m_data);

    // A new build wrote the page but left the old copy beside it.
    write_file(m_web / "index.html", "<!doctype html><p>new build</p>\n");
    // Puts the page 100.5 s past its copy from 1700000100. The half second matters for the checks
    // below, where both fall in the same second.
    set_mtime(m_web / "index.html", 1'700'000'200, 500);
    auto page = fetch("/play/", gzip);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->has_header("Content-Encoding"));
    EXPECT_EQ(page->body, "<!doctype html><p>new build</p>\n");

    // Older within the same second is older still; as new as the file, the
    // copy is taken again.
    set_mtime(m_web / "index.html.gz", 1'700'000'200, 0);
    EXPECT_FALSE(fetch("/play/", gzip)->has_header("Content-Encoding"));
    set_mtime(m_web / "index.html.gz", 1'700'000'200, 500);
    // Equal times count as fresh, so the copy is refused only when strictly older. Its content is
    // still the old page, which is why only the header is checked.
    EXPECT_EQ(fetch("/play/", gzip)->get_header_value("Content-Encoding"), "gzip");
}

TEST_F(ServerWebFiles, RevalidatesByTagOrDateAndPicksUpANewBuild)
{
    auto first = fetch("/play/starpick.wasm");
    ASSERT_TRUE(first);
    std::string tag = first->get_header_value("ETag");
    // The two forms need different tags, or a cache holding one could be told that the other is
    // unchanged.
    auto zipped_tag = fetch("/play/starpick.wasm", { { "Accept-Encoding", "gzip" } })->get_header_value("ETag");
    // Size and modification time in nanoseconds, in hex, and which form.
    EXPECT_EQ(tag, "\"8-17979cfe362a0000\"");
    // 0x1c is the copy's 28 bytes. Its time is 100 s later than the plain file's, which adds
    // 0x174876e800 nanoseconds.
    EXPECT_EQ(zipped_tag, "\"1c-17979d157ea0e800-gz\"");

    struct Case {
        char const* name;
        httplib::Headers headers;
        int status;
    };
    // A tag, when sent, decides alone: in the last case the date by itself would give 304, yet the
    // differing tag gives 200. A date that cannot be parsed counts as no condition.
    const std::vector<Case> cases = {
        { "same tag", { { "If-None-Match", tag } }, 304 },
        { "weak form of the tag", { { "If-None-Match", "W/" + tag } }, 304 },
        { "tag among others", { { "If-None-Match", "\"other\", " + tag } }, 304 },
        { "any tag", { { "If-None-Match", "*" } }, 304 },
        { "other tag", { { "If-None-Match", "\"other\"" } }, 200 },
        { "tag of the gzip form, plain asked", { { "If-None-Match", zipped_tag } }, 200 },
        { "the modification date", { { "If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT" } }, 304 },
        { "a later date", { { "If-Modified-Since", "Wed, 15 Nov 2023 00:00:00 GMT" } }, 304 },
        { "a second before", { { "If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT" } }, 200 },
        { "a date that does not read", { { "If-Modified-Since", "yesterday" } }, 200 },
        { "a tag that differs outweighs the date",
            { { "If-None-Match", "\"other\"" }, { "If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT" } }, 200 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = fetch("/play/starpick.wasm", c.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("ETag"), tag);
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
        // The s suffix keeps the zero bytes; as a plain literal the expected body would be empty,
        // since it starts with one.
        EXPECT_EQ(res->body, c.status == 304 ? "" : "\0asm\1\0\0\0"s);
        // A 304 has no length of its own: a length of 0 would read as the 200's.
        EXPECT_EQ(res->get_header_value("Content-Length"), c.status == 304 ? "" : "8");
    }

    // A new build of the same size within the same second still has a new tag.
    write_file(m_web / "starpick.wasm", "\0asm\1\0\0\1"s);
    // Size and whole second stay the same, so only the half second can change the tag: its time
    // part goes from 17979cfe362a0000 to 17979cfe53f76500. A tag built from whole seconds would
    // wrongly give 304 here.
    set_mtime(m_web / "starpick.wasm", 1'700'000'000, 500);
    auto rebuilt = fetch("/play/starpick.wasm", { { "If-None-Match", tag } });
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->status, 200);
    EXPECT_EQ(rebuilt->body, "\0asm\1\0\0\1"s);
    EXPECT_NE(rebuilt->get_header_value("ETag"), tag);
}

TEST_F(ServerWebFiles, PlayWithoutTheSlashRedirectsKeepingTheQuery)
{
    // The slash matters to the browser: relative names in the page resolve against /play/ with it,
    // but against the root without it.
    for (auto [target, location] : { std::pair { "/play", "/play/" }, { "/play?from=sms", "/play/?from=sms" } }) {
        auto res = fetch(target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, 301) << target;
        EXPECT_EQ(res->get_header_value("Location"), location) << target;
    }
    // Sharing the first letters is not enough: the prefix must end at a slash, a query or the end
    // of the path.
    EXPECT_EQ(fetch("/playground")->status, 404);
}

TEST_F(ServerWebFiles, NothingOutsideTheFolderNorHiddenNorAFolderIsServed)
{
    // Sent byte for byte, as a hostile client would, not as a client library
    // would tidy them.
    char const* const targets[] = {
        "/play/../secret.txt",
        "/play/%2e%2e/secret.txt",
        "/play/%2E%2E%2Fsecret.txt",
        "/play/sub/..%2f..%2fsecret.txt",
        "/play/sub/%2e%2e/%2e%2e/secret.txt",
        "/play//secret.txt",
        "/play/escape.txt",
        "/play/escape-dir/secret.txt",
        "/play/.hidden",
        "/play/%2ehidden",
        "/play/sub",
        "/play/sub/missing.png",
        "/play/missing.js",
        "/play/index.html%00.png",
        "/play/index.html/",
    };
    // %2e is a dot, %2f a slash and %00 a zero byte. "/play/sub/..%2f..%2fsecret.txt" thus decodes
    // to two steps up from dist/sub, to the secret beside dist. Cut at its zero byte, the
    // index.html%00.png target would name a real file.
    for (char const* target : targets) {
        SCOPED_TRACE(target);
        std::string reply = exchange_raw(
            m_server->port(), "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // Either status will do, since a malformed target may be turned down before any file is
        // looked up.
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 404") || reply.starts_with("HTTP/1.1 400")) << reply;
        EXPECT_EQ(reply.find("the secret"), std::string::npos);
        EXPECT_EQ(reply.find("hidden\n"), std::string::npos);
        // The refusals must carry this header as well, not only the files served.
        EXPECT_NE(reply.find("X-Content-Type-Options: nosniff"), std::string::npos);
    }
}

TEST_F(ServerWebFiles, HeadGivesTheLengthWithoutTheBodyAndOtherMethodsAreRefused)
{
    // Sent raw so that the test sees just what came over the wire, including any body bytes
    // wrongly sent after the head.
    std::string head
        = exchange_raw(m_server->port(), "HEAD /play/starpick.data HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
    EXPECT_NE(head.find("Content-Length: 200000\r\n"), std::string::npos) << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "no body follows the head";

    auto post = m_raw->Post("/play/", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
    // A 405 reply has to name the methods that are allowed.
    EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
}

TEST_F(ServerWebFiles, WithoutAFolderNothingIsServedAndAMissingFolderIsRefused)
{
    restart(ServerOptions {});
    EXPECT_EQ(get("/play/")->status, 404);

    // Binds directly to look at the error itself. Port 0 lets the system choose a free port, so a
    // busy one cannot be the cause of the failure.
    auto refused = ContentServer::bind(
        *m_storage, m_clock, m_random, ServerOptions { .port = 0, .web_dir = (m_dir.path() / "nowhere").string() });
    // Must stop the test on failure, because the next check reads the error, which exists only
    // when bind failed.
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(
        refused.error().message, "server: the web folder " + (m_dir.path() / "nowhere").string() + " cannot be read");
}

} // namespace
} // namespace starpick::server::testing
