// The update manifest with and without a package, the package download and
// the picture folder.
#include "tests/server/server_harness.h"

#include "server/package.h"

#include <pugixml.hpp>

#include <fstream>

namespace starpick::server::testing {
namespace {

// Runs a test server over HTTP and compares its update manifest, package download and picture
// replies with files written into a temporary directory. A test writes its files, loads a package
// if it needs one, and then restarts the server with the options under test before sending
// requests. read_manifest turns the XML reply into a Manifest, whose address and digest are
// compared with the route that serves the package. The digest function is also checked alone
// against known values.
struct Manifest {
    std::string version;
    std::string name;
    std::string address;
    std::string sha256;
};

Manifest read_manifest(std::string const& body)
{
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. child_value
    // gives an empty string for a missing element, so an absent address and an empty one read the
    // same here.
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(body.data(), body.size())) << body;
    auto root = doc.document_element();
    return Manifest { root.child_value("version"), root.child_value("gamename"), root.child_value("apkPath2014"),
        root.child_value("apkSha256") };
}

void write_file(std::filesystem::path const& path, std::string_view bytes)
{
    // Binary mode keeps the bytes as given, and the stream closes on return, so the whole file is
    // there before a caller loads or serves it.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ServerFilesAndManifest : public ServerTest { };

TEST_F(ServerFilesAndManifest, ManifestWithoutPackageOffersNoDownload)
{
    // No package is set, yet version and name must still appear: they come from the options, not
    // from a package.
    restart(ServerOptions { .version = "1.2.3", .name = "摘星星" });
    auto manifest = read_manifest(body_of("/download/app/versions.xml?r=0.123"));
    EXPECT_EQ(manifest.version, "1.2.3");
    EXPECT_EQ(manifest.name, "摘星星");
    EXPECT_EQ(manifest.address, "");
    EXPECT_EQ(manifest.sha256, "");
}

TEST_F(ServerFilesAndManifest, ManifestOffersThePackageWhoseDigestMatchesTheServedBytes)
{
    // The pattern repeats every 251 bytes, a prime, so a block of 4096 bytes lost or sent twice
    // would shift it by 80 and show in the comparison. Values wrap within a byte: i = 37 gives 259
    // % 256 = 3.
    std::string bytes;
    for (int i = 0; i < 300'000; ++i)
        bytes += static_cast<char>((i % 251) * 7 % 256);
    write_file(m_dir.path() / "starpick-1.2.4.apk", bytes);
    auto package = load_package((m_dir.path() / "starpick-1.2.4.apk").string(), "1.2.4");
    ASSERT_TRUE(package.ok()) << package.error().message;
    restart(ServerOptions { .package = package.value(), .version = "1.2.4", .name = "星" });

    auto manifest = read_manifest(body_of("/download/app/versions.xml?r=0.5"));
    EXPECT_EQ(manifest.version, "1.2.4");
    EXPECT_EQ(manifest.name, "星");
    EXPECT_EQ(manifest.address, "http://" + m_host + "/download/app/starpick-1.2.4.apk");

    auto res = get("/download/app/starpick-1.2.4.apk");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The length is announced up front and the body is not chunked, so a client can tell a cut-off
    // download from a complete one.
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(bytes.size()));
    EXPECT_FALSE(res->has_header("Transfer-Encoding"));
    EXPECT_EQ(res->body, bytes);
    // The digest is taken over the bytes received, which ties the manifest to what a client would
    // really download.
    EXPECT_EQ(manifest.sha256, sha256_hex(res->body));
}

TEST_F(ServerFilesAndManifest, AddressesInRepliesComeFromThePublicAddressNotTheHostHeader)
{
    write_file(m_dir.path() / "app.apk", "x");
    auto package = load_package((m_dir.path() / "app.apk").string(), "2.0.0");
    ASSERT_TRUE(package.ok());
    // One prize serves the draws before and after the second restart: probability 1.0 makes each a
    // win and a stock of 5 covers both.
    add_prize(
        { .description = "d", .picture = "p.jpg", .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + 100 });
    // Sent with each request below; neither its name nor its port may turn up in an address the
    // server writes.
    httplib::Headers const forged { { "Host", "evil.example:666" } };
    std::string const draw = "/officialadmin/activity/star!draw?userIdentifying=u";

    restart(ServerOptions { .package = package.value(), .version = "2.0.0" });
    // Built after the restart, because it must name the port of the server now running.
    std::string bound = "http://127.0.0.1:" + std::to_string(m_server->port());
    auto manifest = m_client->Get("/download/app/versions.xml", forged);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(read_manifest(manifest->body).address, bound + "/download/app/app.apk");
    auto won = m_client->Get(draw, forged);
    ASSERT_TRUE(won);
    // The sixth field of the first record is the picture's address; at() throws if the reply holds
    // fewer fields.
    EXPECT_EQ(records_of(won->body).at(0).at(5), bound + "/pictures/p.jpg");

    // With a public address configured, its scheme, host and port replace the bound ones in both
    // kinds of reply.
    restart(
        ServerOptions { .package = package.value(), .version = "2.0.0", .public_url = "https://stars.example:8443" });
    manifest = m_client->Get("/download/app/versions.xml", forged);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(read_manifest(manifest->body).address, "https://stars.example:8443/download/app/app.apk");
    won = m_client->Get(draw, forged);
    ASSERT_TRUE(won);
    EXPECT_EQ(records_of(won->body).at(0).at(5), "https://stars.example:8443/pictures/p.jpg");
}

TEST_F(ServerFilesAndManifest, ManifestOffersAnyVersionTextAndAPlainPackageAddress)
{
    // The space in this name keeps it out of the address, unlike app.apk above, so the route is
    // built from the version instead.
    write_file(m_dir.path() / "not plain.apk", "x");
    struct Case {
        std::string version;
        std::string route;
    };
    // A version joins the route when its characters are plain: 2.0 gives starpick-2.0.apk and an
    // empty one starpick-.apk. Text with spaces or brackets is left out, giving starpick.apk.
    Case const cases[] = {
        { "2.0", "/download/app/starpick-2.0.apk" },
        { "1.2.3.9", "/download/app/starpick-1.2.3.9.apk" },
        { "", "/download/app/starpick-.apk" },
        { "版本 <7>", "/download/app/starpick.apk" },
    };
    for (auto const& c : cases) {
        auto package = load_package((m_dir.path() / "not plain.apk").string(), c.version);
        ASSERT_TRUE(package.ok());
        restart(ServerOptions { .package = package.value(), .version = c.version });
        auto manifest = read_manifest(body_of("/download/app/versions.xml"));
        // The angle brackets in the last version must be escaped in the XML to come back
        // unchanged.
        EXPECT_EQ(manifest.version, c.version);
        EXPECT_EQ(manifest.address, m_server->address() + c.route) << c.version;
        EXPECT_EQ(body_of(c.route), "x") << c.version;
    }
}

TEST(ServerPackageDigest, MatchesKnownVectors)
{
    struct Case {
        std::string_view bytes;
        std::string_view digest;
    };
    // SHA-256 in lower-case hex; the empty input has a digest of its own and is no error.
    Case const cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(sha256_hex(c.bytes), c.digest) << c.bytes;
}

TEST_F(ServerFilesAndManifest, PicturesAreServedFromTheirFolderOnly)
{
    auto pictures = m_dir.path() / "pictures";
    std::filesystem::create_directory(pictures);
    write_file(pictures / "content-1.jpg", "\xFF\xD8\xFF jpeg bytes");
    write_file(pictures / "prize-1.png", "\x89PNG bytes");
    // This file and the hidden one share a text that the loop below looks for in each refused
    // reply.
    write_file(m_dir.path() / "secret.txt", "not a picture");
    write_file(pictures / ".hidden.jpg", "not a picture");
    // One link leads out of the folder and one stays in, so the target decides, not the fact that
    // it is a link.
    std::filesystem::create_symlink(m_dir.path() / "secret.txt", pictures / "outside.jpg");
    std::filesystem::create_symlink(pictures / "content-1.jpg", pictures / "alias.jpg");
    restart(ServerOptions { .pictures_dir = pictures.string() });
    EXPECT_EQ(body_of("/pictures/alias.jpg"), "\xFF\xD8\xFF jpeg bytes") << "a link that stays inside is served";

    auto jpeg = get("/pictures/content-1.jpg");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->status, 200);
    EXPECT_EQ(jpeg->body, "\xFF\xD8\xFF jpeg bytes");
    EXPECT_EQ(jpeg->get_header_value("Content-Type"), "image/jpeg");
    // The type is the name's: no browser may read an uploaded file as a page.
    EXPECT_EQ(jpeg->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(get("/pictures/prize-1.png")->get_header_value("Content-Type"), "image/png");

    struct Case {
        char const* target;
        int status;
    };
    // Names that are not plain (a slash, encoded or not, a space, dots alone, nothing) get 400. A
    // plain name without a file to serve gets 404, and an existing hidden file or outward link is
    // answered just like a missing one.
    Case const refused[] = {
        { "/pictures/../secret.txt", 400 },
        { "/pictures/..%2Fsecret.txt", 400 },
        { "/pictures/sub/content-1.jpg", 400 },
        { "/pictures/a%20b.jpg", 400 },
        { "/pictures/..", 400 },
        { "/pictures/", 400 },
        { "/pictures/missing.jpg", 404 },
        { "/pictures/outside.jpg", 404 },
        { "/pictures/.hidden.jpg", 404 },
    };
    for (auto const& c : refused) {
        auto res = get(c.target);
        ASSERT_TRUE(res) << c.target;
        EXPECT_EQ(res->status, c.status) << c.target;
        EXPECT_EQ(res->body.find("not a picture"), std::string::npos) << c.target;
    }
}

} // namespace
} // namespace starpick::server::testing
