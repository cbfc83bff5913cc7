/*
 * Starts the app on a test runtime and checks the state the Host has afterwards: the screen
 * profile, the layers, the reported sizes and the device identifier. The runtime's fakes are set
 * before install_app where a test depends on what happens during the start. Afterwards the tests
 * read the Host's public fields and what the fakes recorded, such as stored files, played sounds
 * and vibrations.
 */
#include "host/app_shell.h"
#include "host/host.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

using sp::ScaleMode;

TEST(ScreenProfile, ChosenByTheFirstMatchingRule)
{
    struct Case {
        std::uint32_t sw, sh;
        char const* prefix;
        ScaleMode mode;
    };
    // The width must match exactly, while the height may vary within limits. At width 720, heights
    // 1200 and 1280 get the large layout, but 1184 and 1281 fall back to -480-800. At width 1080,
    // 1500 is accepted and 1440 is not. In the fallback, 480x800 itself is the one size here that
    // needs no scaling.
    constexpr Case cases[] = {
        { 720, 1280, "-720-1280", ScaleMode::NoScale },
        { 720, 1200, "-720-1280", ScaleMode::NoScale },
        { 720, 1184, "-480-800", ScaleMode::ShowAll },
        { 720, 1281, "-480-800", ScaleMode::ShowAll },
        { 480, 800, "-480-800", ScaleMode::NoScale },
        { 480, 854, "-480-800", ScaleMode::ShowAll },
        { 1080, 1920, "-1080-1920", ScaleMode::NoScale },
        { 1080, 1500, "-1080-1920", ScaleMode::NoScale },
        { 1080, 2400, "-1080-1920", ScaleMode::NoScale },
        { 1080, 1440, "-480-800", ScaleMode::ShowAll },
        { 1280, 720, "-480-800", ScaleMode::ShowAll },
        { 1440, 2560, "-480-800", ScaleMode::ShowAll },
        { 768, 1280, "-480-800", ScaleMode::ShowAll },
        { 540, 960, "-480-800", ScaleMode::ShowAll },
    };
    for (auto const& c : cases) {
        ScreenProfile p = choose_profile(c.sw, c.sh);
        EXPECT_EQ(p.prefix, c.prefix) << c.sw << "x" << c.sh;
        EXPECT_EQ(p.scale_mode, c.mode) << c.sw << "x" << c.sh;
    }
}

// Members are built in the order they are declared, so the runtime must stay above the host:
// install_app needs it ready. The host is held by reference, and the fixture does not own it.
struct HostFixture {
    explicit HostFixture(int w = 720, int h = 1280)
        : t({ .width = w, .height = h, .asset_dir = HOST_TEST_DATA })
        , host(install_app(t.rt(), t.server_url()))
    {
    }
    sp::test::TestRuntime t;
    Host& host;
};

