/*
 * Checks the text of the addresses that `urls` builds: paths, parameter order, percent-encoding,
 * and the flag picked for the first load. Plain inputs are compared as whole addresses, while
 * inputs that hold query syntax go through parameter_names, which shows whether a value has
 * spilled into a parameter of its own. The activity calls take the result of activity_base, the
 * others the bare base address. The value of `r` is passed in as text, so the addresses are the
 * same on every run.
 */
#include "protocol/urls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace starpick {
namespace {

// Has no trailing slash; the expected addresses begin their path with one right after it.
constexpr char const* base_url = "http://s";
// Digits only, so percent-encoding leaves it unchanged and the expected addresses can hold it
// literally.
constexpr char const* test_imei = "860000000000001";

// The parameter names of an address's query, in order; the empty first
// parameter of the claim shows as "".
std::vector<std::string> parameter_names(std::string const& url)
{
    std::vector<std::string> names;
    // Without a `?` the result is an empty list, which differs from the list with one empty name
    // that a bare trailing `?` gives.
    std::size_t at = url.find('?');
    if (at == std::string::npos)
        return names;
    std::string query = url.substr(at + 1);
    std::size_t start = 0;
    // Cuts at each `&` and leaves after the part that has none behind it. For
    // `?&sendPrize.id=7&r=0.5` the first `&` is at 0, so the names are "", "sendPrize.id" and "r".
    for (;;) {
        std::size_t end = query.find('&', start);
        std::string part = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A part without `=` makes find return npos, and substr then keeps the whole part as the
        // name.
        names.push_back(part.substr(0, part.find('=')));
        if (end == std::string::npos)
            break;
        // After a trailing `&` this equals the query's length, where substr still returns an empty
        // string instead of throwing, so the last empty parameter is listed too.
        start = end + 1;
    }
    return names;
}

TEST(Urls, EveryOperationHasItsAddressAndParametersInOrder)
{
    std::string const activity = urls::activity_base(base_url);
    struct Case {
        char const* name;
        std::string url;
        std::string expected;
    };
    // The comparison covers the whole address, so swapping two parameters fails here even if a
    // server would read them alike. versions_manifest is the one case that carries no user
    // identifier.
    Case const cases[] = {
        { "appLogin", urls::appLogin(base_url, test_imei, "0.5"),
            "http://s/officialadmin/contentInterface/contentOperation!appLogin?appType=1&userIdentifying="
            "860000000000001&r=0.5" },
        { "appLogout", urls::appLogout(base_url, test_imei, "0.25"),
            "http://s/officialadmin/contentInterface/contentOperation!appLogout?appType=1&userIdentifying="
            "860000000000001&r=0.25" },
        { "getAdvInfoByFlag", urls::getAdvInfoByFlag(base_url, "all", test_imei, "0.1"),
            "http://s/officialadmin/contentInterface/contentOperation!getAdvInfoByFlag?flag=all&userIdentifying="
            "860000000000001&r=0.1" },
        { "getContentInfoById", urls::getContentInfoById(base_url, "41", test_imei, "0.5"),
            "http://s/officialadmin/contentInterface/contentOperation!getContentInfoById?id=41&userIdentifying="
            "860000000000001&r=0.5" },
        { "delAdvInfoById", urls::delAdvInfoById(base_url, "41", test_imei, "0.5"),
            "http://s/officialadmin/contentInterface/contentOperation!delAdvInfoById?id=41&userIdentifying="
            "860000000000001&r=0.5" },
        // Carries the identifier too, so that the server deletes a prize only for its owner.
        { "delPrizeInfoById", urls::delPrizeInfoById(base_url, "7", test_imei, "0.5"),
            "http://s/officialadmin/contentInterface/contentOperation!delPrizeInfoById?id=7&userIdentifying="
            "860000000000001&r=0.5" },
        { "queryMyPrizes", urls::queryMyPrizes(activity, test_imei, "0.5"),
            "http://s/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=860000000000001&r=0.5" },
        { "draw", urls::draw(activity, test_imei, "0.75"),
            "http://s/officialadmin/activity/star!draw?userIdentifying=860000000000001&r=0.75" },
        { "versions_manifest", urls::versions_manifest(base_url, "0.1"), "http://s/download/app/versions.xml?r=0.1" },
    };
    // EXPECT rather than ASSERT, so one wrong address does not hide the results of the cases after
    // it.
    for (auto const& c : cases)
        EXPECT_EQ(c.url, c.expected) << c.name;
}

TEST(Urls, ClaimQueryDependsOnTheDeliveryKind)
{
    std::string const activity = urls::activity_base(base_url);
    // The values mix characters that must be encoded with some that must not: `&` becomes %26, `@`
    // becomes %40, a space becomes %20 and not `+`, and Chinese text becomes its UTF-8 bytes,
    // while digits, dots and hyphens stay as they are.
    urls::Claim claim { .prize_id = "7",
        .imei = test_imei,
        .receiver = "张三",
        .email = "a&b@x.cn",
        .address = "北京市 朝阳区 1号",
        .contact = "138-0000-0000",
        .postcode = "100000",
        .delivery = DeliveryKind::Short };

    // Short delivery: no address and no postcode, even when the form holds them.
    EXPECT_EQ(urls::saveReceiveInfo(activity, claim, "0.5"),
        "http://s/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=7"
        "&sendPrize.userIdentifying=860000000000001"
        "&sendPrize.receiver=%E5%BC%A0%E4%B8%89"
        "&sendPrize.receiverEmail=a%26b%40x.cn"
        "&sendPrize.contact=138-0000-0000"
        "&r=0.5");

    // Nothing else in the claim changes, so the difference comes from the delivery kind alone: the
    // address appears between e-mail and contact, the postcode between contact and `r`.
    claim.delivery = DeliveryKind::Full;
    EXPECT_EQ(urls::saveReceiveInfo(activity, claim, "0.5"),
        "http://s/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=7"
        "&sendPrize.userIdentifying=860000000000001"
        "&sendPrize.receiver=%E5%BC%A0%E4%B8%89"
        "&sendPrize.receiverEmail=a%26b%40x.cn"
        "&sendPrize.address=%E5%8C%97%E4%BA%AC%E5%B8%82%20%E6%9C%9D%E9%98%B3%E5%8C%BA%201%E5%8F%B7"
        "&sendPrize.contact=138-0000-0000"
        "&sendPrize.postcode=100000"
        "&r=0.5");

    // Empty fields still go out as empty parameters, in their places.
    urls::Claim empty { .prize_id = "9", .delivery = DeliveryKind::Full };
    EXPECT_EQ(urls::saveReceiveInfo(activity, empty, "0.5"),
        "http://s/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=9&sendPrize.userIdentifying="
        "&sendPrize.receiver=&sendPrize.receiverEmail=&sendPrize.address=&sendPrize.contact=&sendPrize.postcode="
        "&r=0.5");
}

// Hostile identifiers, ids and typed values stay single values: no address
// gains a parameter, and `r` stays the last one.
TEST(Urls, OutsideValuesCannotAddParameters)
{
    // A raw `&` would start another parameter and a raw `#` would end the query, so these values
    // change the address's structure unless they are encoded.
    std::string const imei = "x&userIdentifying=victim#";
    std::string const id = "7&id=8";
    std::string const evil = "a&r=1&b=#c";
    std::string const activity = urls::activity_base(base_url);
    urls::Claim claim { .prize_id = id,
        .imei = imei,
        .receiver = evil,
        .email = evil,
        .address = evil,
        .contact = evil,
        .postcode = evil,
        .delivery = DeliveryKind::Full };

    using Names = std::vector<std::string>;
    struct Case {
        char const* name;
        std::string url;
        Names names;
    };
    // The expected names are the same as for ordinary values. If the `&r=1` inside a claim field
    // went out raw, a second `r` would show up in the list.
    Case const cases[] = {
        { "appLogin", urls::appLogin(base_url, imei, "0.5"), { "appType", "userIdentifying", "r" } },
        { "appLogout", urls::appLogout(base_url, imei, "0.5"), { "appType", "userIdentifying", "r" } },
        { "getAdvInfoByFlag", urls::getAdvInfoByFlag(base_url, "all&flag=5", imei, "0.5"),
            { "flag", "userIdentifying", "r" } },
        { "getContentInfoById", urls::getContentInfoById(base_url, id, imei, "0.5"), { "id", "userIdentifying", "r" } },
        { "delAdvInfoById", urls::delAdvInfoById(base_url, id, imei, "0.5"), { "id", "userIdentifying", "r" } },
        { "delPrizeInfoById", urls::delPrizeInfoById(base_url, id, imei, "0.5"), { "id", "userIdentifying", "r" } },
        { "queryMyPrizes", urls::queryMyPrizes(activity, imei, "0.5"), { "userIdentifying", "r" } },
        { "draw", urls::draw(activity, imei, "0.5"), { "userIdentifying", "r" } },
        { "saveReceiveInfo", urls::saveReceiveInfo(activity, claim, "0.5"),
            { "", "sendPrize.id", "sendPrize.userIdentifying", "sendPrize.receiver", "sendPrize.receiverEmail",
                "sendPrize.address", "sendPrize.contact", "sendPrize.postcode", "r" } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(parameter_names(c.url), c.names) << c.name;
        // A raw `#` would begin the fragment, which clients do not send, and everything after it,
        // `r` included, would be lost to the server.
        EXPECT_EQ(c.url.find('#'), std::string::npos) << c.name;
        EXPECT_TRUE(c.url.ends_with("&r=0.5")) << c.name;
    }
    // The names alone do not show that the values survived. Here `7&id=8` must arrive as
    // `7%26id%3D8`, with both the `&` and the `=` encoded rather than dropped.
    EXPECT_NE(urls::getContentInfoById(base_url, id, imei, "0.5").find("id=7%26id%3D8&userIdentifying=x%26"),
        std::string::npos);
}

TEST(Urls, FirstLoadFlagIsTheRoundedPickFromOneToFive)
{
    struct Case {
        double u;
        char const* flag;
    };
    // The flag is 1 + 4u rounded to the nearest whole number, halves going up: 0.125 gives 1.5 and
    // so "2", 0.3749 gives 2.4996 and so "2", 0.375 gives 2.5 and so "3". The limits are eighths,
    // which a double holds exactly, so the cases can sit right on them.
    constexpr Case cases[] = {
        { 0.0, "1" },
        { 0.1249, "1" },
        { 0.125, "2" }, // 0.5 rounds up
        { 0.3749, "2" },
        { 0.375, "3" },
        { 0.625, "4" },
        { 0.8749, "4" },
        { 0.875, "5" },
        { 0.9999999999999999, "5" },
        // Outside [0, 1): held to the ends.
        { -0.5, "1" },
        { 1.0, "5" },
        { 7.0, "5" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(urls::first_load_flag(c.u), c.flag) << c.u;
    // NaN compares false with every number, so an ordinary range check can let it through; it has
    // to end up at the low flag like values below 0.
    EXPECT_EQ(urls::first_load_flag(std::nan("")), "1");

    // Evenly spread values: "1" and "5" an eighth each, the others a quarter.
    constexpr int steps = 8000;
    int counts[5] {};
    // The added 0.5 keeps samples off the limits: 0.125 falls between i = 999 and i = 1000, so i
    // from 0 to 999 count as "1" and 1000 to 2999 as "2". That makes the counts exact, with no
    // tolerance needed. The index relies on the flag being a digit from 1 to 5.
    for (int i = 0; i < steps; ++i)
        ++counts[urls::first_load_flag((i + 0.5) / steps)[0] - '1'];
    EXPECT_EQ(counts[0], 1000);
    EXPECT_EQ(counts[1], 2000);
    EXPECT_EQ(counts[2], 2000);
    EXPECT_EQ(counts[3], 2000);
    EXPECT_EQ(counts[4], 1000);
}

} // namespace
} // namespace starpick
