// The start-up chain around the update screen: settings file, splash, first
// and later runs, and the foreground and background reports.

#include "host/contracts.h"
#include "host/startup.h"
#include "platform/runtime.h"
#include "tests/update/update_app.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace starpick {
namespace {

using sp::FileStorage;
using test::manifest;
using test::manifest_part;
using test::UpdateApp;

// Builds the complete settings file as one string, with only the intro flag left open. The tests
// compare it with the stored file byte for byte, so indentation, element order and the absence of
// a newline after the closing detail tag all count. "1" is the state before the intro has opened,
// "0" the state after it.
std::string settings_text(char const* intro)
{
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<detail>\n"
                       "  <setting>\n"
                       "    <rock>1</rock>\n"
                       "    <sound>1</sound>\n"
                       "    <vibrate>0</vibrate>\n"
                       "    <sensitive>0</sensitive>\n"
                       "    <deactivates>0</deactivates>\n"
                       "    <intro>")
        + intro + "</intro>\n  </setting>\n</detail>";
}

TEST(StartupChain, FirstRunWritesTheSettingsAndOpensTheIntroTwoSecondsAfterTheCheck)
{
    UpdateApp app;
    auto id = app.wait_for_request(manifest_part);
    ASSERT_TRUE(id);
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means
    // "starts with". The digits after "r=0." are left open.
    EXPECT_EQ(app.t.http.find(*id)->url.rfind("http://content.test/download/app/versions.xml?r=0.", 0), 0u)
        << app.t.http.find(*id)->url;
    EXPECT_EQ(app.t.files.get(FileStorage::Root::Private, "star/setting.xml"), settings_text("1"));
    ASSERT_TRUE(app.screen());
    ASSERT_TRUE(app.host->bgContainer.child_at(0)) << "the splash is placed";

    app.t.http.reply(*id, manifest("1.2.3"));
    app.t.frames(1);
    // Taken after the frame in which the update screen leaves, so it is the zero point from which
    // the two seconds are measured.
    double checked_at = app.t.rt().now_ms();
    EXPECT_FALSE(app.screen()) << "the update screen left the page layer";
    EXPECT_EQ(app.host->pageContainer.num_children(), 0);

    // Captures the app by reference and recounts on each call, so the same lambda sees 0 before
    // the deadline and 1 after it.
    auto intro_loads = [&] {
        return std::count_if(app.loads.begin(), app.loads.end(), [](auto& l) { return l.path == "intro-720-1280"; });
    };
    // A frame lasts about 33.3 ms, so 59 frames end near 1967 ms, just short of the wait, and the
    // 60th reaches 2000 ms.
    app.t.frames(59); // 2000 ms is 60 frames
    EXPECT_EQ(intro_loads(), 0);
    app.t.frames(1);
    // Has to be an ASSERT: the iterator found next is dereferenced without a check against end().
    ASSERT_EQ(intro_loads(), 1);
    auto intro = std::find_if(app.loads.begin(), app.loads.end(), [](auto& l) { return l.path == "intro-720-1280"; });
    EXPECT_DOUBLE_EQ(intro->at_ms - checked_at, 2000);
    EXPECT_EQ(intro->target, "pageContainer");
    EXPECT_EQ(intro->mode, 0u);
    // The flag has flipped by the time the intro is loaded, so the next start takes the path
    // tested in the later-run test.
    EXPECT_EQ(app.t.files.get(FileStorage::Root::Private, "star/setting.xml"), settings_text("0"));
    EXPECT_EQ(app.host->statusArr[5].text(), "0");

    // The splash leaves at once; the snapshot of it in the cache layer fades out.
    EXPECT_EQ(app.host->bgContainer.num_children(), 0);
    ASSERT_EQ(app.host->cacheContainer.num_children(), 1);
    // At 250 ms the fade must be partly done, with alpha strictly between 0 and 1. By 550 ms in
    // total the snapshot must be gone from the layer, not merely transparent.
    app.t.advance_ms(250);
    EXPECT_GT(app.host->cacheContainer.alpha, 0);
    EXPECT_LT(app.host->cacheContainer.alpha, 1);
    app.t.advance_ms(300);
    EXPECT_EQ(app.host->cacheContainer.num_children(), 0);
}

