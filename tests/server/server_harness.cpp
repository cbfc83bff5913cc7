/*
 * Runs a content server inside the test process and gives tests several ways to talk to it. The
 * fixture opens a storage, binds the server to it on a port the system picks, and points an HTTP
 * client at that port; log lines come back through a callback into a list guarded by a mutex.
 * Storage must outlive the server, which works on a reference to it, so teardown and restart drop
 * the client and server first. Beside the fixture stand raw socket clients with their own
 * deadlines, an XML reply reader, and a maker of short-lived certificates for TLS tests.
 */
#include "tests/server/server_harness.h"

#include "server/pg_storage.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <pugixml.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace starpick::server::testing {

std::vector<Record> records_of(std::string const& body)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size())) {
        ADD_FAILURE() << "reply is not XML: " << body;
        return {};
    }
    std::vector<Record> out;
    for (pugi::xml_node data : doc.document_element().children("data")) {
        Record record;
        // A field without text still adds an empty string, so the fields after it keep their
        // positions in the record.
        for (pugi::xml_node field : data.children())
            record.emplace_back(field.child_value());
        out.push_back(std::move(record));
    }
    return out;
}

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: 王 is E7 8E 8B
// and comes out as %E7%8E%8B. A space becomes %20, not a plus sign.
std::string encode(std::string_view value)
{
    constexpr std::string_view unreserved = "-_.!~*'()";
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (char c : value) {
        // Plain char may be signed; without this cast a byte above 0x7F could shift to a negative
        // value and index outside the hex digits.
        auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || unreserved.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string exchange_raw(int port, std::string_view bytes)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    // A failed connect or a short send skips the reading and gives an empty answer. MSG_NOSIGNAL
    // turns a write to a closed connection into an error instead of a SIGPIPE that would end the
    // test process.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p { fd, POLLIN, 0 };
            // Waits in slices of 50 ms so the deadline is looked at again even when the server
            // sends nothing.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return got;
}

RawClient::RawClient(int port, int receive_buffer)
    : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
{
    if (receive_buffer > 0) {
        EXPECT_EQ(::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer), 0);
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection is only recorded here, so a test can expect it; callers ask
    // connected().
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawClient::~RawClient() { ::close(m_fd); }

// The kernel may take just part of the bytes when its buffer is full, so the rest is sent again
// from where it stopped.
bool RawClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string RawClient::read_some(std::size_t size, std::chrono::milliseconds limit)
{
    // Bytes left over from read_reply come first and without waiting, even if the connection has
    // closed since. They may be fewer than asked for.
    if (!m_kept.empty()) {
        std::string got = m_kept.substr(0, size);
        m_kept.erase(0, got.size());
        return got;
    }
    pollfd p { m_fd, POLLIN, 0 };
    // A timeout also answers an empty string but leaves m_closed alone, so closed() tells a silent
    // server from one that hung up.
    if (m_closed || ::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
        return {};
    std::string got(size, '\0');
    ssize_t n = ::recv(m_fd, got.data(), size, 0);
    if (n <= 0) {
        m_closed = true;
        return {};
    }
    got.resize(static_cast<std::size_t>(n));
    return got;
}

std::string RawClient::read_until_closed(std::chrono::milliseconds limit)
{
    std::string got = std::move(m_kept);
    // A moved-from string has an unspecified value. It must be empty here, or read_some would hand
    // the same bytes out again.
    m_kept.clear();
    auto end = std::chrono::steady_clock::now() + limit;
    while (!m_closed && std::chrono::steady_clock::now() < end) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The floor of 1 ms matters because the deadline can pass after the loop's check: a
        // negative timeout would make poll wait without end, and a remainder cut to 0 would make
        // the loop spin.
        got += read_some(64 * 1024, std::max(left, std::chrono::milliseconds(1)));
    }
    return got;
}

std::string RawClient::read_reply(std::chrono::milliseconds limit)
{
    std::string got = std::move(m_kept);
    m_kept.clear();
    auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto head_end = got.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            // Stays 0 when the head names no Content-Length, and the reply then ends at the blank
            // line.
            std::size_t length = 0;
            std::string head = got.substr(0, head_end);
            // Header names are case-insensitive, so a lower-case copy of the head is searched
            // while the answer keeps its original bytes.
            for (auto& c : head)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The searched text is 17 characters long with its CR and LF, so the number is parsed
            // from just behind the colon; stoull skips the space and stops at the line's end.
            if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
                length = std::stoull(head.substr(at + 17));
            // With the blank line at 40 and a length of 5, the reply is 40 + 4 + 5 = 49 bytes; if
            // 60 have arrived, 11 are kept for the next call.
            std::size_t whole = head_end + 4 + length;
            if (got.size() >= whole) {
                m_kept = got.substr(whole);
                got.resize(whole);
                return got;
            }
        }
        // Tested after the search for a whole reply, so bytes already at hand can still complete
        // one when the time is up or the connection is closed.
        if (m_closed || std::chrono::steady_clock::now() >= end)
            return got;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        got += read_some(64 * 1024, std::max(left, std::chrono::milliseconds(1)));
    }
}

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// A certificate for `key` named `name`, signed by `issuer` (itself when null).
Cert make_certificate(EVP_PKEY* key, char const* name, X509* issuer, EVP_PKEY* issuer_key, bool authority, long serial)
{
    Cert cert(X509_new());
    // X.509 versions count from zero: 2 means version 3, the one that has the extensions added
    // below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past keeps the certificate valid if the clocks of the two sides
    // differ a little.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>(name), -1, -1, 0);
    // The subject has to be filled in before this step, because a self-signed certificate copies
    // it as its issuer.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    auto add = [&](int nid, char const* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        EXPECT_NE(extension, nullptr) << value;
        if (extension) {
            // X509_add_ext stores a copy, so the extension is still owned here and must be freed.
            X509_add_ext(cert.get(), extension, -1);
            X509_EXTENSION_free(extension);
        }
    };
    if (authority) {
        add(NID_basic_constraints, "critical,CA:TRUE");
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add(NID_basic_constraints, "CA:FALSE");
        // Clients check the host they connected to against this list, and an address matches an IP
        // entry, not a DNS one.
        add(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add(NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    EXPECT_GT(X509_sign(cert.get(), issuer_key, EVP_sha256()), 0);
    return cert;
}

// Either pointer may be null, and that part is left out. The function returns void because
// ASSERT_NE leaves it with a bare return.
void write_pem(std::filesystem::path const& file, X509* cert, EVP_PKEY* key)
{
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr) << file;
    if (cert) {
        EXPECT_EQ(PEM_write_X509(out, cert), 1);
    }
    if (key) {
        // No cipher is given, so the key is written unencrypted and can be loaded without a
        // passphrase.
        EXPECT_EQ(PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    }
    std::fclose(out);
}

} // namespace

TestCertificates make_test_certificates(std::filesystem::path const& dir)
{
    TestCertificates files { dir / "ca.pem", dir / "server.pem", dir / "server.key", dir / "other-ca.pem" };
    Key ca_key(EVP_EC_gen("P-256"));
    Key server_key(EVP_EC_gen("P-256"));
    Key other_key(EVP_EC_gen("P-256"));
    EXPECT_TRUE(ca_key && server_key && other_key);
    // EXPECT_TRUE lets the test run on, so this return keeps null keys out of the signing. The
    // paths are then filled in but name files that were not written.
    if (!ca_key || !server_key || !other_key)
        return files;
    Cert ca = make_certificate(ca_key.get(), "Starpick test authority", nullptr, ca_key.get(), true, 1);
    Cert server = make_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false, 2);
    // Self-signed with its own key, so a client that trusts just this authority has no chain to
    // the server's certificate.
    Cert other = make_certificate(other_key.get(), "Another authority", nullptr, other_key.get(), true, 3);
    write_pem(files.ca, ca.get(), nullptr);
    write_pem(files.cert, server.get(), nullptr);
    write_pem(files.key, nullptr, server_key.get());
    write_pem(files.other_ca, other.get(), nullptr);
    return files;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "starpick-server-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, which matters inside a
    // destructor.
    std::filesystem::remove_all(m_path, ignored);
}

