/*
 * Checks how six setting values travel between star/setting.xml and Host::statusArr. judge() fills
 * the array from the file, or from the start values when the file is absent or cannot be used, and
 * then writes the file; writeData() writes the array back after a change. The fixture gives each
 * test its own runtime with fake files, so a test puts a file, calls judge() and compares the
 * array and the file text. The last test needs no Host: it compares SettingValue with the
 * protocol's read_number() on the same texts.
 */
#include "host/app_shell.h"
#include "host/host.h"
#include "protocol/records.h"
#include "tests/host/settings_files.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

#include <optional>

namespace starpick {
namespace {

using Root = sp::FileStorage::Root;

std::string const first_run_file = test::settings_file();

// Joins the values with commas, so one string comparison covers the whole array. A missing element
// shows as an empty place: without deactivates the result is "1,1,0,0,,1".
std::string texts(Host const& host)
{
    std::string out;
    for (auto const& v : host.statusArr)
        out += (out.empty() ? "" : ",") + v.text();
    return out;
}

// t must stay declared before host: members are initialised in declaration order, and host is
// built from t's runtime and server address.
struct Settings : ::testing::Test {
    sp::test::TestRuntime t { { .asset_dir = HOST_TEST_DATA } };
    Host* host = &install_app(t.rt(), t.server_url());
};

TEST_F(Settings, FirstRunWritesTheStartValuesExactly)
{
    host->judge();
    EXPECT_EQ(t.files.get(Root::Private, "star/setting.xml"), first_run_file);
    std::string const written = *t.files.get(Root::Private, "star/setting.xml");
    EXPECT_EQ(written.substr(0, written.find('\n')), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    EXPECT_EQ(texts(*host), "1,1,0,0,0,1");
    // The value 1 came from the start values, not from a file, and was_read() tells the two apart
    // although the text is the same.
    EXPECT_FALSE(host->statusArr[0].was_read());
}

TEST_F(Settings, LaterRunsReadTheFileAsTextAndWriteItBackAsRead)
{
    struct Case {
        char const* name;
        std::string file;
        char const* values;
        bool vibrate_switch_on;
        bool vibrates;
    };
    std::string const base = first_run_file;
    // Swaps the first occurrence of a text in a copy of the first run's file. The text must be
    // there: with no match, replace() would get npos and throw std::out_of_range.
    auto with = [&](std::string from, std::string to) {
        std::string s = base;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // In the root name case the offset of the opening tag is taken from base. It still fits
    // because the closing tag, replaced first, lies behind it.
    Case const cases[] = {
        { "after the intro", with("<intro>1</intro>", "<intro>0</intro>"), "1,1,0,0,0,0", false, false },
        { "vibrate 2", with("<vibrate>0</vibrate>", "<vibrate>2</vibrate>"), "1,1,2,0,0,1", true, false },
        { "vibrate 1", with("<vibrate>0</vibrate>", "<vibrate>1</vibrate>"), "1,1,1,0,0,1", true, true },
        { "no deactivates", with("    <deactivates>0</deactivates>\n", ""), "1,1,0,0,,1", false, false },
        { "a word", with("<vibrate>0</vibrate>", "<vibrate>on</vibrate>"), "1,1,on,0,0,1", false, false },
        { "other root name", with("</detail>", "</x>").replace(base.find("<detail>"), 8, "<x>"), "1,1,0,0,0,1", false,
            false },
    };
    for (auto const& c : cases) {
        t.files.put(Root::Private, "star/setting.xml", c.file);
        // Counted after put(), so the comparison below sees only what judge() writes.
        int writes = t.files.writes;
        host->judge();
        EXPECT_EQ(texts(*host), c.values) << c.name;
        EXPECT_EQ(t.files.writes, writes) << c.name << ": reading writes nothing";
        // The switch and the vibration ask different questions of one value: 2 is nonzero, so the
        // switch is on, but it is not 1, so nothing vibrates. The word "on" counts as 0 for both.
        EXPECT_EQ(host->statusArr[2].is_nonzero(), c.vibrate_switch_on) << c.name;
        EXPECT_EQ(host->statusArr[2].equals_one(), c.vibrates) << c.name;
        EXPECT_TRUE(host->statusArr[4].number() == 0) << c.name;
    }
    // Values read as text go back to the file exactly as they came, XML's
    // special characters written as references again.
    t.files.put(Root::Private, "star/setting.xml", with("<vibrate>0</vibrate>", "<vibrate>2&amp;&lt;&gt;</vibrate>"));
    host->judge();
    EXPECT_EQ(host->statusArr[2].text(), "2&<>");
    host->statusArr[1] = 0; // the settings page's second switch
    host->writeData();
    // The offset from base holds here too, because sound stands before the lengthened vibrate
    // element.
    EXPECT_EQ(t.files.get(Root::Private, "star/setting.xml"),
        with("<vibrate>0</vibrate>", "<vibrate>2&amp;&lt;&gt;</vibrate>")
            .replace(base.find("<sound>1"), 8, "<sound>0"));
}

TEST_F(Settings, AFileThatCannotBeUsedGivesTheStartValuesAndIsWrittenAfresh)
{
    struct Case {
        char const* name;
        std::string file;
        bool unreadable;
    };
    Case const cases[] = {
        { "not XML", "<detail><setting><rock>0</rock>", false },
        { "no setting element", "<?xml version=\"1.0\"?><detail><other/></detail>", false },
        { "empty", "", false },
        { "unreadable", "", true },
    };
    for (auto const& c : cases) {
        t.files.put(Root::Private, "star/setting.xml", c.file);
        t.files.fail_reads = c.unreadable;
        // Moves one value off its start value, so the expected leading 1 shows that judge() set
        // the array again and did not just leave it.
        host->statusArr[0] = 0;
        host->judge();
        t.files.fail_reads = false;
        EXPECT_EQ(texts(*host), "1,1,0,0,0,1") << c.name;
        EXPECT_EQ(t.files.get(Root::Private, "star/setting.xml"), first_run_file) << c.name;
    }
}

TEST_F(Settings, AFailedWriteKeepsTheValuesInMemory)
{
    t.files.fail_writes = true;
    host->judge();
    EXPECT_EQ(texts(*host), "1,1,0,0,0,1");
    host->statusArr[5] = 0;
    // The write fails, yet the new intro value 0 stays in the array and no file appears.
    host->writeData();
    EXPECT_EQ(texts(*host), "1,1,0,0,0,0");
    EXPECT_FALSE(t.files.get(Root::Private, "star/setting.xml").has_value());
}

TEST(SettingValue, NumbersReadAsTheProtocolReadsTheSameText)
{
    // One reading of numbers for the settings file and the server's fields: a
    // setting whose text is no number counts as 0, a field's reads as nothing,
    // except the empty field, which is 0.
    struct Case {
        char const* text;
        double setting;
        std::optional<double> field;
    };
    // Blanks around the number, a plus sign and an exponent are accepted; trailing letters,
    // hexadecimal, inf and nan are not.
    Case const cases[] = { { "1", 1, 1.0 }, { "0", 0, 0.0 }, { "2", 2, 2.0 }, { " 1 ", 1, 1.0 }, { "1.0", 1, 1.0 },
        { "+1", 1, 1.0 }, { "1e0", 1, 1.0 }, { "-1", -1, -1.0 }, { "", 0, 0.0 }, { "on", 0, std::nullopt },
        { "1x", 0, std::nullopt }, { "0x1", 0, std::nullopt }, { "inf", 0, std::nullopt }, { "nan", 0, std::nullopt } };
    for (auto const& c : cases) {
        EXPECT_EQ(SettingValue::from_text(c.text).number(), c.setting) << '"' << c.text << '"';
        EXPECT_EQ(read_number(c.text), c.field) << '"' << c.text << '"';
    }
    EXPECT_TRUE(SettingValue(1).equals_one());
    EXPECT_EQ(SettingValue(1).text(), "1");
}

} // namespace
} // namespace starpick