TEST(StartupChain, LaterRunLoadsNavMainAndBackgroundInThatOrder)
{
    // Seeds the settings file through the setup callback, so that start-up finds an intro flag of
    // "0". This put must not count as a write, because the test later expects the write counter to
    // be 0.
    UpdateApp app({}, [](sp::test::TestRuntime& t) {
        t.files.put(FileStorage::Root::Private, "star/setting.xml", settings_text("0"));
    });
    app.t.http.respond(manifest_part, manifest("1.2.3"));
    app.t.advance_ms(3000);
    std::vector<test::Load> after_check;
    for (auto const& l : app.loads) {
        // Loads into the Host's layers; the modules' own loads (the loading
        // animation, the pictures of a background scene) go elsewhere.
        bool layer = l.target == "navContainer" || l.target == "pageContainer" || l.target == "bgContainer";
        // Only "updata" is dropped by name. Any other additional load into one of the three layers
        // makes the size check below fail.
        if (layer && l.path != "updata")
            after_check.push_back(l);
    }
    ASSERT_EQ(after_check.size(), 3u);
    EXPECT_EQ(after_check[0].path, "nav-720-1280");
    EXPECT_EQ(after_check[0].target, "navContainer");
    EXPECT_EQ(after_check[1].path, "main-720-1280");
    EXPECT_EQ(after_check[1].target, "pageContainer");
    EXPECT_EQ(after_check[2].path, "bg");
    EXPECT_EQ(after_check[2].target, "bgContainer");
    EXPECT_EQ(app.t.files.writes, 0) << "a later run leaves the settings file alone";
    EXPECT_EQ(app.t.files.get(FileStorage::Root::Private, "star/setting.xml"), settings_text("0"));
}

TEST(StartupChain, ACheckFinishingBeforeTheSplashArrivedStillOpensTheFirstScreen)
{
    UpdateApp app;
    auto id = app.wait_for_request(manifest_part);
    ASSERT_TRUE(id);
    // Hold the splash back: the background layer is empty when the check ends.
    app.host->bgContainer.remove_children();
    app.t.http.reply(*id, manifest("1.1.0"));
    app.t.frames(1);
    EXPECT_FALSE(app.screen());
    // Longer than the 2000 ms splash wait, so finding no intro load shows that the wait does not
    // run while the background layer is empty.
    app.t.advance_ms(3000);
    auto paths = app.load_paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "intro-720-1280"), 0);

    // The splash arrives; its 2000 ms wait starts at once.
    app.host->loadModule(app.host->bgContainer, "index");
    app.t.frames(1);
    // dynamic_cast turns both a null child and a child of another type into null, so either ends
    // the test here.
    ASSERT_TRUE(dynamic_cast<SplashScreen*>(app.host->bgContainer.child_at(0)));
    double placed_at = app.t.rt().now_ms();
    // The extra 100 ms is only slack. The exact delay is checked through the time recorded with
    // the load.
    app.t.advance_ms(2100);
    auto intro = std::find_if(app.loads.begin(), app.loads.end(), [](auto& l) { return l.path == "intro-720-1280"; });
    ASSERT_NE(intro, app.loads.end());
    EXPECT_DOUBLE_EQ(intro->at_ms - placed_at, 2000);
}

// Counts the requests whose URL contains the given text at any position, and gives 0 if there are
// none.
int count_containing(sp::test::FakeHttp const& http, std::string const& part)
{
    auto urls = http.urls();
    return static_cast<int>(
        std::count_if(urls.begin(), urls.end(), [&](auto& u) { return u.find(part) != std::string::npos; }));
}

TEST(StartupChain, BackgroundAndForegroundSendOneReportEachWithTheIdentifierEncoded)
{
    struct Case {
        char const* name;
        sp::IdentifierReply reply;
        char const* query; // what the report carries for the user
    };
    // Each query starts at the ampersand before the user value and ends with "&r=", which pins
    // down both ends of that value. An absent identifier leaves it empty, while one that is not
    // text becomes the word null. In the last case & becomes %26, = becomes %3D, # becomes %23 and
    // the space becomes %20.
    Case const cases[] = {
        { "plain", { sp::IdentifierReply::Kind::Text, "860000000000001" }, "&userIdentifying=860000000000001&r=" },
        { "absent", { sp::IdentifierReply::Kind::Absent, "" }, "&userIdentifying=&r=" },
        { "not text", { sp::IdentifierReply::Kind::NotText, "" }, "&userIdentifying=null&r=" },
        { "hostile", { sp::IdentifierReply::Kind::Text, "a&flag=1#x y" }, "&userIdentifying=a%26flag%3D1%23x%20y&r=" },
    };
    for (auto const& c : cases) {
        // A fresh app for each case, so the request counts start from zero again.
        UpdateApp app({}, [&](sp::test::TestRuntime& t) { t.identifier.reply = c.reply; });
        app.t.frames(3);
        app.t.lifecycle.deactivate();
        EXPECT_EQ(count_containing(app.t.http, "contentOperation!appLogout?"), 1) << c.name;
        EXPECT_EQ(count_containing(app.t.http, "contentOperation!appLogin?"), 0) << c.name;
        app.t.lifecycle.activate();
        // Still 1: returning to the foreground adds a login report without repeating the logout.
        EXPECT_EQ(count_containing(app.t.http, "contentOperation!appLogout?"), 1) << c.name;
        EXPECT_EQ(count_containing(app.t.http, "contentOperation!appLogin?"), 1) << c.name;

        for (char const* op : { "appLogout", "appLogin" }) {
            auto urls = app.t.http.urls();
            auto it = std::find_if(urls.begin(), urls.end(), [&](auto& u) { return u.find(op) != std::string::npos; });
            ASSERT_NE(it, urls.end());
            std::string const& url = *it;
            std::string prefix = std::string("http://content.test/officialadmin/contentInterface/contentOperation!")
                + op + "?appType=1" + c.query;
            // The prefix stops at "r=", so the value of r stays open. The two checks after it
            // cover the whole URL: a raw & from the identifier would raise the count to 3, and a
            // raw # would turn the rest into a fragment.
            EXPECT_EQ(url.rfind(prefix, 0), 0u) << c.name << ": " << url;
            // Exactly the three parameters, and no fragment.
            EXPECT_EQ(std::count(url.begin(), url.end(), '&'), 2) << c.name << ": " << url;
            EXPECT_EQ(url.find('#'), std::string::npos) << c.name << ": " << url;
        }
    }
}

