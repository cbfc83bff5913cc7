/*
 * Exercises the readers that turn a server reply into records or an outcome. The XML readers share
 * one rule: data elements below the root are records, and the texts of their child elements are
 * the fields. On top of that each reader filters by id, status or redeemed flag. Replies come from
 * fixture files or are built in place by small helpers. The last test counts heap allocations
 * through a replaced operator new, to show that the work grows in step with the number of records.
 */
#include "protocol/reply_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
// Every plain `new` in this test program, counted.
std::size_t allocations = 0;
} // namespace

// Replaces the global operator, so it must stay outside any namespace, and it counts for the whole
// program, test framework included. The counter is a plain integer, so a difference between two
// readings means something only while one thread allocates.
void* operator new(std::size_t size)
{
    ++allocations;
    // malloc may return null for a size of 0, which would look like running out of memory, whereas
    // new must return a valid pointer; hence at least one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Memory from the operator above comes from malloc, so both forms of delete must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace starpick {
namespace {

using Records = std::vector<Record>;

// Reads a file from the test data folder unchanged; binary mode keeps its line ends as they are
// stored.
std::string fixture(std::string const& name)
{
    std::ifstream in(std::string(PROTOCOL_TEST_DATA) + "/" + name, std::ios::binary);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return. A missing file is reported here and then reads as empty text.
    EXPECT_TRUE(in) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A reply document of the given records, each field in an element of its own.
std::string reply_of(Records const& records)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<list>";
    for (auto const& record : records) {
        out += "<data>";
        // Values go in unescaped, so a record given here must not contain "<" or "&". An empty
        // value still makes an element and so keeps its place among the fields.
        for (auto const& value : record)
            out += "<f>" + value + "</f>";
        out += "</data>";
    }
    return out + "</list>";
}

// A prize record of nine fields with the given id, status and redeemed.
Record prize_record(std::string id, std::string status, std::string redeemed)
{
    // Id, status and redeemed are the first, second and fifth fields; the other six are fixed.
    // With nine fields the record is of the prize kind.
    return { std::move(id), std::move(status), "t", "3", std::move(redeemed), "http://p/x.png", "e", "c", "2" };
}

// Eight fields, so of the content kind, with an empty picture path at the end.
Record content_record(std::string id) { return { std::move(id), "2", "title", "source", "text", "c", "1", "" }; }

TEST(ReadRecords, OddRepliesKeepOnlyDataElementsAndTheirFieldTexts)
{
    struct Case {
        char const* file;
        Records records;
    };
    // An empty element stays in the record as empty text, which keeps the later fields in
    // position. Markup inside a field is dropped while its text is joined, and CDATA is taken
    // literally, so "<b>" survives there.
    Case const cases[] = {
        // Other elements, a data element of another case, no data element at all.
        { "no_data.xml", {} },
        // Comments, processing instructions, attributes, white space and blank
        // lines between fields; a data element below another element.
        { "spaced_fields.xml", { { "12", "", "  two words  " }, { "13" } } },
        { "cdata.xml", { { "3", "<b>粗体</b> & more", "before inside after", "" } } },
        { "nested_fields.xml", { { "5", "第一段第二段 粗斜尾", "http://example.invalid/p.png", "星 星", "" } } },
        { "server/getAdvInfoByFlag_random_empty.xml", {} },
    };
    for (auto const& c : cases) {
        auto records = read_records(fixture(c.file), "test");
        ASSERT_TRUE(records.ok()) << c.file << ": " << records.error().message;
        EXPECT_EQ(*records, c.records) << c.file;
    }
}

TEST(ReadRecords, NeverLooksAtTheRootsNameOrAttributes)
{
    // Replies written out in full, for shapes that reply_of cannot build.
    struct Case {
        char const* name;
        char const* reply;
        Records records;
    };
    // The root itself is never a record, even when it is named data; only elements below it are. A
    // data element without fields is still a record, an empty one, so { {} } differs from {}. Text
    // standing directly in data is ignored, and "\r\n" arrives as "\n", as XML prescribes.
    Case const cases[] = {
        { "any root name", "<whatever a='1'><data><x>1</x><y>2</y></data></whatever>", { { "1", "2" } } },
        { "root named data", "<data><data><x>1</x></data></data>", { { "1" } } },
        { "root alone is no record", "<data><x>1</x></data>", {} },
        { "empty root", "<list/>", {} },
        { "data without fields", "<list><data a='1' b='2'/></list>", { {} } },
        { "text directly in data is no field", "<list><data>stray<x>1</x>text</data></list>", { { "1" } } },
        { "entities", "<list><data><x>&lt;&amp;&#x661F;&quot;</x></data></list>", { { "<&星\"" } } },
        { "byte order mark", "\xEF\xBB\xBF<list><data><x>1</x></data></list>", { { "1" } } },
        { "line ends", "<list><data><x>a\r\nb</x></data></list>", { { "a\nb" } } },
    };
    for (auto const& c : cases) {
        auto records = read_records(c.reply, "test");
        ASSERT_TRUE(records.ok()) << c.name << ": " << records.error().message;
        EXPECT_EQ(*records, c.records) << c.name;
    }
}

TEST(ReadRecords, NotWellFormedIsAnErrorNamingTheReadingAndTheOffset)
{
    using Reader = std::function<std::string(std::string const&)>;
    // Generic, because the readers return results of different types. A reader that wrongly
    // succeeds yields "(read)", which cannot start with the expected message.
    auto error_of = [](auto result) { return result.ok() ? std::string("(read)") : result.error().message; };
    struct Reading {
        char const* place;
        Reader read;
    };
    // Each entry pairs a reader with the name its errors must begin with. The prize detail also
    // needs an id, but the reply fails to parse before any id is compared.
    Reading const readings[] = {
        { "content list", [&](auto const& r) { return error_of(read_content_list(r)); } },
        { "random content", [&](auto const& r) { return error_of(read_random_content(r)); } },
        { "content detail", [&](auto const& r) { return error_of(read_content_detail(r)); } },
        { "prize list", [&](auto const& r) { return error_of(read_prize_list(r)); } },
        { "prize detail", [&](auto const& r) { return error_of(read_prize_detail(r, "7")); } },
        { "draw", [&](auto const& r) { return error_of(read_draw(r)); } },
    };
    // Besides broken documents, this includes the bare words and numbers that the delete and claim
    // readers understand; here they are errors like any other text that is not XML.
    std::string const replies[] = {
        fixture("truncated.xml"),
        fixture("html_error.html"),
        "",
        "prize_overdue",
        "1",
        "<list><data><id>1</id></list>",
    };
    for (auto const& reading : readings) {
        for (auto const& reply : replies) {
            std::string message = reading.read(reply);
            // Only the part before the number is compared, since the offset differs from reply to
            // reply.
            EXPECT_TRUE(message.starts_with(std::string(reading.place) + ": not well-formed XML at offset "))
                << reading.place << " / " << reply.substr(0, 20) << ": " << message;
        }
    }
    // The offset is where the reader gave up: here inside the mismatched end
    // tag "</list>", which starts at offset 22.
    std::string message = error_of(read_content_list("<list><data><id>1</id></list>"));
    std::string const prefix = "content list: not well-formed XML at offset ";
    ASSERT_TRUE(message.starts_with(prefix)) << message;
    int offset = std::stoi(message.substr(prefix.size()));
    // The tag "</list>" is 7 characters long and so ends at 29. The range accepts any place within
    // it and does not tie the test to where exactly the parser stops.
    EXPECT_GE(offset, 22) << message;
    EXPECT_LE(offset, 29) << message;
}

// A login page from a network may be valid XML, and without this rule it would pass as an empty or
// even a filled reply.
TEST(ReadRecords, AWebPageIsNoReplyThoughItIsWellFormed)
{
    using Reader = std::function<std::string(std::string const&)>;
    auto error_of = [](auto result) { return result.ok() ? std::string("(read)") : result.error().message; };
    struct Reading {
        char const* place;
        Reader read;
    };
    // The claim reader takes part as well. It returns its message directly instead of a result, so
    // it needs no error_of.
    Reading const readings[] = {
        { "content list", [&](auto const& r) { return error_of(read_content_list(r)); } },
        { "random content", [&](auto const& r) { return error_of(read_random_content(r)); } },
        { "content detail", [&](auto const& r) { return error_of(read_content_detail(r)); } },
        { "prize list", [&](auto const& r) { return error_of(read_prize_list(r)); } },
        { "prize detail", [&](auto const& r) { return error_of(read_prize_detail(r, "1")); } },
        { "draw", [&](auto const& r) { return error_of(read_draw(r)); } },
        { "claim", [&](auto const& r) { return read_claim(r).message; } },
    };
    // A page's root is `html` in any case and with any prefix, even with
    // records among its children.
    std::string const pages[] = {
        fixture("captive_portal.xhtml"),
        "<HTML><data><id>1</id></data></HTML>",
        "<h:Html xmlns:h='http://www.w3.org/1999/xhtml'><data><id>1</id></data></h:Html>",
    };
    for (auto const& reading : readings) {
        for (auto const& page : pages) {
            // Compares the whole message, as no offset follows. The root is checked before any
            // record, so the data elements in the last two pages change nothing.
            EXPECT_EQ(reading.read(page), std::string(reading.place) + ": an HTML page, not a reply")
                << reading.place << " / " << page.substr(0, 30);
        }
    }
    // The page holds a data element, which would otherwise be enough for an accepted claim. Taking
    // it for one would tell the user that a claim went through when it never reached the server.
    EXPECT_EQ(read_claim(pages[1]).outcome, ClaimOutcome::ServerFault);
    // Only the whole name counts: other roots are replies as always.
    for (char const* root : { "htm", "xhtml", "html5", "list" }) {
        // Each of these names resembles html or contains it, yet the record below is read
        // normally.
        std::string reply = std::string("<") + root + "><data><id>4</id></data></" + root + ">";
        auto records = read_records(reply, "test");
        ASSERT_TRUE(records.ok()) << root;
        EXPECT_EQ(*records, Records({ { "4" } })) << root;
    }
}

TEST(ReadContent, ListAndRandomSkipRecordsWhoseIdIsZero)
{
    // Unreadable, blank and fractional ids below 1 all count as zero and drop out. The id -1 is
    // not zero and stays, and so does a record of three fields, since the number of fields is not
    // checked here.
    std::string const reply = reply_of({
        content_record("41"),
        content_record("0"),
        content_record(""),
        content_record("abc"),
        content_record("0.5"),
        { "42", "only", "three" },
        content_record("-1"),
    });
    Records const kept { content_record("41"), { "42", "only", "three" }, content_record("-1") };

    auto list = read_content_list(reply);
    ASSERT_TRUE(list.ok()) << list.error().message;
    EXPECT_EQ(*list, kept);

    auto caught = read_random_content(reply);
    ASSERT_TRUE(caught.ok()) << caught.error().message;
    EXPECT_EQ(*caught, kept);

    // When every record is dropped the result is an empty list and not an error, so a caller must
    // tell the two apart.
    auto none = read_random_content(reply_of({ content_record("0") }));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

// Takes the first data element or nothing. It does not search on, so a first record with id 0
// hides a good one behind it.
TEST(ReadContent, DetailReadsOnlyTheFirstDataElement)
{
    Record const item { "41", "2", "t", "s", "正文", "c", "1", "/pictures/a.png" };
    struct Case {
        char const* name;
        std::string reply;
        std::optional<Record> item;
    };
    // An absent item is a successful reading without a value. Other elements before the first data
    // element are skipped and do not count as the first.
    Case const cases[] = {
        { "one item", reply_of({ item }), item },
        { "first one wins", reply_of({ item, content_record("42") }), item },
        { "first has id 0, a later one would match", reply_of({ content_record("0"), item }), std::nullopt },
        { "no data element", reply_of({}), std::nullopt },
        { "other elements first", "<list><count>1</count><data><id>5</id></data></list>", Record { "5" } },
    };
    for (auto const& c : cases) {
        auto detail = read_content_detail(c.reply);
        ASSERT_TRUE(detail.ok()) << c.name << ": " << detail.error().message;
        EXPECT_EQ(*detail, c.item) << c.name;
    }
}

TEST(ReadPrizes, BasketListHoldsHeldPrizesInOrderAndCountsRedeemed)
{
    // Three of the eight are held (1, 3 and 8) and three are redeemed (2, 4 and 7). Records 5 and
    // 6 are neither, so they appear in no list and in no count.
    std::string const reply = reply_of({
        prize_record("1", "1", "0"), // held
        prize_record("2", "1", "1"), // redeemed
        prize_record("3", "1", ""), // held: empty redeemed reads as 0
        prize_record("4", "0", "1"), // redeemed whatever its status
        prize_record("5", "0", "0"), // ignored
        prize_record("6", "1", "x"), // ignored
        prize_record("7", "x", "1"), // redeemed
        { "8", "1" }, // held: missing fields read as empty
    });
    auto list = read_prize_list(reply);
    ASSERT_TRUE(list.ok()) << list.error().message;
    Records const held { prize_record("1", "1", "0"), prize_record("3", "1", ""), { "8", "1" } };
    // The comparison covers order and every field, so held prizes must pass through unchanged, in
    // the order of the reply.
    EXPECT_EQ(list->held, held);
    EXPECT_EQ(list->redeemed, 3u);

    // A user whose only prizes are redeemed holds nothing but has a count:
    // with an empty content list, the first load then asks for "1" to "5".
    auto content = read_content_list(reply_of({ content_record("0") }));
    // Both prizes count as redeemed although the second has status 0. The count is what tells this
    // user from one who never had a prize.
    auto redeemed_only = read_prize_list(reply_of({ prize_record("2", "1", "1"), prize_record("4", "0", "1") }));
    ASSERT_TRUE(content.ok() && redeemed_only.ok());
    EXPECT_TRUE(content->empty());
    EXPECT_TRUE(redeemed_only->held.empty());
    EXPECT_EQ(redeemed_only->redeemed, 2u);

    auto empty = read_prize_list(fixture("no_data.xml"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->held.empty());
    EXPECT_EQ(empty->redeemed, 0u);
}

// Matches the id by value and takes the first record whose status is 1. Whether the prize is
// redeemed plays no part.
TEST(ReadPrizes, DetailIsTheFirstActiveRecordWithTheTappedId)
{
    // Same id and status, but this one is redeemed and the next is not. The differing texts show
    // which was chosen, so a reader that preferred the unredeemed one would be caught.
    Record const first { "9", "1", "first", "3", "1", "", "", "", "2" };
    Record const second { "9", "1", "second", "3", "0", "", "", "", "2" };
    std::string const reply = reply_of({ prize_record("9", "0", "0"), first, second, prize_record("10", "1", "0") });
    struct Case {
        char const* tapped;
        std::optional<Record> shown;
    };
    // "09" finds record 9 because ids are compared as numbers. Blank text reads as 0 and no record
    // here has that id, while "x" is no number and matches nothing.
    Case const cases[] = {
        { "9", first }, // status 0 skipped; a redeemed prize whose status is still 1 opens
        { "09", first },
        { "10", prize_record("10", "1", "0") },
        { "11", std::nullopt },
        { "x", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        auto detail = read_prize_detail(reply, c.tapped);
        ASSERT_TRUE(detail.ok()) << c.tapped << ": " << detail.error().message;
        EXPECT_EQ(*detail, c.shown) << c.tapped;
    }
}

// A record counts as won only if the prize is held, so one already redeemed is no prize despite
// its id of 7. A reply without data elements gives no outcomes at all, which differs from one
// NoPrize.
TEST(ReadPrizes, DrawGivesOneOutcomePerRecordInOrder)
{
    using Outcomes = std::vector<DrawOutcome>;
    struct Case {
        char const* name;
        std::string reply;
        Outcomes outcomes;
    };
    Case const cases[] = {
        { "a held prize", reply_of({ prize_record("7", "1", "0") }), { DrawOutcome::Won } },
        { "empty redeemed", reply_of({ prize_record("7", "1", "") }), { DrawOutcome::Won } },
        { "no prize", reply_of({ prize_record("0", "0", "0") }), { DrawOutcome::NoPrize } },
        { "a redeemed record", reply_of({ prize_record("7", "1", "1") }), { DrawOutcome::NoPrize } },
        { "no data element", reply_of({}), {} },
        { "in document order", reply_of({ prize_record("0", "0", "0"), prize_record("7", "1", "0") }),
            { DrawOutcome::NoPrize, DrawOutcome::Won } },
    };
    for (auto const& c : cases) {
        auto draw = read_draw(c.reply);
        ASSERT_TRUE(draw.ok()) << c.name << ": " << draw.error().message;
        Outcomes outcomes;
        // Only the outcomes are compared in the table; the record that travels with each is
        // checked once below.
        for (auto const& entry : *draw)
            outcomes.push_back(entry.outcome);
        EXPECT_EQ(outcomes, c.outcomes) << c.name;
    }
    auto won = read_draw(reply_of({ prize_record("7", "1", "0") }));
    ASSERT_TRUE(won.ok() && won->size() == 1);
    EXPECT_EQ(won->front().record, prize_record("7", "1", "0"));
}

// This reply is bare text and not XML. Blank text reads as 0 and so fails like an explicit "0",
// and "1abc" fails because the whole text must be a number. There is no separate error: whatever
// cannot be read is a failed delete.
TEST(ReadPlainText, DeleteReplyIsDoneForAnyNonZeroNumber)
{
    struct Case {
        char const* reply;
        DeleteOutcome outcome;
    };
    constexpr Case cases[] = {
        { "1", DeleteOutcome::Done },
        { "2", DeleteOutcome::Done },
        { "-1", DeleteOutcome::Done },
        { "1\n", DeleteOutcome::Done },
        { "0", DeleteOutcome::Failed },
        { "0.0", DeleteOutcome::Failed },
        { "", DeleteOutcome::Failed },
        { "word", DeleteOutcome::Failed },
        { "1abc", DeleteOutcome::Failed },
        { "<list><data><id>1</id></data></list>", DeleteOutcome::Failed },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_delete(c.reply), c.outcome) << '"' << c.reply << '"';
}

TEST(ReadPlainText, ClaimIsExpiredAcceptedOrAServerFault)
{
    struct Case {
        char const* name;
        std::string reply;
        ClaimOutcome outcome;
        char const* message;
    };
    // The word must match exactly and is looked for before any XML is read. With a line end it is
    // no longer that word, goes to the XML reader and becomes a fault there. Within XML only the
    // presence of a data element counts, not its content, so even an empty one accepts the claim.
    Case const cases[] = {
        { "exactly overdue", "prize_overdue", ClaimOutcome::Expired, "" },
        { "overdue inside XML", "<list><data><x>prize_overdue</x></data></list>", ClaimOutcome::Accepted, "" },
        { "overdue with a line end", "prize_overdue\n", ClaimOutcome::ServerFault,
            "claim: not well-formed XML at offset" },
        { "XML without data", "<list><message>prize_overdue</message></list>", ClaimOutcome::ServerFault,
            "claim: no data element" },
        { "data without fields", "<list><data/></list>", ClaimOutcome::Accepted, "" },
        { "empty", "", ClaimOutcome::ServerFault, "claim: not well-formed XML at offset 0" },
        { "error page", fixture("html_error.html"), ClaimOutcome::ServerFault, "claim: not well-formed XML" },
        { "truncated", fixture("truncated.xml"), ClaimOutcome::ServerFault, "claim: not well-formed XML" },
    };
    for (auto const& c : cases) {
        ClaimReply claim = read_claim(c.reply);
        EXPECT_EQ(claim.outcome, c.outcome) << c.name;
        // Compares only the beginning, so the table can leave out the offsets. For the rows with
        // an empty text this holds trivially; the next check covers them.
        EXPECT_TRUE(claim.message.starts_with(c.message)) << c.name << ": " << claim.message;
        // A message is present exactly when the outcome is a server fault, so expired and accepted
        // claims must carry none.
        EXPECT_EQ(claim.message.empty(), c.outcome != ClaimOutcome::ServerFault) << c.name;
    }
}

// The reference server's replies, one fixture per operation and outcome.
TEST(ReadServerReplies, EveryOperationReadsAsTheAppNeedsIt)
{
    auto list = read_content_list(fixture("server/getAdvInfoByFlag_all.xml"));
    ASSERT_TRUE(list.ok()) << list.error().message;
    // Stops the test if the size is wrong, as the lines below index both records.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(kind_of((*list)[0]), RecordKind::Content);
    EXPECT_EQ((*list)[0].size(), 8u);
    EXPECT_EQ(content::id((*list)[0]), "41");
    // The characters "&" and "<" have to be escaped in the XML and must come back as plain text.
    EXPECT_EQ(content::text((*list)[0]), "今晚 & 明晚 <可见>");
    EXPECT_EQ(content::picturePath((*list)[0]), "/pictures/meteor.png");
    EXPECT_EQ(content::id((*list)[1]), "42");
    EXPECT_EQ(content::text((*list)[1]), "第二行\n第三行");
    // An entry without a picture reads as no value, not as an empty path.
    EXPECT_EQ(content::picturePath((*list)[1]), std::nullopt);

    auto random = read_random_content(fixture("server/getAdvInfoByFlag_random.xml"));
    ASSERT_TRUE(random.ok());
    ASSERT_EQ(random->size(), 1u);
    EXPECT_EQ(content::id(random->front()), "42");
    auto random_empty = read_random_content(fixture("server/getAdvInfoByFlag_random_empty.xml"));
    // Finding nothing to show is a successful reply; the caller sees an empty list and no error.
    ASSERT_TRUE(random_empty.ok());
    EXPECT_TRUE(random_empty->empty());

    auto detail = read_content_detail(fixture("server/getContentInfoById.xml"));
    ASSERT_TRUE(detail.ok() && detail->has_value());
    EXPECT_EQ(content::text(**detail), "今晚 & 明晚 <可见>");
    auto missing = read_content_detail(fixture("server/getContentInfoById_missing.xml"));
    ASSERT_TRUE(missing.ok());
    // The inner optional is empty while the result itself is ok: the item is gone, but the reply
    // could be read.
    EXPECT_EQ(*missing, std::nullopt);

    std::string const prizes_reply = fixture("server/queryMyPrizes.xml");
    auto prizes = read_prize_list(prizes_reply);
    ASSERT_TRUE(prizes.ok()) << prizes.error().message;
    // The reply lists ids 7, 8 and 9. Prize 8 is redeemed, so it is only counted here, yet the
    // same reply can still open it in the detail check below.
    ASSERT_EQ(prizes->held.size(), 2u);
    EXPECT_EQ(prizes->redeemed, 1u);
    Record const& pillow = prizes->held[0];
    Record const& lamp = prizes->held[1];
    EXPECT_EQ(kind_of(pillow), RecordKind::Prize);
    EXPECT_EQ(prize::id(pillow), "7");
    EXPECT_EQ(prize::text(pillow), "星光抱枕");
    EXPECT_EQ(prize::picture(pillow), "http://127.0.0.1:18080/pictures/pillow.png");
    EXPECT_EQ(prize::delivery_of(pillow), DeliveryKind::Short);
    EXPECT_EQ(prize::id(lamp), "9");
    EXPECT_EQ(prize::delivery_of(lamp), DeliveryKind::Full);

    // The server lists every entry with status 1, so a redeemed one still opens.
    auto redeemed_detail = read_prize_detail(prizes_reply, "8");
    ASSERT_TRUE(redeemed_detail.ok() && redeemed_detail->has_value());
    EXPECT_EQ(prize::text(**redeemed_detail), "话费 50 元");
    auto gone = read_prize_detail(prizes_reply, "10");
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(*gone, std::nullopt);

    auto won = read_draw(fixture("server/draw_won.xml"));
    ASSERT_TRUE(won.ok() && won->size() == 1);
    EXPECT_EQ(won->front().outcome, DrawOutcome::Won);
    EXPECT_EQ(prize::id(won->front().record), "7");
    auto nothing = read_draw(fixture("server/draw_no_prize.xml"));
    ASSERT_TRUE(nothing.ok() && nothing->size() == 1);
    EXPECT_EQ(nothing->front().outcome, DrawOutcome::NoPrize);
    // A draw without a prize still carries a full prize record, so the outcome and not the kind of
    // record tells whether something was won.
    EXPECT_EQ(kind_of(nothing->front().record), RecordKind::Prize);

    EXPECT_EQ(read_delete(fixture("server/delete_done.txt")), DeleteOutcome::Done);
    EXPECT_EQ(read_delete(fixture("server/delete_failed.txt")), DeleteOutcome::Failed);

    struct Claim {
        char const* file;
        ClaimOutcome outcome;
    };
    // The last three end in the same outcome, so a caller cannot learn from it why the server
    // turned the claim down; only the message could say more.
    constexpr Claim claims[] = {
        { "server/saveReceiveInfo_accepted.xml", ClaimOutcome::Accepted },
        { "server/saveReceiveInfo_overdue.txt", ClaimOutcome::Expired },
        { "server/saveReceiveInfo_not_found.txt", ClaimOutcome::ServerFault },
        { "server/saveReceiveInfo_redeemed.txt", ClaimOutcome::ServerFault },
        { "server/saveReceiveInfo_incomplete.txt", ClaimOutcome::ServerFault },
    };
    for (auto const& c : claims)
        EXPECT_EQ(read_claim(fixture(c.file)).outcome, c.outcome) << c.file;
}

// Replies of `count` content records and `count` prize records.
std::pair<std::string, std::string> large_replies(int count)
{
    // Built by hand and not by reply_of, with the element names a server reply would use. Ids
    // start at 1 because a content record with id 0 would be dropped from the list.
    std::string content = "<list>";
    std::string prizes = "<list>";
    for (int i = 1; i <= count; ++i) {
        std::string id = std::to_string(i);
        content += "<data><id>" + id + "</id><group>1</group><title>标题</title><source>s</source><text>正文 " + id
            + "</text><createdAt>2023-11-14 22:13:20</createdAt><kind>1</kind><picturePath></picturePath></data>\n";
        // Redeemed is i % 2, so odd ids are redeemed and even ones held. An even count therefore
        // splits into equal halves, and the last prize is held.
        prizes += "<data><id>" + id + "</id><status>1</status><text>t</text><prizeId>3</prizeId><redeemed>"
            + std::to_string(i % 2) + "</redeemed><picture></picture><expiry></expiry><createdAt></createdAt>"
            + "<deliveryKind>2</deliveryKind></data>\n";
    }
    content += "</list>";
    prizes += "</list>";
    return { content, prizes };
}

// Heap allocations made by reading both lists and one detail: work the reader
// does per record shows here, however fast or loaded the machine is.
std::size_t reading_allocations(std::pair<std::string, std::string> const& replies, int count)
{
    // The replies were built before the call, so their allocations are not included.
    std::size_t const before = allocations;
    auto list = read_content_list(replies.first);
    auto prize_list = read_prize_list(replies.second);
    // Asks for the last id, so the reader has to pass every record before it finds a match.
    auto detail = read_prize_detail(replies.second, std::to_string(count));
    // Taken before the check below, which may allocate. The counter only rises, so memory freed
    // along the way does not lower the figure.
    std::size_t const made = allocations - before;
    EXPECT_TRUE(list.ok() && prize_list.ok() && detail.ok());
    return made;
}

TEST(ReadLargeReplies, TenThousandRecordsReadWithWorkThatGrowsWithTheirNumber)
{
    // Must be divisible by 16: an eighth of it is read as well, and both sizes are meant to split
    // evenly into held and redeemed.
    constexpr int count = 10000;
    auto replies = large_replies(count);
    auto list = read_content_list(replies.first);
    auto prize_list = read_prize_list(replies.second);
    auto detail = read_prize_detail(replies.second, std::to_string(count));
    ASSERT_TRUE(list.ok() && prize_list.ok() && detail.ok());
    ASSERT_EQ(list->size(), static_cast<std::size_t>(count));
    // Checking the last record shows that the list was read to its end and in order.
    EXPECT_EQ(content::text(list->back()), "正文 10000");
    EXPECT_EQ(prize_list->held.size(), static_cast<std::size_t>(count / 2));
    EXPECT_EQ(prize_list->redeemed, static_cast<std::size_t>(count / 2));
    ASSERT_TRUE(detail->has_value());
    EXPECT_EQ(prize::id(**detail), "10000");

    // Eight times the records take eight times the allocations, give or take
    // the lists' growth; copying the list per record would take about sixty-four
    // times as many.
    std::size_t small = reading_allocations(large_replies(count / 8), count / 8);
    std::size_t large = reading_allocations(replies, count);
    // The lower bound guards the measurement itself: a counter that missed the work done per
    // record would give a ratio near 1 and slip under the upper bound unnoticed.
    EXPECT_GT(large, 7 * small) << small << " for " << count / 8 << ", " << large << " for " << count;
    EXPECT_LT(large, 9 * small) << small << " for " << count / 8 << ", " << large << " for " << count;
}

} // namespace
} // namespace starpick
