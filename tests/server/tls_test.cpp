// The server over TLS with a certificate authority made for the test: the
// operations, the package and kept-alive connections over HTTPS, with
// certificate and host-name checks on in the client.
#include "tests/server/server_harness.h"

#include "server/package.h"

#include <fstream>

namespace starpick::server::testing {
namespace {

// These tests run the server with a freshly made certificate and talk to it through clients that
// verify it. SetUp writes the certificate files and then restarts the server with them; a test
// that needs other options restarts it again and must name the files once more. Clients take the
// port from the running server, so they are made after the last restart. The final test leaves
// that server alone and checks that binding another one fails for files that cannot be used.
class ServerTls : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        m_files = make_test_certificates(m_dir.path());
        restart(ServerOptions { .cert_file = m_files.cert.string(), .key_file = m_files.key.string() });
    }

    std::unique_ptr<httplib::SSLClient> client(std::filesystem::path const& ca, std::string const& host = "127.0.0.1")
    {
        // Verification is switched on explicitly, and `ca` decides whom the client trusts: passing
        // the other authority makes the same server unacceptable.
        auto c = std::make_unique<httplib::SSLClient>(host, m_server->port());
        c->set_ca_cert_path(ca.string());
        c->enable_server_certificate_verification(true);
        c->set_keep_alive(true);
        return c;
    }

    TestCertificates m_files {};
};

TEST_F(ServerTls, ServesOperationsAndAddressesOverHttps)
{
    // The window covers all rolls and the stock is 3, so the three draws in the loop win and use
    // the prize up.
    add_prize(
        { .description = "星", .picture = "p.jpg", .stock = 3, .probability = 1.0, .expires_at = m_clock.now() + 99 });
    std::string const base = "https://127.0.0.1:" + std::to_string(m_server->port());
    EXPECT_EQ(m_server->address(), base);

    auto https = client(m_files.ca);
    for (int i = 0; i < 3; ++i) {
        auto res = https->Get("/officialadmin/activity/star!draw?userIdentifying=tls-user");
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
        auto won = records_of(res->body);
        ASSERT_EQ(won.size(), 1u);
        EXPECT_EQ(won[0][1], "1");
        // The stored picture is a bare file name; the answer turns it into a full address, which
        // has to begin with https here.
        EXPECT_EQ(won[0][5], base + "/pictures/p.jpg");
    }
    EXPECT_EQ(m_storage->prizes_of("tls-user").value().size(), 3u);

    // A body arrives through TLS as well, and the kept-alive connection goes
    // on after it: a sign-in form (a wrong password), then a draw.
    auto signed_in = https->Post("/admin/login", httplib::Params { { "name", "ops" }, { "password", "wrong" } });
    ASSERT_TRUE(signed_in) << httplib::to_string(signed_in.error());
    EXPECT_EQ(signed_in->status, 401);
    EXPECT_NE(signed_in->body.find("用户名或密码不正确。"), std::string::npos);
    auto after = https->Get("/officialadmin/activity/star!draw?userIdentifying=tls-user");
    ASSERT_TRUE(after);
    // The stock is gone by now, so this draw wins nothing; a reply of 200 is what counts, after
    // the refused sign-in on the same connection.
    EXPECT_EQ(after->status, 200);
}

TEST_F(ServerTls, ThePackageArrivesWholeOverHttps)
{
    std::string bytes;
    // The bytes begin 7, 38, 69. As 31 is odd, all 256 values occur before the pattern repeats,
    // zero and line breaks included, so handling the package as text would damage it visibly.
    for (int i = 0; i < 700'000; ++i)
        bytes += static_cast<char>((i * 31 + 7) % 256);
    // The temporary stream closes at the end of this statement, so the file is complete when it is
    // loaded.
    std::ofstream(m_dir.path() / "big.apk", std::ios::binary) << bytes;
    auto package = load_package((m_dir.path() / "big.apk").string(), "2.0");
    ASSERT_TRUE(package.ok());
    restart(ServerOptions { .package = package.value(),
        .version = "2.0",
        .cert_file = m_files.cert.string(),
        .key_file = m_files.key.string() });

    auto https = client(m_files.ca);
    auto res = https->Get("/download/app/big.apk");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.size(), bytes.size());
    // Compared as a plain condition, so that a failure does not print 700,000 bytes.
    EXPECT_TRUE(res->body == bytes);
    auto manifest = https->Get("/download/app/versions.xml");
    ASSERT_TRUE(manifest);
    EXPECT_NE(manifest->body.find("https://127.0.0.1:" + std::to_string(m_server->port()) + "/download/app/big.apk"),
        std::string::npos);
}

TEST_F(ServerTls, ClientsThatCannotCheckTheCertificateOrSpeakPlainHttpGetNoReply)
{
    auto untrusted = client(m_files.other_ca);
    auto refused = untrusted->Get("/download/app/versions.xml");
    EXPECT_FALSE(refused) << "a certificate from an authority the client does not trust";

    auto wrong_name = client(m_files.ca, "127.0.0.2");
    EXPECT_FALSE(wrong_name->Get("/download/app/versions.xml")) << "a name the certificate does not carry";

    httplib::Client plain("127.0.0.1", m_server->port());
    auto answer = plain.Get("/download/app/versions.xml");
    EXPECT_FALSE(answer && answer->status == 200) << "plain HTTP on the TLS port";
    // A failed set-up is logged with OpenSSL's reason.
    auto lines = wait_for_log("http request");
    // The untrusting client can leave a handshake failure in the log too, but with another reason;
    // the ending picks out the one caused by plain HTTP.
    auto logged = std::count_if(lines.begin(), lines.end(), [](std::string const& line) {
        return line.starts_with("transport: a TLS handshake failed: ") && line.ends_with(":http request");
    });
    EXPECT_EQ(logged, 1) << ::testing::PrintToString(lines);

    // Asked last, to show that the server still answers after the failed connections.
    auto trusted = client(m_files.ca);
    auto res = trusted->Get("/download/app/versions.xml");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
}

TEST_F(ServerTls, UnusableCertificateFilesFailTheStartWithTheirName)
{
    std::ofstream(m_dir.path() / "junk.pem") << "not a certificate";
    struct Case {
        std::string cert;
        std::string key;
        std::string message;
    };
    // The first three rows name a file that is missing or unreadable as PEM. In the last both
    // files are readable but do not belong together, and the key is the one reported.
    Case const cases[] = {
        { (m_dir.path() / "missing.pem").string(), m_files.key.string(), "missing.pem" },
        { (m_dir.path() / "junk.pem").string(), m_files.key.string(), "junk.pem" },
        { m_files.cert.string(), (m_dir.path() / "junk.pem").string(), "junk.pem" },
        { m_files.ca.string(), m_files.key.string(), "server.key" }, // the key of another certificate
    };
    for (auto const& c : cases) {
        // Bound directly, because the error itself is what the test reads.
        auto server = ContentServer::bind(*m_storage, m_clock, m_random,
            ServerOptions { .bind_address = "127.0.0.1", .port = 0, .cert_file = c.cert, .key_file = c.key });
        ASSERT_FALSE(server.ok()) << c.message;
        EXPECT_NE(server.error().message.find(c.message), std::string::npos) << server.error().message;
    }
}

} // namespace
} // namespace starpick::server::testing
