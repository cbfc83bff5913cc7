/*
 * Checks the values of content items and prizes and writes them out as audit text, working only
 * from its arguments and storing nothing. For the odds check, the sum from odds_with is what
 * odds_over_one judges.
 */
#include "server/catalogue_rules.h"

#include "server/xml_reply.h"

#include <cstdio>

namespace starpick::server {

bool content_group_allowed(int group) { return group >= first_content_group && group <= last_content_group; }

bool prize_probability_allowed(double probability) { return probability >= 0.0 && probability <= 1.0; }

bool prize_stock_allowed(std::int64_t stock) { return stock >= 0; }

std::optional<std::string> content_fault(NewContent const& item)
{
    if (!content_group_allowed(item.group))
        return "group " + std::to_string(item.group) + " is not 1 to 5";
    return std::nullopt;
}

// Only the first broken rule is reported, the probability before the stock.
std::optional<std::string> prize_fault(NewPrize const& prize)
{
    if (!prize_probability_allowed(prize.probability))
        return "win probability is not between 0 and 1";
    if (!prize_stock_allowed(prize.stock))
        return "stock is negative";
    return std::nullopt;
}

bool drawable_at(NewPrize const& prize, UnixSeconds now)
{
    return prize.stock > 0 && prize.expires_at > now && !prize.paused;
}

// A prize that cannot be drawn adds nothing: with others at 0.9 and a probability of 0.3, the sum
// is 1.2, but stays 0.9 while the prize is paused.
double odds_with(double others, NewPrize const& prize, UnixSeconds now)
{
    return drawable_at(prize, now) ? others + prize.probability : others;
}

bool odds_over_one(double odds) { return odds > 1.0 + odds_slack; }

std::string audit_text(NewContent const& c)
{
    return "分组=" + std::to_string(c.group) + "；标题=" + c.title + "；来源=" + c.source
        + "；类型=" + std::to_string(c.kind) + "；图片=" + c.picture + "；正文=" + c.text;
}

std::string audit_text(NewPrize const& p)
{
    char odds[32];
    // Six significant digits print 0.25 as "0.25" without trailing zeros, and even exponent form
    // fits the buffer.
    std::snprintf(odds, sizeof odds, "%.6g", p.probability);
    return std::string(p.paused ? "已暂停；" : "") + "简称=" + p.short_name + "；描述=" + p.description
        + "；领取方式=" + std::to_string(static_cast<int>(p.delivery)) + "；库存=" + std::to_string(p.stock)
        + "；中奖概率=" + odds + "；截止=" + format_time(p.expires_at) + "；图片=" + p.picture;
}

} // namespace starpick::server
