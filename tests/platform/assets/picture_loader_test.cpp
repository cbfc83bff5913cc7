// Pictures loaded from an address through the HTTP client: decoded on
// arrival, and every failure named by the picture's place without its query.

#include "platform/assets/picture_loader.h"
#include "tests/support/fake_services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace sp {
namespace {

// Opened in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, which the caller has to check.
std::string read_bytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Records what a load reported. The callback from done() holds a pointer to this object, so it
// must stay in place until the callback has run.
struct Loaded {
    int calls { 0 };
    std::shared_ptr<Image const> image;
    std::string error;
    PictureDone done()
    {
        return [this](Result<std::shared_ptr<Image const>> r) {
            ++calls;
            if (r)
                image = *r;
            else
                error = r.error().message;
        };
    }
};

TEST(PictureLoader, DecodesTheBytesOrNamesWhyNot)
{
    std::string const dot = read_bytes(std::string(STARPICK_ASSETS_TEST_DATA) + "/package/pic/dot.png");
    ASSERT_FALSE(dot.empty());
    struct Case {
        char const* name;
        bool fail;
        std::string body;
        char const* error; // empty: a picture
    };
    Case const cases[] = {
        { "a picture", false, dot, "" },
        { "not a picture", false, "<html>404</html>", "picture http://pic.test/p.png: not a JPEG or PNG picture" },
        { "no reply", true, "", "picture http://pic.test/p.png: connection refused" },
    };
    for (Case const& c : cases) {
        Loop loop;
        test::FakeHttp http;
        http.attach(loop);
        Loaded loaded;
        // The query carries a marker word that must not turn up in any error text.
        RequestId id = load_picture(&http, "http://pic.test/p.png?token=secret", loaded.done());
        ASSERT_NE(id, 0u) << c.name;
        ASSERT_TRUE(http.find(id)->streamed) << c.name;
        if (c.fail)
            http.fail(id);
        else
            http.reply(id, c.body);
        // The fake's answer travels through the loop, so the outcome is checked only after the
        // posted work has run.
        loop.run_posted();
        ASSERT_EQ(loaded.calls, 1) << c.name;
        // Tests the first character: an empty string marks the row that expects a picture.
        if (*c.error) {
            EXPECT_TRUE(loaded.error.starts_with(c.error)) << c.name << ": " << loaded.error;
            EXPECT_EQ(loaded.error.find("secret"), std::string::npos) << c.name;
        } else {
            ASSERT_TRUE(loaded.image) << c.name << ": " << loaded.error;
            EXPECT_EQ(loaded.image->width(), 2) << c.name;
        }
    }
}

TEST(PictureLoader, WithoutANetworkServiceItFailsAtOnce)
{
    Loaded loaded;
    // Id 0 means no request was started. There is no loop here, so the callback must have run
    // before the call returned.
    EXPECT_EQ(load_picture(nullptr, "http://pic.test/p.png", loaded.done()), 0u);
    EXPECT_EQ(loaded.calls, 1);
    EXPECT_EQ(loaded.error, "picture http://pic.test/p.png: no network service");
}

} // namespace
} // namespace sp