std::unique_ptr<Storage> open_test_storage(
    Backend backend, TempDir const& dir, std::unique_ptr<PgTestDatabase>& pg, std::string& why_not)
{
    if (backend == Backend::Sqlite) {
        auto storage = SqliteStorage::open((dir.path() / "test.db").string());
        EXPECT_TRUE(storage.ok()) << storage.error().message;
        return storage.ok() ? std::move(storage.value()) : nullptr;
    }
    // A database the caller already has is used again, so a second call can open another storage
    // on the same data.
    if (!pg)
        pg = PgTestDatabase::create(why_not);
    if (!pg)
        return nullptr;
    auto storage = PgStorage::open(PgSettings { .url = pg->url(), .pool_size = 16 });
    EXPECT_TRUE(storage.ok()) << storage.error().message;
    return storage.ok() ? std::move(storage.value()) : nullptr;
}

void ServerTest::SetUp()
{
    std::string why_not;
    m_storage = open_test_storage(backend(), m_dir, m_pg, why_not);
    // A null storage with a reason means PostgreSQL is not available and the test is skipped; null
    // without one is a real failure, caught by the assertion below.
    if (!m_storage && !why_not.empty())
        GTEST_SKIP() << why_not;
    ASSERT_TRUE(m_storage);
    start(ServerOptions {});
}

