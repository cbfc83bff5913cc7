// The replies the app reads, compared whole: a field out of place, a missing
// escape or a wrong time fails.
#include "server/xml_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace starpick::server {
namespace {

// Begins each reply, its line break included. The expected texts wrap it in std::string because
// two character pointers cannot be joined with +.
constexpr char const* head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Two entries cover the two extremes: one with each field filled and characters to escape, one
// with empty texts, no picture and time 0.
TEST(ServerXmlReply, ContentRecordsHoldTheirEightFieldsInOrderEscaped)
{
    // Entry 7 spreads the four escaped characters, < > & and the double quote, over title, source
    // and text, while the Chinese characters must come through unchanged. Its time of
    // 1'700'000'000 seconds is 2023-11-14 22:13:20 in UTC, so a conversion to local time would
    // fail in most zones.
    std::vector<ContentEntry> const entries {
        { .id = 7,
            .group = 2,
            .title = "鲜果<店>",
            .source = "A & B",
            .text = "\"满减\"",
            .created_at = 1'700'000'000,
            .kind = 1,
            .picture = "fruit.jpg" },
        { .id = 8, .group = 0, .title = "t", .source = "", .text = "", .created_at = 0, .kind = 3, .picture = "" },
    };
    // Adjacent literals join without a gap, so the records must carry no white space between
    // elements. For entry 8 the empty picture gives an empty element without the /pictures/
    // prefix, but time 0 is still written out as the start of 1970.
    EXPECT_EQ(content_records(entries),
        std::string(head)
            + "<list>"
              "<data><id>7</id><group>2</group><title>鲜果&lt;店&gt;</title><source>A &amp; B</source>"
              "<text>&quot;满减&quot;</text><createdAt>2023-11-14 22:13:20</createdAt><kind>1</kind>"
              "<picturePath>/pictures/fruit.jpg</picturePath></data>"
              "<data><id>8</id><group>0</group><title>t</title><source></source><text></text>"
              "<createdAt>1970-01-01 00:00:00</createdAt><kind>3</kind><picturePath></picturePath></data>"
              "</list>\n");
    // No entries still give the root element, so the reply stays a well-formed document.
    EXPECT_EQ(content_records({}), std::string(head) + "<list></list>\n");
}

TEST(ServerXmlReply, PrizeRecordsHoldTheirNineFieldsWithAbsolutePictures)
{
    // The expiry, 1'735'689'600, is midnight UTC at the start of 2025; the creation time is 86'401
    // seconds earlier, one second before midnight two dates back. Entry 32 sets neither time and
    // must print as time 0.
    std::vector<PrizeEntry> const entries {
        { .id = 31,
            .prize_id = 4,
            .text = "电影票 2张",
            .redeemed = true,
            .picture = "ticket.png",
            .expires_at = 1'735'689'600,
            .created_at = 1'735'603'199,
            .delivery = DeliveryKind::Short },
        { .id = 32, .prize_id = 5, .text = "t", .redeemed = false, .picture = "", .delivery = DeliveryKind::Full },
    };
    // Fields follow the reply's order, not the struct's: prizeId comes after text. The base passed
    // in goes before /pictures/, unlike in content records, and is dropped too when the picture is
    // empty.
    EXPECT_EQ(prize_records(entries, "http://h:1"),
        std::string(head)
            + "<list>"
              "<data><id>31</id><status>1</status><text>电影票 2张</text><prizeId>4</prizeId><redeemed>1</redeemed>"
              "<picture>http://h:1/pictures/ticket.png</picture><expiry>2025-01-01 00:00:00</expiry>"
              "<createdAt>2024-12-30 23:59:59</createdAt><deliveryKind>1</deliveryKind></data>"
              "<data><id>32</id><status>1</status><text>t</text><prizeId>5</prizeId><redeemed>0</redeemed>"
              "<picture></picture><expiry>1970-01-01 00:00:00</expiry><createdAt>1970-01-01 00:00:00</createdAt>"
              "<deliveryKind>2</deliveryKind></data>"
              "</list>\n");
}

TEST(ServerXmlReply, FixedRecordsAndTheManifest)
{
    // Status 0 tells this record from a real prize, which has status 1. Its times are empty, not
    // the 1970 date that a zero time would give.
    EXPECT_EQ(no_prize_record(),
        std::string(head)
            + "<list><data><id>0</id><status>0</status><text></text><prizeId>0</prizeId><redeemed>0</redeemed>"
              "<picture></picture><expiry></expiry><createdAt></createdAt><deliveryKind>0</deliveryKind></data>"
              "</list>\n");
    // Here group and kind are empty and just the id is 0, whereas the record for no prize writes 0
    // in its number fields.
    EXPECT_EQ(missing_content_record(),
        std::string(head)
            + "<list><data><id>0</id><group></group><title></title><source></source><text></text>"
              "<createdAt></createdAt><kind></kind><picturePath></picturePath></data></list>\n");
    // The & in the package address must be escaped here as well. Element names differ from the
    // field names: name goes out as gamename, package_address as apkPath2014.
    EXPECT_EQ(manifest_document({ .version = "1.2.0",
                  .name = "摘星星",
                  .package_address = "http://h:1/download/app/a&b.apk",
                  .package_sha256 = "ab01" }),
        std::string(head)
            + "<versions><version>1.2.0</version><gamename>摘星星</gamename>"
              "<apkPath2014>http://h:1/download/app/a&amp;b.apk</apkPath2014><apkSha256>ab01</apkSha256>"
              "</versions>\n");
}

} // namespace
} // namespace starpick::server
