/*
 * Checks how command-line arguments and a set of defaults become an AppOptions value or an error
 * message. The tests go through parse(), which supplies fixed defaults, so results do not depend
 * on the machine's own environment. They cover the untouched defaults, both ways of writing a
 * value, and the rejected forms with the wording a user would see.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

// The first field, the XDG data folder, is empty here, so the data folder is derived from the home
// folder in the second.
OptionDefaults const defaults { "", "/home/u", "http://127.0.0.1:18080", "/pkg" };

sp::Result<AppOptions> parse(std::vector<std::string> args, OptionDefaults const& d = defaults)
{
    return parse_options(args, d);
}

TEST(Options, DefaultsComeFromTheEnvironmentAndTheBuild)
{
    auto o = parse({});
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o->device_width, 720);
    EXPECT_EQ(o->device_height, 1280);
    EXPECT_EQ(o->data_dir, "/home/u/.local/share/starpick");
    EXPECT_EQ(o->server_url, "http://127.0.0.1:18080");
    EXPECT_EQ(o->asset_dir, "/pkg");
    EXPECT_EQ(o->window, WindowMode::Windowed);
    EXPECT_EQ(o->clock, ClockMode::Wall);
    EXPECT_EQ(o->keyboard, KeyboardMode::Emulated);
    // These four have no default value; they stay unset so that the program can tell "not given"
    // from any real value.
    EXPECT_FALSE(o->script || o->seed || o->imei || o->frames);

    OptionDefaults xdg = defaults;
    xdg.xdg_data_home = "/xdg";
    // The XDG folder replaces the whole /home/u/.local/share part, and only the program's name is
    // added to it.
    EXPECT_EQ(parse({}, xdg)->data_dir, "/xdg/starpick");
}

TEST(Options, EveryOptionIsRead)
{
    auto o = parse({ "--device", "480x800", "--data", "/d", "--headless", "--script", "-", "--seed", "42",
        "--virtual-clock", "--server", "http://s:1/", "--imei", "86", "--no-imei-extension", "--no-accelerometer",
        "--no-keyboard", "--assets", "/a", "--frames", "300", "--ca-file", "/ca.pem" });
    ASSERT_TRUE(o.ok()) << o.error().message;
    EXPECT_EQ(o->device_width, 480);
    EXPECT_EQ(o->device_height, 800);
    EXPECT_EQ(o->data_dir, "/d");
    EXPECT_EQ(o->window, WindowMode::Headless);
    // The dash is passed on as it stands; parsing does not turn it into a file name or read
    // standard input.
    EXPECT_EQ(o->script, "-");
    EXPECT_EQ(o->seed, 42u);
    EXPECT_EQ(o->clock, ClockMode::Virtual);
    // The closing slash is dropped, so a path that starts with a slash can be appended without
    // doubling it.
    EXPECT_EQ(o->server_url, "http://s:1");
    EXPECT_EQ(o->imei, "86");
    EXPECT_EQ(o->imei_extension, sp::ExtensionPresence::Absent);
    EXPECT_EQ(o->accelerometer, sp::SensorPresence::Absent);
    EXPECT_EQ(o->keyboard, KeyboardMode::None);
    EXPECT_EQ(o->asset_dir, "/a");
    EXPECT_EQ(o->frames, 300);
    EXPECT_EQ(o->ca_file, "/ca.pem");
    EXPECT_FALSE(o->version);
    EXPECT_TRUE(parse({ "--version" })->version);
}

TEST(Options, AValueMayFollowAnEqualsSign)
{
    // The script option has to be here for the virtual clock to be accepted.
    auto o = parse({ "--device=480x800", "--seed=7", "--server=http://s:1/", "--script=-", "--virtual-clock" });
    ASSERT_TRUE(o.ok()) << o.error().message;
    EXPECT_EQ(o->device_width, 480);
    EXPECT_EQ(o->device_height, 800);
    EXPECT_EQ(o->seed, 7u);
    EXPECT_EQ(o->server_url, "http://s:1");
    EXPECT_EQ(o->script, "-");
    // A later value replaces an earlier one, as a wrapper script that sets defaults needs.
    EXPECT_EQ(parse({ "--data", "/first", "--data=/second" })->data_dir, "/second");
}

TEST(Options, BadArgumentsNameTheOption)
{
    struct Case {
        std::vector<std::string> args;
        char const* message_part;
    };
    // Sizes must be exactly two positive numbers, so a lone 720, a zero width and a third part all
    // fail. A value that is absent and one that is present but empty get different messages. Each
    // fragment is only searched for, so the rest of the wording may change.
    Case const cases[] = {
        { { "--device", "720" }, "--device" },
        { { "--device", "0x800" }, "--device" },
        { { "--device", "720x1280x3" }, "--device" },
        { { "--device" }, "--device needs a value" },
        { { "--seed", "-1" }, "--seed" },
        { { "--frames", "ten" }, "--frames" },
        { { "--data", "" }, "--data" },
        { { "--fast" }, "unknown option --fast" },
        { { "--data=" }, "--data needs a value that is not empty" },
        { { "--seed=" }, "--seed wants a non-negative integer" },
        { { "--headless=yes" }, "--headless takes no value" },
        { { "480x800" }, "unknown argument 480x800" },
        { { "--virtual-clock" }, "--virtual-clock needs --script or --frames" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.front());
        auto o = parse(c.args);
        // The error can be read only when parsing failed, so a wrongly accepted case must stop the
        // test here.
        ASSERT_FALSE(o.ok());
        EXPECT_NE(o.error().message.find(c.message_part), std::string::npos) << o.error().message;
    }
}

} // namespace
} // namespace starpick
