// The console's parts on their own: CSV cells, the chart's scale, the form
// readers, the picture check and the password hashes.
#include "server/admin/chart.h"
#include "server/admin/claims_csv.h"
#include "server/admin/forms.h"
#include "server/admin/passwords.h"
#include "server/admin/time_zone.h"

#include <gtest/gtest.h>

#include <regex>

namespace starpick::server::admin {
namespace {

// A cell is wrapped in quotes with inner quotes doubled. When its first character is =, +, -, @, a
// tab or a carriage return, an apostrophe goes in front so that a spreadsheet takes it as text.
// Only the first character decides: -1+1 becomes "'-1+1", while a=1 keeps its form.
TEST(ConsoleCsv, CellsAreQuotedAndFormulaStartsDefused)
{
    struct Case {
        char const* name;
        std::string_view text;
        std::string_view cell;
    };
    Case const cases[] = {
        { "plain Chinese", "北京市朝阳区", "\"北京市朝阳区\"" },
        { "empty", "", "\"\"" },
        { "quotes doubled", "a \"b\" c", "\"a \"\"b\"\" c\"" },
        { "comma and line break stay inside", "1,\n2", "\"1,\n2\"" },
        { "equals", "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"" },
        { "plus", "+8613800000000", "\"'+8613800000000\"" },
        { "minus", "-1+1", "\"'-1+1\"" },
        { "at", "@SUM(A1)", "\"'@SUM(A1)\"" },
        { "tab", "\t=1", "\"'\t=1\"" },
        { "carriage return", "\r=1", "\"'\r=1\"" },
        { "equals later is harmless", "a=1", "\"a=1\"" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(csv_cell(c.text), c.cell) << c.name;
}

TEST(ConsoleCsv, FileHasByteOrderMarkHeaderAndCrlfRows)
{
    // Every optional part is filled, so each column has a value to check. The email, address and
    // postcode start with formula characters to show that the defusing also reaches cells written
    // through claims_csv.
    ClaimToShip claim {
        .id = 7,
        .prize_id = 2,
        .prize_text = "耳机",
        .user = "device-1",
        .redeemed_at = 1'700'000'000,
        .details = { .receiver = "王", .email = "@w", .contact = "139", .address = "=1", .postcode = "-2" },
        .shipped_at = 1'700'086'400,
        .ship_note = "SF \"1\"",
    };
    // The columns follow the header and not the struct: contact comes before email, and prize_id
    // isn't written at all. No zone is passed, and the times come out in UTC: 1'700'086'400 is one
    // day after the claim and reads 2023-11-15 22:13:20.
    std::string csv = claims_csv(std::span(&claim, 1));
    EXPECT_EQ(csv,
        "\xEF\xBB\xBF\"编号\",\"奖品\",\"用户\",\"收件人\",\"手机\",\"邮箱\",\"地址\",\"邮编\",\"领奖时间\","
        "\"发货时间\","
        "\"发货备注\"\r\n"
        "\"7\",\"耳机\",\"device-1\",\"王\",\"139\",\"'@w\",\"'=1\",\"'-2\",\"2023-11-14 22:13:20\","
        "\"2023-11-15 22:13:20\",\"SF \"\"1\"\"\"\r\n");
}

// Problems live at two levels. A row that can't be used stays in the sheet with its own message,
// while the sheet's problem covers the file as a whole, such as one without any records.
TEST(ConsoleCsv, ShippingImportReadsIdsAndTrackingNumbersRowByRow)
{
    struct Want {
        int line;
        std::string_view id_text;
        // Empty when id_text isn't a usable id: zero, a negative, letters, or twenty nines, which
        // no 64-bit integer can hold. id_text keeps what was written either way.
        std::optional<RecordId> id;
        std::string_view tracking;
        std::string_view problem;
    };
    struct Case {
        char const* name;
        std::string_view csv;
        std::vector<Want> rows;
        std::string_view problem;
    };
    // A first row is passed over as a header when its id cell isn't a number, as with id,no; the
    // same sort of cell further down, such as abc, is reported as a bad row. Rows whose cells are
    // all empty vanish without a problem, and cells after the second are ignored.
    Case const cases[] = {
        { "a header, a mark, CRLF and a last row without its line end",
            "\xEF\xBB\xBF编号,快递单号\r\n12,SF1001\r\n13, \"EMS \"\"2\"\"\" \r\n14,YT3",
            { { 2, "12", 12, "SF1001", "" }, { 3, "13", 13, "EMS \"2\"", "" }, { 4, "14", 14, "YT3", "" } }, "" },
        { "no header, LF, blank rows and further cells", "5,A\n\n,\n6,B,ignored\n",
            { { 1, "5", 5, "A", "" }, { 4, "6", 6, "B", "" } }, "" },
        { "a quoted line break keeps the line count", "7,\"x\ny\"\n8,z\n",
            { { 1, "7", 7, "x\ny", "快递单号含有控制字符或不是 UTF-8。" }, { 3, "8", 8, "z", "" } }, "" },
        { "bad rows named", "id,no\n0,A\n-3,B\nabc,C\n9,\n10,   \n99999999999999999999,D\n11,\x01x\n12,\xff\n",
            { { 2, "0", std::nullopt, "A", "编号不是数字。" }, { 3, "-3", std::nullopt, "B", "编号不是数字。" },
                { 4, "abc", std::nullopt, "C", "编号不是数字。" }, { 5, "9", 9, "", "缺少快递单号。" },
                { 6, "10", 10, "", "缺少快递单号。" },
                { 7, "99999999999999999999", std::nullopt, "D", "编号不是数字。" },
                { 8, "11", 11, "\x01x", "快递单号含有控制字符或不是 UTF-8。" },
                { 9, "12", 12, "\xff", "快递单号含有控制字符或不是 UTF-8。" } },
            "" },
        { "only a header", "编号,快递单号\r\n", {}, "文件里没有发货记录。" },
        { "nothing", "", {}, "文件里没有发货记录。" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ImportSheet sheet = read_shipping_import(c.csv);
        EXPECT_EQ(sheet.problem, c.problem);
        // This has to stop the test on a mismatch, because the loop below indexes both vectors by
        // the expected size.
        ASSERT_EQ(sheet.rows.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(sheet.rows[i].line, c.rows[i].line) << i;
            EXPECT_EQ(sheet.rows[i].id_text, c.rows[i].id_text) << i;
            EXPECT_EQ(sheet.rows[i].id, c.rows[i].id) << i;
            EXPECT_EQ(sheet.rows[i].tracking, c.rows[i].tracking) << i;
            EXPECT_EQ(sheet.rows[i].problem, c.rows[i].problem) << i;
        }
    }

    // One byte over the limit, so the same string serves both sides of the boundary: whole it is
    // refused, and with its first byte cut off by substr(1) it is exactly at the limit and passes.
    std::string tracking(max_tracking_bytes + 1, 'x');
    EXPECT_EQ(read_shipping_import("1," + tracking).rows.at(0).problem, "快递单号超过 500 字节。");
    EXPECT_EQ(read_shipping_import("1," + tracking.substr(1)).rows.at(0).problem, "");

    // Ids start at 1 because 0 isn't accepted as one. Exactly max_import_rows rows go through; one
    // more row turns into a problem of the whole sheet.
    std::string many;
    for (std::size_t i = 1; i <= max_import_rows; ++i)
        many += std::to_string(i) + ",T\n";
    EXPECT_EQ(read_shipping_import(many).rows.size(), max_import_rows);
    EXPECT_EQ(read_shipping_import(many).problem, "");
    EXPECT_EQ(read_shipping_import(many + "1,T\n").problem, "一次最多导入 5000 行。");
}

// The text written for parsed rows must parse to the same rows again. It has no header, and its
// first row starts with a numeric id, so the reader doesn't mistake that row for one.
TEST(ConsoleCsv, ShippingImportTextReadsBackAsTheSameRows)
{
    ImportSheet sheet = read_shipping_import("编号,单号\n3,\"SF, \"\"1\"\"\"\n4,=2\n");
    ASSERT_EQ(sheet.rows.size(), 2u);
    std::string text = shipping_import_text(sheet.rows);
    // Unlike the cells of claims_csv, =2 gets no apostrophe here: it would come back as part of
    // the tracking number on the next read.
    EXPECT_EQ(text, "3,\"SF, \"\"1\"\"\"\r\n4,\"=2\"\r\n");
    ImportSheet again = read_shipping_import(text);
    ASSERT_EQ(again.rows.size(), 2u);
    EXPECT_EQ(again.rows[0].tracking, "SF, \"1\"");
    EXPECT_EQ(again.rows[1].tracking, "=2");
    EXPECT_EQ(again.rows[1].id, 4);
}

TEST(ConsoleTimeZone, OffsetsComeFromTheZoneDatabase)
{
    auto shanghai = TimeZone::load("Asia/Shanghai");
    ASSERT_TRUE(shanghai.ok()) << shanghai.error().message;
    constexpr UnixSeconds t = 1'700'000'000; // 2023-11-14 22:13:20 UTC
    // Offsets are seconds to add to UTC for local time: 28800 is eight hours, which moves 22:13:20
    // to 06:13:20 on the following day.
    EXPECT_EQ(shanghai.value().offset_at(t), 28800);
    EXPECT_EQ(shanghai.value().format(t), "2023-11-15 06:13:20");
    // The day is cut in local time and then moved back: t + 28800 = 1'700'028'800, rounded down to
    // a multiple of 86400 is 1'700'006'400, and less 28800 gives 1'699'977'600.
    EXPECT_EQ(shanghai.value().day_start(t), 1'699'977'600) << "2023-11-15 00:00 in Shanghai is 11-14 16:00 UTC";
    // to_utc takes local wall time counted as if it were UTC, so its argument is 2023-11-15 00:00
    // read that way, and the result is the real instant of that midnight.
    EXPECT_EQ(shanghai.value().to_utc(1'700'006'400), 1'699'977'600);

    auto berlin = TimeZone::load("Europe/Berlin");
    ASSERT_TRUE(berlin.ok());
    struct Case {
        UnixSeconds utc;
        std::int64_t offset;
    };
    // The two neighbouring seconds in March pin the change exactly: the new offset already holds
    // at the transition's own second.
    Case const cases[] = {
        { 1'672'531'200, 3600 }, // 2023-01-01: winter
        { 1'688'169'600, 7200 }, // 2023-07-01: summer
        { 1'679'792'399, 3600 }, // 2023-03-26 00:59:59 UTC, a second before the clocks go forward
        { 1'679'792'400, 7200 },
        { 2'200'000'000, 3600 }, // 2039-09-19, past the database's own transitions: the last offset holds
    };
    for (auto const& c : cases)
        EXPECT_EQ(berlin.value().offset_at(c.utc), c.offset) << c.utc;
    // The way back has to subtract the offset in force at that local time, which is the summer
    // 7200 and not Berlin's winter 3600.
    EXPECT_EQ(berlin.value().to_utc(1'688'169'600 + 7200), 1'688'169'600);

    // A default-constructed zone is UTC and needs no load, so it can stand wherever no zone has
    // been chosen.
    EXPECT_EQ(TimeZone().format(t), "2023-11-14 22:13:20");
    EXPECT_EQ(TimeZone().name(), "UTC");
    // Absolute paths, names with .. in them, unknown names and the empty name all give a failed
    // result; load doesn't fall back to UTC.
    for (char const* bad : { "../../etc/passwd", "/etc/localtime", "Asia/../../x", "Nowhere/Land", "" })
        EXPECT_FALSE(TimeZone::load(bad).ok()) << bad;
    EXPECT_FALSE(TimeZone::from_tzif("x", "not a zone file at all, not even close to one").ok());
}

// Both functions return one bound more than the periods asked for: each period's start and then
// the end of the last, which is the period holding t. Bounds must be worked out in the zone.
// Adding 86400 would be wrong for Berlin's short day, where 1'679'868'000 - 1'679'785'200 = 82800
// seconds, or 23 hours.
TEST(ConsoleTimeZone, TheChartsDaysAndHoursAreTheZones)
{
    constexpr UnixSeconds t = 1'700'000'000; // 2023-11-14 22:13:20 UTC
    auto shanghai = TimeZone::load("Asia/Shanghai");
    auto kathmandu = TimeZone::load("Asia/Kathmandu");
    auto berlin = TimeZone::load("Europe/Berlin");
    ASSERT_TRUE(shanghai.ok() && kathmandu.ok() && berlin.ok());
    // 2023-11-13, 14 and 15 in Shanghai, each from 16:00 UTC the day before.
    EXPECT_EQ(day_bounds(shanghai.value(), t, 3),
        (std::vector<UnixSeconds> { 1'699'804'800, 1'699'891'200, 1'699'977'600, 1'700'064'000 }));
    // Kathmandu (+05:45) is at 03:58:20: its hours begin at a quarter past the UTC hour.
    EXPECT_EQ(hour_bounds(kathmandu.value(), t, 2),
        (std::vector<UnixSeconds> { 1'699'992'900, 1'699'996'500, 1'700'000'100 }));
    // With an offset of whole hours the bounds are multiples of 3600 in UTC too; t lies 800
    // seconds into this hour.
    EXPECT_EQ(hour_bounds(shanghai.value(), t, 1), (std::vector<UnixSeconds> { 1'699'999'200, 1'700'002'800 }));
    // 2023-03-26 in Berlin has 23 hours: from 23:00 UTC the day before to 22:00 UTC.
    EXPECT_EQ(day_bounds(berlin.value(), 1'679'832'000, 2),
        (std::vector<UnixSeconds> { 1'679'698'800, 1'679'785'200, 1'679'868'000 }));
    EXPECT_EQ(day_bounds(TimeZone(), t, 1), (std::vector<UnixSeconds> { 1'699'920'000, 1'700'006'400 }));
}

TEST(ConsoleChart, PerHourAndPerPrize)
{
    std::vector<DayNumbers> hours(48);
    // Integer division rounds the first hour down to 22:00, and index 47 then falls on 11-16
    // 21:00.
    for (std::size_t i = 0; i < hours.size(); ++i)
        hours[i].day = 1'700'000'000 / 3600 * 3600 + static_cast<UnixSeconds>(i) * 3600; // from 2023-11-14 22:00
    // Only the last hour has figures, so each line lies on the base until its final point. The
    // hour's own start is copied over because the assignment replaces the whole element.
    hours[47] = { .day = hours[47].day, .draws = 40, .wins = 4, .logins = 2, .claims = 1 };
    std::string svg = hourly_chart(hours);
    // Captures the series name of each polyline, so the loop below checks both that there are four
    // lines and the order in which they are drawn.
    std::regex line("<polyline class=\"series\" data-series=\"([^\"]+)\"");
    std::vector<std::string> series;
    for (std::sregex_iterator it(svg.begin(), svg.end(), line), end; it != end; ++it)
        series.push_back((*it)[1]);
    EXPECT_EQ(series, (std::vector<std::string> { "抽奖", "中奖", "登录", "领奖" }));
    EXPECT_NE(svg.find(">11-14 22时</text>"), std::string::npos);
    EXPECT_NE(svg.find(">11-15 04时</text>"), std::string::npos) << "every sixth hour";
    EXPECT_EQ(svg.find(">11-14 23时</text>"), std::string::npos);
    EXPECT_NE(svg.find(">11-16 10时</text>"), std::string::npos);
    // Index 42 would be due a label as a multiple of six, but it is only five hours before the
    // last one, which is always wanted, and the two would crowd each other.
    EXPECT_EQ(svg.find(">11-16 16时</text>"), std::string::npos) << "too near the last label";
    EXPECT_NE(svg.find("text-anchor=\"end\" font-size=\"11\">11-16 21时</text>"), std::string::npos) << "the last";
    // The draws line ends at 28 + 200 * (1 - 40 / 50) on an axis of 50, the wins line at 28 + 200 * (1 - 4 / 50).
    EXPECT_NE(svg.find("data-series=\"抽奖\""), std::string::npos);
    // The tail runs on through the later series as well. The match is still unambiguous, since the
    // four lines end at different heights: 68 for 40 draws, 212 for 4 wins, 220 for 2 logins and
    // 224 for 1 claim. The closing quote in the pattern ties it to a last point.
    auto draws_line = svg.substr(svg.find("data-series=\"抽奖\""));
    EXPECT_NE(draws_line.find(" 704.0,68.0\"/>"), std::string::npos) << svg;
    auto wins_line = svg.substr(svg.find("data-series=\"中奖\""));
    EXPECT_NE(wins_line.find(" 704.0,212.0\"/>"), std::string::npos) << svg;
    // The largest figure of all the series is 40, and axis_top rounds it up to 50; the four lines
    // share that axis.
    EXPECT_NE(svg.find(">50</text>"), std::string::npos);

    // The first prize has a long name and figures of very different size; the second has markup
    // for a name and zeros throughout, which must give bars of no width and no division by its
    // draws.
    PrizeBars const prizes[]
        = { { .name = "蓝牙耳机一副加一个很长的名字", .draws = 400, .wins = 2, .claims = 1, .stock = 5 },
              { .name = "<b>", .draws = 0, .wins = 0, .claims = 0, .stock = 0 } };
    // Draws are scaled apart because they would flatten the rest: 400 / 500 * 514 = 411.2. Wins,
    // claims and stock share the top of 5 set by the stock: 2 / 5 * 514 = 205.6 and 1 / 5 * 514 =
    // 102.8. The second prize's bars start 52 lower.
    std::string bars = prize_chart(prizes);
    // The draws on their own scale, 0 to 500 over 514 px; the rest on one scale, 0 to 5.
    for (char const* bar : { "data-series=\"可抽中时的抽奖\" x=\"150.0\" y=\"50.0\" width=\"411.2\"",
             "data-series=\"中奖\" x=\"150.0\" y=\"60.0\" width=\"205.6\"",
             "data-series=\"领奖\" x=\"150.0\" y=\"70.0\" width=\"102.8\"",
             "data-series=\"剩余库存\" x=\"150.0\" y=\"80.0\" width=\"514.0\"",
             "data-series=\"可抽中时的抽奖\" x=\"150.0\" y=\"102.0\" width=\"0.0\"",
             "data-series=\"中奖\" x=\"150.0\" y=\"112.0\" width=\"0.0\"" })
        EXPECT_NE(bars.find(bar), std::string::npos) << bar;
    EXPECT_NE(bars.find(">400，中奖率 0.50%</text>"), std::string::npos) << "2 wins in 400 draws that could win it";
    EXPECT_EQ(bars.find("中奖率 0.00%"), std::string::npos) << "no rate without a draw";
    EXPECT_NE(bars.find(">0 – 500</text>"), std::string::npos);
    EXPECT_NE(bars.find(">0 – 5</text>"), std::string::npos);
    // The cut counts characters and not bytes. Each of these takes three bytes in UTF-8, so a cut
    // by bytes could split one and leave the SVG badly encoded.
    EXPECT_NE(bars.find(">蓝牙耳机一副加一个很…</text>"), std::string::npos) << "ten characters of a long name";
    // Names are escaped before they go into the SVG; otherwise this one would open an element
    // there.
    EXPECT_NE(bars.find(">&lt;b&gt;</text>"), std::string::npos);
    EXPECT_NE(bars.find("height=\"162.0\""), std::string::npos) << "28 + 22 + 2 groups of 52 + 8";
    // A figure that would pass the right edge is written inside its bar's end (150 + 514 - 4).
    PrizeBars const full[] = { { .name = "满", .draws = 500, .wins = 2, .claims = 0, .stock = 1 } };
    // 500 draws fill the scale, so the bar ends at 150 + 514 = 664 and the long text with its rate
    // has no room after it.
    EXPECT_NE(prize_chart(full).find(
                  "x=\"660.0\" y=\"59.0\" text-anchor=\"end\" fill=\"#fff\" font-size=\"10\">500，中奖率 0.40%</text>"),
        std::string::npos);
    // The wins bar is full as well, since the largest of 2, 0 and 1 gives a top of 2. So it is the
    // length of the text, and not of the bar alone, that decides the side: a lone digit fits at
    // 664 + 4 = 668.
    EXPECT_NE(prize_chart(full).find("x=\"668.0\" y=\"69.0\" font-size=\"10\">2</text>"), std::string::npos)
        << "a short figure stays after its bar";
}

// The result is the smallest such number that isn't below the largest figure, so a value already
// on a step keeps it: 5 stays 5 and 6 goes to 10. Zero gives 1, which keeps a chart without
// figures from dividing by zero.
TEST(ConsoleChart, AxisTopIsOneTwoOrFiveTimesAPowerOfTen)
{
    std::pair<std::int64_t, std::int64_t> const cases[] = {
        { 0, 1 },
        { 1, 1 },
        { 2, 2 },
        { 3, 5 },
        { 5, 5 },
        { 6, 10 },
        { 11, 20 },
        { 21, 50 },
        { 51, 100 },
        { 1001, 2000 },
    };
    for (auto [largest, top] : cases)
        EXPECT_EQ(axis_top(largest), top) << largest;
}

TEST(ConsoleChart, LinesAreScaledToTheAxis)
{
    std::vector<DayNumbers> days(30);
    // Starts at 2023-11-14 00:00 UTC; 29 days later is 12-13, the date expected on the last label.
    for (std::size_t i = 0; i < days.size(); ++i)
        days[i].day = 1'699'920'000 + static_cast<std::int64_t>(i) * 86400;
    // The peak of 10 sets the axis for every line, so the 3 wins on the first day stand at 28 +
    // 200 * (1 - 3 / 10) = 168. The other days are zero and lie at 228.
    days[29].draws = 10;
    days[0].wins = 3;
    std::string svg = numbers_chart(days);

    // Returns the points attribute of one series, or an empty string if the series isn't there.
    // [^>]* keeps the match inside a single tag. The label goes into the pattern as it is, so it
    // mustn't hold characters that mean something in a regex.
    auto points_of = [&](std::string const& label) {
        std::smatch found;
        std::regex line("data-series=\"" + label + "\"[^>]*points=\"([^\"]*)\"");
        return std::regex_search(svg, found, line) ? found[1].str() : std::string();
    };
    // 656 wide from x 48, 200 high from y 28; the axis tops at 10.
    std::string draws = points_of("抽奖");
    // Thirty points have 29 gaps between them, each 656 / 29 = 22.62 wide, which puts the second
    // at 70.6 and the last at the right edge, 704.
    EXPECT_TRUE(draws.starts_with("48.0,228.0 70.6,228.0 ")) << draws;
    EXPECT_TRUE(draws.ends_with(" 681.4,228.0 704.0,28.0")) << draws;
    std::string wins = points_of("中奖");
    EXPECT_TRUE(wins.starts_with("48.0,168.0 70.6,228.0 ")) << wins;
    // Each point has one comma between x and y, so this counts the points: days without figures
    // are drawn too.
    EXPECT_EQ(std::count(draws.begin(), draws.end(), ','), 30);
    EXPECT_NE(points_of("登录"), "");
    EXPECT_NE(points_of("领奖"), "");
    EXPECT_NE(svg.find(">10</text>"), std::string::npos);
    EXPECT_NE(svg.find(">5</text>"), std::string::npos);
    EXPECT_NE(svg.find(">11-14</text>"), std::string::npos); // the first day's date
    EXPECT_NE(svg.find(">12-13</text>"), std::string::npos); // the last day's
}

TEST(ConsoleForms, TimesAndDatesReadAsUtc)
{
    struct Case {
        std::string_view text;
        std::optional<UnixSeconds> time;
    };
    // T or a space may part date and time, and seconds may be left out and then count as 0.
    // Impossible values are refused and not carried over: 24:00 doesn't become the next day, nor
    // 02-29 in 2023 March 1. The epoch reads as 0, which must stay distinct from no time.
    Case const times[] = {
        { "2023-11-14T22:13", 1'699'999'980 },
        { "2023-11-14T22:13:20", 1'700'000'000 },
        { "2023-11-14 22:13", 1'699'999'980 },
        { "2024-02-29T00:00", 1'709'164'800 },
        { "1970-01-01T00:00", 0 },
        { "2023-02-29T00:00", std::nullopt },
        { "2023-11-14T24:00", std::nullopt },
        { "2023-11-14T22:60", std::nullopt },
        { "2023-13-01T00:00", std::nullopt },
        { "2023-11-14", std::nullopt },
        { "", std::nullopt },
        { "2023-11-14T22:1x", std::nullopt },
    };
    for (auto const& c : times)
        EXPECT_EQ(read_form_time(c.text), c.time) << c.text;
    EXPECT_EQ(read_form_date("2023-11-14"), 1'699'920'000);
    EXPECT_EQ(read_form_date("2023-11-31"), std::nullopt);
    // The form's text has no seconds, so a time that passes through it is cut to the minute:
    // 1'700'000'000 would be read back as 1'699'999'980.
    EXPECT_EQ(form_time(1'700'000'000), "2023-11-14T22:13");
}

TEST(ConsoleForms, PrizeFormRefusalsNameTheField)
{
    // Valid but untidy on purpose: CRLF, a lone CR, a trailing line break and spaces around the
    // short name, all of which check_prize has to normalise before it returns the value.
    PrizeForm good { .description = "蓝牙耳机\r\n一副\r包邮\n",
        .short_name = " 耳机 ",
        .delivery = "1",
        .stock = "2",
        .probability = "0.25",
        .expires = "2024-01-01T00:00" };
    auto checked = check_prize(good);
    ASSERT_TRUE(checked.value) << checked.problem;
    EXPECT_EQ(checked.value->description, "蓝牙耳机\n一副\n包邮") << "line breaks as the app takes them";
    EXPECT_EQ(checked.value->short_name, "耳机");
    EXPECT_EQ(checked.value->stock, 2);
    // Exact comparison works here because 0.25 has an exact binary form; a figure such as 0.1
    // would depend on how it is parsed.
    EXPECT_EQ(checked.value->probability, 0.25);
    EXPECT_EQ(checked.value->delivery, DeliveryKind::Short);
    EXPECT_EQ(checked.value->expires_at, 1'704'067'200);

    struct Case {
        char const* name;
        // A plain function pointer, so the lambdas in the table can't capture anything. Each one
        // changes a single field of an otherwise valid form, which ties the expected message to
        // that field.
        void (*spoil)(PrizeForm&);
        std::string_view problem;
    };
    Case const cases[] = {
        { "no description", [](PrizeForm& f) { f.description = "  "; }, "请填写奖品描述。" },
        { "unknown delivery", [](PrizeForm& f) { f.delivery = "3"; }, "请选择领取方式。" },
        { "negative stock", [](PrizeForm& f) { f.stock = "-1"; }, "库存须为 0 到 1000000000 的整数。" },
        { "stock in words", [](PrizeForm& f) { f.stock = "两"; }, "库存须为 0 到 1000000000 的整数。" },
        { "odds above 1", [](PrizeForm& f) { f.probability = "1.01"; }, "中奖概率须为 0 到 1 之间的数。" },
        { "odds below 0", [](PrizeForm& f) { f.probability = "-0.1"; }, "中奖概率须为 0 到 1 之间的数。" },
        { "no expiry", [](PrizeForm& f) { f.expires = ""; }, "请填写有效的截止时间。" },
        { "broken UTF-8", [](PrizeForm& f) { f.description = "\xFF"; },
            "文字里有无法保存的字符（控制字符或无效的编码）。" },
        { "a short name of 61 bytes", [](PrizeForm& f) { f.short_name = std::string(61, 'a'); },
            "简称不能超过 60 字节，也不能换行。" },
        { "a short name of two lines", [](PrizeForm& f) { f.short_name = "耳\n机"; },
            "简称不能超过 60 字节，也不能换行。" },
        { "a short name with a tab", [](PrizeForm& f) { f.short_name = "耳\t机"; },
            "简称不能超过 60 字节，也不能换行。" },
    };
    for (auto const& c : cases) {
        // A fresh copy for each case, or the damage of one would carry over into the next and its
        // message could hide the one expected.
        PrizeForm form = good;
        c.spoil(form);
        auto refused = check_prize(form);
        EXPECT_FALSE(refused.value) << c.name;
        EXPECT_EQ(refused.problem, c.problem) << c.name;
    }
}

TEST(ConsoleForms, ContentFormRefusals)
{
    // The text has CRLF and a tab and must still pass: these are the control characters allowed in
    // a body, whereas the bell and the NUL in the cases below are refused.
    ContentForm good { .group = "5", .title = " 星空 ", .source = "台", .text = "第一行\r\n\t第二行", .kind = "2" };
    auto checked = check_content(good);
    ASSERT_TRUE(checked.value) << checked.problem;
    EXPECT_EQ(checked.value->group, 5);
    EXPECT_EQ(checked.value->title, "星空");
    EXPECT_EQ(checked.value->kind, 2);
    // Lengths are in bytes and each sits one above its limit, 501 and 10001. "\xE6\x98" is a
    // three-byte character without its last byte. The NUL case gives its length of 3 explicitly,
    // since a plain literal would end at "a".
    std::pair<ContentForm, std::string_view> const cases[] = {
        { { .group = "0", .title = "t" }, "分组须为 1 到 5。" },
        { { .group = "6", .title = "t" }, "分组须为 1 到 5。" },
        { { .group = "1", .title = "" }, "请填写标题。" },
        { { .group = "1", .title = std::string(501, 'a') }, "标题和来源不能超过 500 字节。" },
        { { .group = "1", .title = "t", .text = std::string(10001, 'a') }, "正文不能超过 10000 字节。" },
        { { .group = "1", .title = "t", .kind = "x" }, "类型须为 0 到 99 的整数。" },
        { { .group = "1", .title = "broken \xE6\x98" }, "文字里有无法保存的字符（控制字符或无效的编码）。" },
        { { .group = "1", .title = "t", .source = std::string("a\0b", 3) },
            "文字里有无法保存的字符（控制字符或无效的编码）。" },
        { { .group = "1", .title = "t", .text = "bell \x07" }, "文字里有无法保存的字符（控制字符或无效的编码）。" },
    };
    // Only the first eight bytes of the title are printed, so a failure in the 501-byte case stays
    // readable.
    for (auto const& [form, problem] : cases)
        EXPECT_EQ(check_content(form).problem, problem) << form.title.substr(0, 8);
}

TEST(ConsolePictures, KindIsReadFromTheBytes)
{
    // Literals with NUL bytes need an explicit length, or the view would end at the first one.
    // RIFF alone isn't enough for WebP, since WAVE files open the same way; the four bytes after
    // the size tell them apart. A PNG signature cut after four bytes isn't accepted, and neither
    // is SVG, which is text.
    std::pair<std::string_view, std::optional<std::string_view>> const cases[] = {
        { std::string_view("\x89PNG\r\n\x1A\n\0\0", 10), ".png" },
        { "\xFF\xD8\xFF\xE0 JFIF", ".jpg" },
        { "GIF89a....", ".gif" },
        { "GIF87a....", ".gif" },
        { std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16), ".webp" },
        { std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt },
        { "<svg xmlns=\"http://www.w3.org/2000/svg\">", std::nullopt },
        { "\x89PNG", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& [bytes, ending] : cases)
        EXPECT_EQ(picture_ending(bytes), ending) << bytes.substr(0, 6);
}

TEST(ConsolePasswords, Argon2idHashesVerifyOnlyTheirPassword)
{
    auto hash = hash_password("星星 secret");
    ASSERT_TRUE(hash.ok()) << hash.error().message;
    std::string const& encoded = hash.value();
    // The encoded string carries its own settings: version 19, 19456 KiB of memory, two passes,
    // one lane. Changing the cost in hash_password makes this line fail.
    EXPECT_TRUE(encoded.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << encoded;
    EXPECT_EQ(encoded.find("secret"), std::string::npos);
    EXPECT_TRUE(password_matches(encoded, "星星 secret"));
    EXPECT_FALSE(password_matches(encoded, "星星 secreT"));
    EXPECT_FALSE(password_matches(encoded, ""));
    // A stored value that isn't an encoded hash matches nothing. An empty one refuses the right
    // password, and the next line shows that a password stored as plain text doesn't match itself.
    EXPECT_FALSE(password_matches("", "星星 secret"));
    EXPECT_FALSE(password_matches("星星 secret", "星星 secret"));
    // Two hashes of one password differ by their salt.
    EXPECT_NE(hash_password("星星 secret").value(), encoded);
}

} // namespace
} // namespace starpick::server::admin
