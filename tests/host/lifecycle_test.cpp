// The foreground and background reports, and what the Host's lifecycle
// handlers do to the sky and the basket.

#include "host/contracts.h"
#include "platform/runtime.h"
#include "tests/host/startup_app.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace starpick {
namespace {

using test::StartupApp;

// Counts the requests whose address contains the given part, over all requests the fake has
// recorded. Results therefore add up through a test: a logout sent earlier is still counted after
// the app is activated again.
int count_containing(sp::test::FakeHttp const& http, std::string const& part)
{
    auto urls = http.urls();
    return static_cast<int>(
        std::count_if(urls.begin(), urls.end(), [&](auto& u) { return u.find(part) != std::string::npos; }));
}

TEST(Lifecycle, BackgroundAndForegroundSendOneReportEachWithTheIdentifierEncoded)
{
    struct Case {
        char const* name;
        sp::IdentifierReply reply;
        char const* query; // what the report carries for the user
    };
    // The last case holds characters that have a meaning in an address. Encoded, '&' becomes %26,
    // '=' %3D, '#' %23 and the space %20, so the whole identifier stays one parameter. Left as it
    // is, its '&' would begin a new parameter and its '#' would cut off the rest.
    Case const cases[] = {
        { "plain", { sp::IdentifierReply::Kind::Text, "860000000000001" }, "&userIdentifying=860000000000001&r=" },
        // Without an identifier from the phone, the app's own.
        { "absent", { sp::IdentifierReply::Kind::Absent, "" }, "&userIdentifying=9bf77ce84c697862adae1171408b0f99&r=" },
        { "not text", { sp::IdentifierReply::Kind::NotText, "" },
            "&userIdentifying=9bf77ce84c697862adae1171408b0f99&r=" },
        { "hostile", { sp::IdentifierReply::Kind::Text, "a&flag=1#x y" }, "&userIdentifying=a%26flag%3D1%23x%20y&r=" },
    };
    for (auto const& c : cases) {
        StartupApp app([&](sp::test::TestRuntime& t) { t.identifier.reply = c.reply; });
        app.t.frames(3);
        app.t.lifecycle.deactivate();
        EXPECT_EQ(count_containing(app.t.http, "contentOperation!appLogout?"), 1) << c.name;
        EXPECT_EQ(count_containing(app.t.http, "contentOperation!appLogin?"), 0) << c.name;
        app.t.lifecycle.activate();
        // The logout count is checked again after activation, to show that coming back does not
        // send a second one.
        EXPECT_EQ(count_containing(app.t.http, "contentOperation!appLogout?"), 1) << c.name;
        EXPECT_EQ(count_containing(app.t.http, "contentOperation!appLogin?"), 1) << c.name;

        for (char const* op : { "appLogout", "appLogin" }) {
            auto urls = app.t.http.urls();
            auto it = std::find_if(urls.begin(), urls.end(), [&](auto& u) { return u.find(op) != std::string::npos; });
            ASSERT_NE(it, urls.end());
            std::string const& url = *it;
            std::string prefix = std::string("http://content.test/officialadmin/contentInterface/contentOperation!")
                + op + "?appType=1" + c.query;
            // rfind with position 0 can match only at the very start, so a result of 0 means the
            // address begins with the prefix. The value after "r=" is left out of the comparison.
            EXPECT_EQ(url.rfind(prefix, 0), 0u) << c.name << ": " << url;
            // Exactly the three parameters, and no fragment.
            EXPECT_EQ(std::count(url.begin(), url.end(), '&'), 2) << c.name << ": " << url;
            EXPECT_EQ(url.find('#'), std::string::npos) << c.name << ": " << url;
        }
    }
}

// Gives `module` the named child by which the lifecycle handlers recognise it.
void mark(sp::Container& module, char const* name)
{
    auto marker = std::make_shared<sp::Container>();
    marker->name = name;
    module.add_child(marker);
}

// A background scene and a main screen, as the lifecycle handlers find them.
class FakeSky final : public sp::Module, public SkyScene {
public:
    explicit FakeSky(sp::Runtime& rt)
        : sp::Module(rt)
    {
        // The name of this child, not the class, is what marks the module as the sky, so it has to
        // be there before a lifecycle event arrives.
        mark(*this, "myClip");
    }
    // Counts the frames delivered, which shows from outside whether the module is still
    // registered.
    void onFrame() override { ++frames; }
    int frames { 0 };
};

class FakeMain final : public sp::Module, public BasketScreen {
public:
    explicit FakeMain(sp::Runtime& rt)
        : sp::Module(rt)
    {
        mark(*this, "starsBtn");
    }
    // Records the request instead of loading anything, so the test can check both the address and
    // the mode.
    void getInfosXML(std::string const& url, unsigned mode) override { refreshes.push_back({ url, mode }); }
    void stopModeAction() override { }
    std::vector<std::pair<std::string, unsigned>> refreshes;
};

TEST(Lifecycle, BackgroundStopsTheSkyAndForegroundRestartsItAndRefreshesTheBasket)
{
    StartupApp app;
    app.t.frames(5);
    auto sky = std::make_shared<FakeSky>(app.t.rt());
    auto main = std::make_shared<FakeMain>(app.t.rt());
    // The modules from the start are cleared away first, so that the fakes are the sole children
    // of the two layers the handlers look in.
    app.host->bgContainer.remove_children();
    app.host->pageContainer.remove_children();
    app.host->bgContainer.add_child(sky);
    app.host->pageContainer.add_child(main);
    // Adding the sky to the stage is not relied on for frames; it is registered here, as the
    // running state that deactivation has to undo.
    registerOnFrame(app.t.stage(), *sky);

    app.t.frames(2);
    EXPECT_EQ(sky->frames, 2);
    app.t.lifecycle.deactivate();
    EXPECT_FALSE(isOnFrameRegistered(app.t.stage(), *sky));
    app.t.frames(2);
    // Two more frames have passed, yet the count stays at 2. Going to the background asks for no
    // basket refresh either.
    EXPECT_EQ(sky->frames, 2);
    EXPECT_TRUE(main->refreshes.empty());

    app.t.lifecycle.activate();
    EXPECT_TRUE(isOnFrameRegistered(app.t.stage(), *sky));
    app.t.frames(1);
    // The handler registered the sky again by itself, so a single frame takes the count from 2 to
    // 3. A double registration could show here as a higher count.
    EXPECT_EQ(sky->frames, 3);
    // One activation leads to exactly one refresh.
    ASSERT_EQ(main->refreshes.size(), 1u);
    // Again a check of the beginning only, because the value after "r=" is not fixed by the test.
    EXPECT_EQ(main->refreshes[0].first.rfind("http://content.test/officialadmin/contentInterface/contentOperation!"
                                             "getAdvInfoByFlag?flag=all&userIdentifying=860000000000001&r=",
                  0),
        0u)
        << main->refreshes[0].first;
    EXPECT_EQ(main->refreshes[0].second, 0u);
}

} // namespace
} // namespace starpick