// Goes from user to used: the client before the server, the server before the storage it refers
// to, the storage before its database.
void ServerTest::TearDown()
{
    m_client.reset();
    m_server.reset();
    m_storage.reset();
    m_pg.reset();
}

// The storage, clock, chance and collected log lines carry over, so a test can see what survives a
// restart.
void ServerTest::restart(ServerOptions options)
{
    m_client.reset();
    m_server.reset();
    start(std::move(options));
}

void ServerTest::start(ServerOptions options)
{
    options.bind_address = "127.0.0.1";
    // Port 0 lets the system choose a free one, so tests can run side by side; the real number is
    // read back after binding.
    options.port = 0;
    options.request_log = RequestLog::On;
    auto server = ContentServer::bind(*m_storage, m_clock, m_random, std::move(options));
    ASSERT_TRUE(server.ok()) << server.error().message;
    m_server = std::move(server.value());
    // Set before the server runs, so the first lines are not missed and the callback does not
    // change under a running thread.
    m_server->on_log = [this](std::string_view line) {
        std::lock_guard lock(m_log_mutex);
        m_log.emplace_back(line);
        m_log_changed.notify_all();
    };
    m_server->run_in_background();
    m_host = "127.0.0.1:" + std::to_string(m_server->port());
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
    // Targets arrive already encoded; encoding them again would turn each percent sign into %25.
    m_client->set_url_encode(false);
    m_client->set_keep_alive(true);
}

httplib::Result ServerTest::get(std::string const& target) { return m_client->Get(target); }

// A status other than 200 fails the test but the body is still returned; only a missing reply
// gives an empty string.
std::string ServerTest::body_of(std::string const& target)
{
    auto res = get(target);
    if (!res) {
        ADD_FAILURE() << target << ": no reply";
        return {};
    }
    EXPECT_EQ(res->status, 200) << target << ": " << res->body;
    return res->body;
}

std::vector<Record> ServerTest::records(std::string const& target)
{
    auto res = get(target);
    if (!res) {
        ADD_FAILURE() << target << ": no reply";
        return {};
    }
    EXPECT_EQ(res->status, 200) << target << ": " << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), xml_type) << target;
    return records_of(res->body);
}

RecordId ServerTest::add_content(NewContent const& item)
{
    auto id = m_storage->add_content(item);
    EXPECT_TRUE(id.ok()) << id.error().message;
    return id.ok() ? id.value() : 0;
}

RecordId ServerTest::add_prize(NewPrize const& prize)
{
    auto id = m_storage->add_prize(prize);
    EXPECT_TRUE(id.ok()) << id.error().message;
    return id.ok() ? id.value() : 0;
}

std::vector<std::string> ServerTest::wait_for_log(std::string const& needle)
{
    std::unique_lock lock(m_log_mutex);
    // The condition is tested before waiting, so a line logged earlier is found at once. After
    // five seconds the wait gives up without failing the test; the caller checks the returned
    // lines.
    m_log_changed.wait_for(lock, std::chrono::seconds(5), [&] {
        for (auto const& line : m_log) {
            if (line.find(needle) != std::string::npos)
                return true;
        }
        return false;
    });
    return m_log;
}

} // namespace starpick::server::testing
