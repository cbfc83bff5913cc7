#include "server/admin/chart.h"

#include "base/text.h"
#include "server/xml_reply.h"

#include <algorithm>
#include <cstdio>

namespace starpick::server::admin {

namespace {

// The plotting area inside the picture.
constexpr double left = 48;
constexpr double right = 16;
constexpr double top = 28;
constexpr double bottom = 32;

struct Series {
    char const* label;
    char const* colour;
    std::int64_t DayNumbers::*value;
};

constexpr Series series[] = {
    { "抽奖", "#3b6fd8", &DayNumbers::draws },
    { "中奖", "#d8453b", &DayNumbers::wins },
    { "登录", "#2e9d57", &DayNumbers::logins },
    { "领奖", "#b07a12", &DayNumbers::claims },
};

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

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

std::string numbers_chart(std::span<DayNumbers const> days)
{
    std::int64_t largest = 0;
    for (auto const& day : days) {
        for (auto const& s : series)
            largest = std::max(largest, day.*s.value);
    }
    std::int64_t top_value = axis_top(largest);
    double plot_width = chart_width - left - right;
    double plot_height = chart_height - top - bottom;
    std::size_t steps = days.size() > 1 ? days.size() - 1 : 1;
    auto x_of = [&](std::size_t i) { return left + plot_width * static_cast<double>(i) / static_cast<double>(steps); };
    auto y_of = [&](std::int64_t value) {
        return top + plot_height * (1.0 - static_cast<double>(value) / static_cast<double>(top_value));
    };

    std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "
        + std::to_string(chart_width) + " " + std::to_string(chart_height) + "\" width=\"" + std::to_string(chart_width)
        + "\" height=\"" + std::to_string(chart_height) + "\" role=\"img\" aria-label=\"最近 30 天的数字\">";
    // Value axis: 0, half and the top, with grid lines.
    for (std::int64_t value : { std::int64_t { 0 }, top_value / 2, top_value }) {
        if (value == top_value / 2 && top_value % 2 != 0)
            continue;
        std::string y = number(y_of(value));
        svg += "<line class=\"grid\" x1=\"" + number(left) + "\" y1=\"" + y + "\" x2=\"" + number(left + plot_width)
            + "\" y2=\"" + y + "\" stroke=\"#ddd\"/>";
        svg += "<text x=\"" + number(left - 6) + "\" y=\"" + number(y_of(value) + 4)
            + "\" text-anchor=\"end\" font-size=\"11\">" + std::to_string(value) + "</text>";
    }
    // Day axis: every fifth day's date, and the last.
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (i % 5 != 0 && i + 1 != days.size())
            continue;
        std::string date = format_time(days[i].day).substr(5, 5);
        svg += "<text x=\"" + number(x_of(i)) + "\" y=\"" + number(top + plot_height + 18)
            + "\" text-anchor=\"middle\" font-size=\"11\">" + date + "</text>";
    }
    for (std::size_t s = 0; s < std::size(series); ++s) {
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

} // namespace starpick::server::admin
