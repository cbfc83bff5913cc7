/*
 * Builds SVG text for the admin console's charts: line charts of several series over time, and a
 * bar chart with one group per prize. Both kinds first scan the data for its largest value, round
 * that up with axis_top to get a scale, then append shapes to one string from back to front, so
 * the order of the appends is also the drawing order. The daily and hourly charts share line_chart
 * and differ only in label spacing, label text and title. Pointers to members tie a label and
 * colour to the field they draw, so one loop serves several fields.
 */
#include "server/admin/chart.h"

#include "base/text.h"
#include "server/admin/time_zone.h"
#include "server/xml_reply.h"

#include <algorithm>
#include <cstdio>

namespace starpick::server::admin {

namespace {

// The plotting area inside the picture.
constexpr double left = 48;
constexpr double right = 16;
// Leaves room above the plot for the legend, whose squares run from y 8 to 20. prize_chart starts
// its rows from this margin too.
constexpr double top = 28;
// Holds the time labels, whose baseline lies 18 below the plot: y 246 in a picture 260 high.
constexpr double bottom = 32;

struct Series {
    char const* label;
    char const* colour;
    std::int64_t DayNumbers::*value;
};

// The order here sets both the legend from left to right and the stacking: where lines cross, a
// later series covers an earlier one.
constexpr Series series[] = {
    { "抽奖", "#3b6fd8", &DayNumbers::draws },
    { "中奖", "#d8453b", &DayNumbers::wins },
    { "登录", "#2e9d57", &DayNumbers::logins },
    { "领奖", "#b07a12", &DayNumbers::claims },
};

// Formats a coordinate with one decimal, a tenth of an SVG unit, which keeps the picture's text
// short.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

// Tries 1, 2, 5, 10, 20, 50 and so on in rising order and returns the first that is not below the
// input: 137 gives 200, and 0 gives 1. Both charts divide by the result and rely on it never being
// 0.
std::int64_t axis_top(std::int64_t largest)
{
    std::int64_t power = 1;
    while (true) {
        for (std::int64_t step : { 1, 2, 5 }) {
            if (largest <= step * power)
                return step * power;
        }
        power *= 10;
    }
}

namespace {

// The line chart of `periods`: the series given, and a label under every
// `label_every`th period (and the last) made by `label_of`.
std::string line_chart(std::span<DayNumbers const> days, std::span<Series const> series, std::size_t label_every,
    std::string (*label_of)(UnixSeconds), char const* title)
{
    // One maximum across all series, so the lines share a scale and their heights can be compared.
    std::int64_t largest = 0;
    for (auto const& day : days) {
        for (auto const& s : series)
            largest = std::max(largest, day.*s.value);
    }
    std::int64_t top_value = axis_top(largest);
    double plot_width = chart_width - left - right;
    double plot_height = chart_height - top - bottom;
    // Counts the gaps between points, not the points. A single period would give 0 gaps and a
    // division by zero in x_of, so it counts as 1 and its point lies on the left edge.
    std::size_t steps = days.size() > 1 ? days.size() - 1 : 1;
    auto x_of = [&](std::size_t i) { return left + plot_width * static_cast<double>(i) / static_cast<double>(steps); };
    // SVG's y grows downwards, hence the 1.0 minus: value 0 lands at y 228 and the top value at y
    // 28.
    auto y_of = [&](std::int64_t value) {
        return top + plot_height * (1.0 - static_cast<double>(value) / static_cast<double>(top_value));
    };

    std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "
        + std::to_string(chart_width) + " " + std::to_string(chart_height) + "\" width=\"" + std::to_string(chart_width)
        + "\" height=\"" + std::to_string(chart_height) + "\" role=\"img\" aria-label=\"" + title + "\">";
    // Value axis: 0, half and the top, with grid lines.
    for (std::int64_t value : { std::int64_t { 0 }, top_value / 2, top_value }) {
        if (value == top_value / 2 && top_value % 2 != 0)
            continue;
        std::string y = number(y_of(value));
        svg += "<line class=\"grid\" x1=\"" + number(left) + "\" y1=\"" + y + "\" x2=\"" + number(left + plot_width)
            + "\" y2=\"" + y + "\" stroke=\"#ddd\"/>";
        // The baseline is set 4 lower than the grid line so that the figure looks centred on it.
        svg += "<text x=\"" + number(left - 6) + "\" y=\"" + number(y_of(value) + 4)
            + "\" text-anchor=\"end\" font-size=\"11\">" + std::to_string(value) + "</text>";
    }
    // Time axis: every few periods' label, and the last's.
    for (std::size_t i = 0; i < days.size(); ++i) {
        bool last = i + 1 == days.size();
        // A label too near the last one would run into it.
        if (!last && (i % label_every != 0 || days.size() - 1 - i < label_every))
            continue;
        std::string date = label_of(days[i].day);
        // The last label ends at the right edge, so that it is never cut.
        char const* anchor = i + 1 == days.size() && i > 0 ? "end" : "middle";
        svg += "<text x=\"" + number(x_of(i)) + "\" y=\"" + number(top + plot_height + 18) + "\" text-anchor=\""
            + anchor + "\" font-size=\"11\">" + date + "</text>";
    }
    for (std::size_t s = 0; s < series.size(); ++s) {
        std::string points;
        for (std::size_t i = 0; i < days.size(); ++i) {
            if (i > 0)
                points += ' ';
            points += number(x_of(i)) + "," + number(y_of(days[i].*series[s].value));
        }
        svg += "<polyline class=\"series\" data-series=\"" + sp::xml_escape(series[s].label)
            + "\" fill=\"none\" stroke=\"" + series[s].colour + "\" stroke-width=\"2\" points=\"" + points + "\"/>";
        // The legend, along the top.
        double x = left + 90.0 * static_cast<double>(s);
        svg += "<rect x=\"" + number(x) + "\" y=\"8\" width=\"12\" height=\"12\" fill=\"" + series[s].colour + "\"/>";
        svg += "<text x=\"" + number(x + 16) + "\" y=\"18\" font-size=\"12\">" + series[s].label + "</text>";
    }
    svg += "</svg>";
    return svg;
}

// Cuts by fixed position, so a change to the format of shown_time changes both labels. substr
// throws if the text is shorter than 5 characters.
std::string day_label(UnixSeconds day) { return shown_time(day).substr(5, 5); }
std::string hour_label(UnixSeconds hour) { return shown_time(hour).substr(5, 8) + "时"; }

} // namespace

// With 30 days the labels fall on indexes 0, 5, 10, 15, 20 and 29; index 25 is dropped as too near
// the last. The title is fixed text and does not follow the size of the span.
std::string numbers_chart(std::span<DayNumbers const> days)
{
    return line_chart(days, series, 5, &day_label, "最近 30 天的数字");
}

// With 48 hours the labels fall on every sixth index from 0 to 36, and on 47; index 42 is dropped.
std::string hourly_chart(std::span<DayNumbers const> hours)
{
    return line_chart(hours, series, 6, &hour_label, "最近 48 小时的数字");
}

std::string prize_chart(std::span<PrizeBars const> prizes)
{
    struct Bar {
        char const* label;
        char const* colour;
        std::int64_t PrizeBars::*value;
    };
    // The draws, a hundred times the wins or more, have a scale of their own.
    static constexpr Bar draws_bar { "可抽中时的抽奖", "#7a5bd0", &PrizeBars::draws };
    static constexpr Bar bars[] = {
        { "中奖", "#d8453b", &PrizeBars::wins },
        { "领奖", "#b07a12", &PrizeBars::claims },
        { "剩余库存", "#3b6fd8", &PrizeBars::stock },
    };
    constexpr double name_width = 150;
    constexpr double bar_height = 10;
    constexpr double legend_height = 22; // a second line of legend, for the draws' scale
    // Four bars and a gap of 12 before the next prize, 52 in all.
    constexpr double group_height = 4 * bar_height + 12;
    std::int64_t largest = 0;
    std::int64_t most_draws = 0;
    for (auto const& p : prizes) {
        for (auto const& b : bars)
            largest = std::max(largest, p.*b.value);
        most_draws = std::max(most_draws, p.draws);
    }
    std::int64_t top_value = axis_top(largest);
    std::int64_t top_draws = axis_top(most_draws);
    // The extra 40 keeps space to the right of the longest bar for its figure, leaving 514 for the
    // bars.
    double plot_width = chart_width - name_width - right - 40;
    // The height grows with the list, so chart_height is not used: three prizes give 28 + 22 + 156
    // + 8 = 214. An empty list still gets the room of one group.
    double height
        = top + legend_height + group_height * static_cast<double>(std::max<std::size_t>(prizes.size(), 1)) + 8;
    auto width_of = [&](std::int64_t value, std::int64_t scale) {
        return plot_width * static_cast<double>(value) / static_cast<double>(scale);
    };
    std::string svg = "<svg class=\"chart prizes-chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "
        + std::to_string(chart_width) + " " + number(height) + "\" width=\"" + std::to_string(chart_width)
        + "\" height=\"" + number(height) + "\" role=\"img\" aria-label=\"每个奖品的数字\">";
    for (std::size_t b = 0; b < std::size(bars); ++b) {
        double x = name_width + 100.0 * static_cast<double>(b);
        svg += "<rect x=\"" + number(x) + "\" y=\"8\" width=\"12\" height=\"12\" fill=\"" + bars[b].colour + "\"/>";
        svg += "<text x=\"" + number(x + 16) + "\" y=\"18\" font-size=\"12\">" + bars[b].label + "</text>";
    }
    svg += "<text x=\"" + number(name_width + plot_width) + "\" y=\"18\" text-anchor=\"end\" font-size=\"11\">0 – "
        + std::to_string(top_value) + "</text>";
    svg += "<rect x=\"" + number(name_width) + "\" y=\"30\" width=\"12\" height=\"12\" fill=\"" + draws_bar.colour
        + "\"/><text x=\"" + number(name_width + 16) + "\" y=\"40\" font-size=\"12\">" + draws_bar.label
        + "（比例另计）</text><text x=\"" + number(name_width + plot_width)
        + "\" y=\"40\" text-anchor=\"end\" font-size=\"11\">0 – " + std::to_string(top_draws) + "</text>";
    for (std::size_t i = 0; i < prizes.size(); ++i) {
        double y = top + legend_height + group_height * static_cast<double>(i);
        // The name, cut to fit its column.
        std::u32string name = sp::decode_utf8(prizes[i].name);
        // Counting decoded code points instead of bytes keeps the cut from splitting a UTF-8
        // sequence.
        std::string shown;
        for (std::size_t c = 0; c < name.size() && c < 10; ++c)
            sp::append_utf8(shown, name[c]);
        if (name.size() > 10)
            shown += "…";
        // Escaping comes after the cut, since cutting escaped text could break an entity in two.
        svg += "<text x=\"" + number(name_width - 8) + "\" y=\"" + number(y + 2 * bar_height + 4)
            + "\" text-anchor=\"end\" font-size=\"12\">" + sp::xml_escape(shown) + "</text>";
        // Draws one bar of this prize and its figure. The scale must be the top of the axis that
        // the bar belongs to, or its length will not match the range shown in the legend.
        auto draw_bar = [&](Bar const& bar, std::size_t row, std::int64_t scale, std::string const& text) {
            std::int64_t value = prizes[i].*bar.value;
            double bar_y = y + bar_height * static_cast<double>(row);
            svg += "<rect class=\"bar\" data-series=\"" + std::string(bar.label) + "\" x=\"" + number(name_width)
                + "\" y=\"" + number(bar_y) + "\" width=\"" + number(width_of(value, scale)) + "\" height=\""
                + number(bar_height - 1) + "\" fill=\"" + bar.colour + "\"/>";
            // A figure that would run past the picture's edge goes inside its bar's end.
            double end = name_width + width_of(value, scale);
            // Estimates the text at 7 units a character. A full bar ends at 664 and the limit is
            // 716, so a figure of 7 characters stays outside and one of 8 goes inside.
            bool inside = end + 7.0 * static_cast<double>(sp::decode_utf8(text).size()) > chart_width - 4;
            svg += "<text x=\"" + number(inside ? end - 4 : end + 4) + "\" y=\"" + number(bar_y + bar_height - 1)
                + (inside ? "\" text-anchor=\"end\" fill=\"#fff\"" : "\"") + " font-size=\"10\">" + text + "</text>";
        };
        // The wins per draw that could win it, beside the draws: what the odds promised.
        std::string rate;
        // Without draws there is no rate to give, and the division would be by zero; the figure is
        // then just the count. For 3 wins in 200 draws the text ends in 1.50%.
        if (prizes[i].draws > 0) {
            char text[48];
            std::snprintf(text, sizeof text, "，中奖率 %.2f%%",
                100.0 * static_cast<double>(prizes[i].wins) / static_cast<double>(prizes[i].draws));
            rate = text;
        }
        // Row 0 is the draws' bar, the only one measured against top_draws; the others follow from
        // row 1 on the shared scale.
        draw_bar(draws_bar, 0, top_draws, std::to_string(prizes[i].draws) + rate);
        for (std::size_t b = 0; b < std::size(bars); ++b)
            draw_bar(bars[b], b + 1, top_value, std::to_string(prizes[i].*bars[b].value));
    }
    svg += "</svg>";
    return svg;
}

} // namespace starpick::server::admin