TEST(Host, BuildsSixLayersInOrderAndIsTheFirstChildOfTheStage)
{
    HostFixture f;
    EXPECT_EQ(f.t.stage().child_at(0), &f.host);
    char const* names[]
        = { "cacheContainer", "bgContainer", "pageContainer", "navContainer", "masker", "tipContainer" };
    ASSERT_EQ(f.host.num_children(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.host.child_at(i)->name, names[i]);
    EXPECT_EQ(&f.host.bgContainer, f.host.child_by_name("bgContainer"));
    // The masker starts hidden and fully transparent, yet already has the size of the whole stage.
    EXPECT_FALSE(f.host.masker.visible);
    EXPECT_EQ(f.host.masker.alpha, 0);
    EXPECT_EQ(f.host.masker.width(), 720);
    EXPECT_EQ(f.host.masker.height(), 1280);
    EXPECT_EQ(f.host.urlPath, "http://content.test/officialadmin/activity/");
    EXPECT_EQ(describe_host(f.t.rt()),
        "host Prefix=-720-1280 sw=720 sh=1280 oldSw=720 oldSh=1280 stage=720x1280 imei=860000000000001 "
        "statusArr=1,1,0,0,0,1 isSetting=0 isDemo=0");
}

TEST(Host, ShowAllReportsTheLayoutSizeWhileOldSizeKeepsTheScreen)
{
    // 540x960 matches no exact profile, so the stage reports the 480x800 layout, while oldSw and
    // oldSh keep the real screen. On a 480x800 screen the two agree.
    HostFixture f(540, 960);
    EXPECT_EQ(f.host.Prefix, "-480-800");
    EXPECT_EQ(f.host.oldSw, 540u);
    EXPECT_EQ(f.host.oldSh, 960u);
    EXPECT_EQ(f.t.stage().stage_width(), 480);
    EXPECT_EQ(f.t.stage().stage_height(), 800);
    HostFixture plain(480, 800);
    EXPECT_EQ(plain.t.stage().stage_width(), int(plain.host.oldSw));
}

TEST(Host, DeviceIdentifierRepliesBecomeTheImeiText)
{
    // The app's own identifier from the test runtime's random source, made on
    // the first start without a usable identifier from the phone.
    constexpr char const* own = "9bf77ce84c697862adae1171408b0f99";
    struct Case {
        char const* name;
        sp::IdentifierReply reply;
        std::string imei;
        bool keeps_own; // the own identifier was written to private storage
    };
    // A phone's text is used as it is when it has 1 to 64 bytes, as the cases at 64 and 65 show.
    // An empty or longer one counts as no identifier, and the app's own takes its place.
    Case const cases[] = {
        { "a text", { sp::IdentifierReply::Kind::Text, "A1B2" }, "A1B2", false },
        { "64 bytes", { sp::IdentifierReply::Kind::Text, std::string(64, '8') }, std::string(64, '8'), false },
        { "no extension", { sp::IdentifierReply::Kind::Absent, "" }, own, true },
        { "not a text", { sp::IdentifierReply::Kind::NotText, "" }, own, true },
        { "an empty text", { sp::IdentifierReply::Kind::Text, "" }, own, true },
        { "65 bytes", { sp::IdentifierReply::Kind::Text, std::string(65, '8') }, own, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        sp::test::TestRuntime t({ .asset_dir = HOST_TEST_DATA });
        t.identifier.reply = c.reply;
        Host& host = install_app(t.rt(), t.server_url());
        EXPECT_EQ(host.imei, c.imei);
        EXPECT_EQ(t.identifier.calls, std::vector<int>({ 1 }));
        auto kept = t.files.get(sp::FileStorage::Root::Private, "star/device-id");
        EXPECT_EQ(kept.has_value(), c.keeps_own);
        if (c.keeps_own && kept) {
            // The stored file ends in a line break, which is not part of the imei text.
            EXPECT_EQ(*kept, std::string(own) + "\n");
        }
    }
}

TEST(Host, TheAppsOwnIdentifierIsMadeOnceAndKept)
{
    using Root = sp::FileStorage::Root;
    // Every case builds a new runtime, whose random source starts over, so a newly made identifier
    // has this same value each time.
    constexpr char const* fresh = "9bf77ce84c697862adae1171408b0f99";
    struct Case {
        char const* name;
        std::optional<std::string> stored; // the file before the start
        bool fail_writes;
        std::string imei;
        std::optional<std::string> after; // the file after the start
    };
    // A kept identifier must be 32 lower-case hex digits. The damaged file has 16, and the
    // upper-case one has the right length but the wrong letters, so both are overwritten. When the
    // write fails, the identifier still serves this run but no file is left, as the empty last
    // field says.
    Case const cases[] = {
        { "kept from an earlier start", "0123456789abcdef0123456789abcdef\n", false, "0123456789abcdef0123456789abcdef",
            "0123456789abcdef0123456789abcdef\n" },
        { "a damaged file is made again", "0123456789abcdef\n", false, fresh, std::string(fresh) + "\n" },
        { "upper-case digits are not ours", "0123456789ABCDEF0123456789ABCDEF", false, fresh,
            std::string(fresh) + "\n" },
        { "a failed write still gives an identifier", std::nullopt, true, fresh, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        sp::test::TestRuntime t({ .asset_dir = HOST_TEST_DATA });
        t.identifier.reply = { sp::IdentifierReply::Kind::Absent, "" };
        if (c.stored)
            t.files.put(Root::Private, "star/device-id", *c.stored);
        // The stored file and the write failure are both in place before install_app, which
        // settles the identifier during the start.
        t.files.fail_writes = c.fail_writes;
        Host& host = install_app(t.rt(), t.server_url());
        EXPECT_EQ(host.imei, c.imei);
        EXPECT_EQ(t.files.get(Root::Private, "star/device-id"), c.after);
    }
}

TEST(Host, SoundsOverlapAndVibrationNeedsAPositiveTime)
{
    HostFixture f;
    f.host.createSound("rock.mp3");
    f.host.createSound("winning.mp3");
    EXPECT_EQ(f.t.sound.played, std::vector<std::string>({ "rock.mp3", "winning.mp3" }));
    // Both sounds are played, but snd remembers just the latest name.
    EXPECT_EQ(f.host.snd, "winning.mp3");
    f.host.createVibration(500);
    f.host.createVibration(0);
    // The call with 0 does not reach the device, so the list holds the 500 alone.
    EXPECT_EQ(f.t.device.vibrations, std::vector<int>({ 500 }));
}

} // namespace
} // namespace starpick