// A background scene and a main screen, as the lifecycle handlers find them.
class FakeSky final : public sp::Module, public SkyScene {
public:
    explicit FakeSky(sp::Runtime& rt)
        : sp::Module(rt)
    {
        auto marker = std::make_shared<sp::Container>();
        marker->name = "myClip";
        add_child(marker);
    }
    // Counts the frames delivered, which lets the test see from outside whether the scene is still
    // being driven.
    void onFrame() override { ++frames; }
    int frames { 0 };
};

// Stands in for the main screen and records each refresh with its URL and mode instead of loading
// anything, so the test can check both the number and the content of the calls.
class FakeMain final : public sp::Module, public BasketScreen {
public:
    explicit FakeMain(sp::Runtime& rt)
        : sp::Module(rt)
    {
        auto marker = std::make_shared<sp::Container>();
        marker->name = "starsBtn";
        add_child(marker);
    }
    void getInfosXML(std::string const& url, unsigned mode) override { refreshes.push_back({ url, mode }); }
    void stopModeAction() override { }
    std::vector<std::pair<std::string, unsigned>> refreshes;
};

TEST(StartupChain, BackgroundStopsTheSkyAndForegroundRestartsItAndRefreshesTheBasket)
{
    UpdateApp app;
    app.t.http.respond(manifest_part, manifest("1.2.3"));
    // The test runs ten frames in all, about 333 ms, which stays well below the 2000 ms wait after
    // which the start-up chain loads its next screens.
    app.t.frames(5);
    auto sky = std::make_shared<FakeSky>(app.t.rt());
    auto main = std::make_shared<FakeMain>(app.t.rt());
    // Both layers are emptied first, so that each fake is the only child of its layer when the
    // lifecycle handlers run.
    app.host->bgContainer.remove_children();
    app.host->pageContainer.remove_children();
    app.host->bgContainer.add_child(sky);
    app.host->pageContainer.add_child(main);
    registerOnFrame(app.t.stage(), *sky);

    app.t.frames(2);
    EXPECT_EQ(sky->frames, 2);
    app.t.lifecycle.deactivate();
    EXPECT_FALSE(isOnFrameRegistered(app.t.stage(), *sky));
    app.t.frames(2);
    // Two more frames have passed and the count is still 2, so the scene really stands still in
    // the background.
    EXPECT_EQ(sky->frames, 2);
    EXPECT_TRUE(main->refreshes.empty());

    app.t.lifecycle.activate();
    EXPECT_TRUE(isOnFrameRegistered(app.t.stage(), *sky));
    app.t.frames(1);
    // 2 + 1 = 3: the frames missed in the background are not made up afterwards.
    EXPECT_EQ(sky->frames, 3);
    ASSERT_EQ(main->refreshes.size(), 1u);
    // The identifier was not set in this test, so this is the value the test runtime supplies by
    // default. As before, only the part up to "r=" is compared.
    EXPECT_EQ(main->refreshes[0].first.rfind("http://content.test/officialadmin/contentInterface/contentOperation!"
                                             "getAdvInfoByFlag?flag=all&userIdentifying=860000000000001&r=",
                  0),
        0u)
        << main->refreshes[0].first;
    EXPECT_EQ(main->refreshes[0].second, 0u);
}

} // namespace
} // namespace starpick
