// What the server does with hostile or broken input: malformed numbers, long
// values, unknown addresses, texts that look like SQL or markup, concurrent
// draws, and what reaches the request log.
#include "tests/server/server_harness.h"

#include <thread>

namespace starpick::server::testing {
namespace {

// Runs a live server against each storage backend and sends it requests over HTTP, then compares
// three views of the result: the reply, what m_storage holds and what the request log shows. Tests
// add the prizes or content they need first, mostly with a probability of 1.0, so that a draw wins
// as long as stock is left and the expected counts are exact. The concurrency tests share
// draw_together, which runs the clients on threads and hands back their wins only after the last
// one has finished. The log tests send a recognisable request last and wait for its line before
// they read the log.
class ServerRequestSafety : public BackendServerTest {
protected:
    // What clients drawing at once over keep-alive connections got: the ids of
    // the prizes each won, in order, and the requests that were not answered 200.
    struct DrawsTogether {
        // Indexed by client number, with an empty list for a client that won nothing, so the index
        // can be matched with the user name built from the same number.
        std::vector<std::vector<std::string>> won;
        int failures { 0 };
    };
    // Client c draws as user_prefix + c, so a test can look up the same names in storage
    // afterwards. The call blocks until client_count * draws_each requests have been answered or
    // have failed.
    DrawsTogether draw_together(int client_count, int draws_each, std::string const& user_prefix)
    {
        // Sized before the first thread starts and never resized after that. Each thread appends
        // only to its own inner vector, so no lock is needed; growing the outer vector while
        // threads run would move those lists under them.
        std::vector<std::vector<std::string>> won(static_cast<std::size_t>(client_count));
        // Shared by the client threads, hence atomic, unlike the lists of wins.
        std::atomic<int> failures { 0 };
        std::vector<std::thread> clients;
        for (int c = 0; c < client_count; ++c) {
            // c is captured by value because the loop changes it while threads are starting. The
            // rest is captured by reference, which holds only because the threads are joined
            // before these locals go away.
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", m_server->port());
                client.set_keep_alive(true);
                std::string target
                    = "/officialadmin/activity/star!draw?userIdentifying=" + user_prefix + std::to_string(c);
                for (int i = 0; i < draws_each; ++i) {
                    auto res = client.Get(target);
                    // A missing result means the transport failed and must be tested before status
                    // is read. The client goes on with its next draw, so one failure does not
                    // shorten its run.
                    if (!res || res->status != 200) {
                        ++failures;
                        continue;
                    }
                    auto reply = records_of(res->body);
                    // A win is a single record of nine fields with "1" in the second; the first
                    // field is the entry's id. A 200 reply of another form, such as a draw without
                    // a win, adds nothing and is no failure.
                    if (reply.size() == 1 && reply[0].size() == 9 && reply[0][1] == "1")
                        won[static_cast<std::size_t>(c)].push_back(reply[0][0]);
                }
            });
        }
        // Joining makes the threads' writes visible here, so the lists may be moved out without
        // further locking.
        for (auto& client : clients)
            client.join();
        return { std::move(won), failures.load() };
    }
};

TEST_P(ServerRequestSafety, MalformedInputIsRefusedWith400)
{
    // Both prefixes end at the id's equals sign, so that a case only has to append the value under
    // test.
    std::string const detail = content_op("getContentInfoById") + "?userIdentifying=dev-1&id=";
    std::string const claim = "/officialadmin/activity/"
                              "sendPrize!saveReceiveInfo?&sendPrize.userIdentifying=u&sendPrize.receiver=a"
                              "&sendPrize.receiverEmail=b&sendPrize.contact=c&sendPrize.id=";
    struct Case {
        char const* name;
        std::string target;
    };
    // Percent-encoding carries characters that would not arrive as themselves: %2B1 decodes to
    // "+1" and %201 to " 1". The 20-digit id is 10^20 - 1, above even the unsigned 64-bit limit of
    // about 1.8 * 10^19. The 513-byte value is one byte over the limit, and the 512-byte request
    // after the loop tests the other side of it.
    Case const cases[] = {
        { "a word as id", detail + "abc" },
        { "a negative id", detail + "-1" },
        { "a signed id", detail + "%2B1" },
        { "a fraction as id", detail + "1.0" },
        { "a hex id", detail + "0x10" },
        { "an id with a space", detail + "%201" },
        { "an empty id", detail },
        { "an id beyond 64 bits", detail + "99999999999999999999" },
        { "a malformed claim id", claim + "1e3" },
        { "a malformed delete id", content_op("delAdvInfoById") + "?id=7a&userIdentifying=dev-1" },
        { "a malformed prize delete id", content_op("delPrizeInfoById") + "?id=&userIdentifying=dev-1" },
        { "no id at all", content_op("delAdvInfoById") + "?userIdentifying=dev-1" },
        { "no user", "/officialadmin/activity/star!draw?r=0.5" },
        { "an unknown flag", content_op("getAdvInfoByFlag") + "?flag=6&userIdentifying=dev-1" },
        { "a parameter given twice", "/officialadmin/activity/star!draw?userIdentifying=a&userIdentifying=b" },
        { "a value over 512 bytes",
            "/officialadmin/activity/star!draw?userIdentifying=dev-1&r=" + std::string(513, '5') },
        { "a claim without receiver",
            "/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=1&sendPrize.userIdentifying=u" },
    };
    for (auto const& c : cases) {
        auto res = get(c.target);
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, 400) << c.name;
    }
    // The server is still serving, and a value of exactly 512 bytes is accepted.
    EXPECT_EQ(records("/officialadmin/activity/star!draw?userIdentifying=dev-1&r=" + std::string(512, '5')).size(), 1u);
}

TEST_P(ServerRequestSafety, AnEmptyOrOverLongUserIsRefusedByEveryOperation)
{
    // Gives the draw something to award when its turn comes with an accepted user.
    add_prize({ .description = "d", .stock = 50, .probability = 1.0, .expires_at = m_clock.now() + 100 });
    std::string const activity = "/officialadmin/activity/";
    // Each operation with the user's value left for the end.
    std::string const operations[] = {
        activity + "star!draw?r=0.5&userIdentifying=",
        activity + "sendPrize!queryMyPrizes?r=0.5&userIdentifying=",
        activity
            + "sendPrize!saveReceiveInfo?&sendPrize.id=1&sendPrize.receiver=a&sendPrize.receiverEmail=b%40c.d"
              "&sendPrize.contact=13812345678&sendPrize.userIdentifying=",
        content_op("appLogin") + "?appType=1&userIdentifying=",
        content_op("appLogout") + "?appType=1&userIdentifying=",
        content_op("getAdvInfoByFlag") + "?flag=all&userIdentifying=",
        content_op("getAdvInfoByFlag") + "?flag=1&userIdentifying=",
        content_op("getAdvInfoByFlag") + "?flag=random&userIdentifying=",
        content_op("getContentInfoById") + "?id=1&userIdentifying=",
        content_op("delAdvInfoById") + "?id=1&userIdentifying=",
        content_op("delPrizeInfoById") + "?id=1&userIdentifying=",
    };
    struct Case {
        char const* name;
        std::string user;
        char const* body; // the reply's text
    };
    // 65 is the shortest length that must be refused. The bodies are compared in full, including
    // the line feed at the end.
    Case const cases[] = {
        { "empty", "", "query: userIdentifying is empty\n" },
        { "65 bytes", std::string(65, '7'), "query: userIdentifying is longer than 64 bytes\n" },
    };
    for (auto const& op : operations) {
        for (auto const& c : cases) {
            auto res = get(op + c.user);
            ASSERT_TRUE(res) << op << " " << c.name;
            EXPECT_EQ(res->status, 400) << op << " " << c.name;
            std::string body = c.body;
            // The claim prefixes its parameter names, and its error names the parameter as sent.
            // Replacing zero characters inserts the prefix: "query: userIdentifying is empty"
            // becomes "query: sendPrize.userIdentifying is empty".
            if (op.find("sendPrize.userIdentifying") != std::string::npos)
                body.replace(body.find("userIdentifying"), 0, "sendPrize.");
            EXPECT_EQ(res->body, body) << op << " " << c.name;
        }
        // 64 bytes is one user like any other.
        auto res = get(op + std::string(64, '7'));
        ASSERT_TRUE(res) << op;
        EXPECT_EQ(res->status, 200) << op;
    }
}

TEST_P(ServerRequestSafety, UnknownAddressesAnswer404AndOtherMethods405)
{
    // A braced list in a range-for needs elements of one type, which is why the plain literals are
    // wrapped in std::string.
    for (std::string target :
        { content_op("dropTables") + "?userIdentifying=x", std::string("/officialadmin/activity/sendPrize!nothing"),
            std::string("/officialadmin/activity/star!drawn"), std::string("/"), std::string("/download/app/other.apk"),
            std::string("/pictures/a.jpg") }) {
        auto res = get(target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, 404) << target;
    }
    // With a certain win in stock, a POST or HEAD that ran the draw despite its 405 would leave an
    // entry for x, which the storage check below would find.
    add_prize({ .description = "d", .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + 100 });
    auto post = m_client->Post("/officialadmin/activity/star!draw?userIdentifying=x", "", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
    auto head = m_client->Head("/officialadmin/activity/star!draw?userIdentifying=x");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 405);
    EXPECT_TRUE(m_storage->prizes_of("x").value().empty()) << "neither request drew";
    // HEAD is not refused everywhere: the manifest, which is only read, answers it with 200.
    auto manifest = m_client->Head("/download/app/versions.xml");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->status, 200);
}

TEST_P(ServerRequestSafety, HostileTextsAreStoredAndReturnedVerbatim)
{
    std::string const texts[] = {
        "它说：\"你好\"，然后走了。",
        "a'; DROP TABLE prizes; --",
        "1 OR 1=1; SELECT * FROM sessions;",
        "<data><id>7</id></data> & &amp; ]]>",
        "tab\there, line\nbreak",
        "🌟 星星 ☆",
    };
    // The texts share one server and storage, so contents and entries from earlier rounds are
    // still there in later ones.
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        add_content({ .group = 3, .title = text, .source = text, .text = text });
        // A stock of one is used up by this round's draw. The next round can therefore win only
        // its own new prize, which makes the description check below exact.
        add_prize({ .description = text,
            .delivery = DeliveryKind::Full,
            .stock = 1,
            .probability = 1.0,
            .expires_at = m_clock.now() + 100 });
        // The text also serves as the user's name, so it passes through the lookups by user as
        // well as the stored fields.
        std::string const& user = text;

        auto contents = records(content_op("getAdvInfoByFlag") + "?flag=3&userIdentifying=" + encode(user) + "&r=0.1");
        ASSERT_FALSE(contents.empty());
        // Earlier rounds left their contents in group 3 too, so the newest one is expected at the
        // end of the list.
        EXPECT_EQ(contents.back()[2], text);
        EXPECT_EQ(contents.back()[4], text);

        // The raw body is kept because parsing undoes the escaping: the markup must be absent
        // here, yet the parsed description must equal the text again.
        auto raw = body_of("/officialadmin/activity/star!draw?userIdentifying=" + encode(user));
        EXPECT_EQ(raw.find("<data><id>7"), std::string::npos) << "markup in texts is escaped on the wire";
        auto won = records_of(raw);
        ASSERT_EQ(won.size(), 1u);
        ASSERT_EQ(won[0][1], "1");
        EXPECT_EQ(won[0][2], text);

        auto claim = records("/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=" + won[0][0]
            + "&sendPrize.userIdentifying=" + encode(user) + "&sendPrize.receiver=" + encode(text)
            + "&sendPrize.receiverEmail=" + encode(text) + "&sendPrize.address=" + encode(text)
            + "&sendPrize.contact=" + encode(text) + "&sendPrize.postcode=" + encode(text) + "&r=0.5");
        ASSERT_EQ(claim.size(), 1u);
        auto details = m_storage->delivery_of(std::stoll(won[0][0]));
        // Two levels are checked before the dereferences below: the lookup succeeded, and it found
        // delivery details for this id.
        ASSERT_TRUE(details.ok() && details.value());
        EXPECT_EQ(details.value()->receiver, text);
        EXPECT_EQ(details.value()->address, text);
        EXPECT_EQ(details.value()->postcode, text);
        // By the third text, storage holds entries of at least three users. If "1 OR 1=1" took
        // effect as a condition, the query would return the others' entries too; it must return
        // one.
        EXPECT_EQ(records("/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=" + encode(user)).size(), 1u)
            << "the text names one user, and only that one";
    }
}

TEST_P(ServerRequestSafety, ConcurrentDrawsNeverAwardMoreThanTheStock)
{
    RecordId prize_id = add_prize({ .description = "限量",
        .delivery = DeliveryKind::Short,
        .stock = 50,
        .probability = 1.0,
        .expires_at = m_clock.now() + 1000 });
    constexpr int client_count = 8;
    // 8 clients with 200 draws each make 1600 requests for 50 prizes, so the stock runs out while
    // clients are still drawing, and the remaining draws must still be answered with 200.
    DrawsTogether drawn = draw_together(client_count, 200, "client-");
    std::size_t awarded = 0;
    for (auto const& won : drawn.won)
        awarded += won.size();
    EXPECT_EQ(drawn.failures, 0);
    EXPECT_EQ(awarded, 50u);
    EXPECT_EQ(m_storage->stock_of(prize_id).value(), 0);
    // Counted again from storage, under the names draw_together built. The replies alone would not
    // show an entry stored without being reported to its client.
    std::size_t held = 0;
    for (int c = 0; c < client_count; ++c)
        held += m_storage->prizes_of("client-" + std::to_string(c)).value().size();
    EXPECT_EQ(held, 50u);
}

TEST_P(ServerRequestSafety, ThirtyTwoClientsDrawingTogetherRunOutOfStockWithoutOverAwarding)
{
    RecordId prize_id = add_prize({ .description = "限量",
        .delivery = DeliveryKind::Short,
        .stock = 40,
        .probability = 1.0,
        .expires_at = m_clock.now() + 1000 });
    constexpr int client_count = 32;
    // More connections but fewer draws on each: 32 * 5 = 160 requests for 40 prizes.
    DrawsTogether drawn = draw_together(client_count, 5, "drawer-");
    EXPECT_EQ(drawn.failures, 0);
    EXPECT_EQ(m_storage->stock_of(prize_id).value(), 0);
    std::size_t awarded = 0;
    for (int c = 0; c < client_count; ++c) {
        // Each reply is the record of the entry stored for the client that asked.
        std::vector<std::string> held;
        auto entries = m_storage->prizes_of("drawer-" + std::to_string(c));
        ASSERT_TRUE(entries.ok());
        for (auto const& entry : entries.value())
            held.push_back(std::to_string(entry.id));
        // Order matters as well as content. A client sends its next draw only after the last
        // reply, so its wins have a definite order, and storage must list them in the same one.
        EXPECT_EQ(held, drawn.won[static_cast<std::size_t>(c)]) << "client " << c;
        awarded += held.size();
    }
    EXPECT_EQ(awarded, 40u);
}

TEST_P(ServerRequestSafety, RequestLogMasksTheClaimAndNamesPathStatusAndTime)
{
    add_prize({ .description = "d",
        .delivery = DeliveryKind::Full,
        .stock = 1,
        .probability = 1.0,
        .expires_at = m_clock.now() + 100 });
    auto won = records("/officialadmin/activity/star!draw?userIdentifying=dev-1");
    ASSERT_EQ(won.size(), 1u);
    // Sends a recognisable value in each personal field, so that a leak of any one of them can be
    // found in the log by plain search.
    records("/officialadmin/activity/sendPrize!saveReceiveInfo?&sendPrize.id=" + won[0][0]
        + "&sendPrize.userIdentifying=dev-1&sendPrize.receiver=Wang%20Wu&sendPrize.receiverEmail=wang%"
          "40example.com"
          "&sendPrize.address=Secret%20Street%209&sendPrize.contact=13912345678&sendPrize.postcode=100086&r="
          "0.5");
    get("/no/such/place");

    // This request was sent last, so waiting for its line gives the claim's line time to be
    // written as well.
    auto lines = wait_for_log("/no/such/place");
    // These flags keep the test from passing on an empty log, where the loop would check nothing.
    bool saw_claim = false;
    bool saw_missing = false;
    for (auto const& line : lines) {
        // The search is case-sensitive: "Wang" is from the receiver and "wang" from the email
        // address.
        for (std::string_view secret : { "Wang", "wang", "Secret", "13912345678", "100086" })
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        // The mask replaces the whole query, id included. The time varies from run to run, so only
        // the start of the line and its unit are compared.
        if (line.starts_with("GET /officialadmin/activity/sendPrize!saveReceiveInfo?<masked> 200 ")
            && line.ends_with("ms"))
            saw_claim = true;
        if (line.starts_with("GET /no/such/place 404 "))
            saw_missing = true;
    }
    EXPECT_TRUE(saw_claim);
    EXPECT_TRUE(saw_missing);
}

TEST_P(ServerRequestSafety, RequestLogNeverShowsDeliveryDetailsOrControlCharacters)
{
    std::string const claim = "/officialadmin/activity/sendPrize!saveReceiveInfo";
    struct Case {
        char const* name;
        // Holds the whole request line rather than a target, so that a case can also vary the
        // method, the version and the spaces between them.
        std::string request_line;
        std::string logged; // the start of the line logged for it
    };
    // Masking must not depend on the request being valid or its address known, so refused and
    // unknown requests are masked too. A field name in the path is masked from the name on:
    // /x/sendPrize.receiver=Wang becomes /x/<masked>. Control bytes are logged as percent and two
    // hex digits: \x1B as %1B, \a as %07, CR as %0D. A \x escape takes in every hex digit that
    // follows, so the character after it must not be one.
    Case const cases[] = {
        { "a raw space in a value", "GET " + claim + "?&sendPrize.id=1&sendPrize.receiver=Wang Wu HTTP/1.1",
            "GET " + claim + "?<masked> 400" },
        { "a lower-case method", "get " + claim + "?&sendPrize.receiver=Wang&sendPrize.contact=13912345678 HTTP/1.1",
            "get " + claim + "?<masked> 400" },
        { "an unknown version", "GET " + claim + "?&sendPrize.contact=13912345678 HTTP/9.9",
            "GET " + claim + "?<masked> 400" },
        { "a trailing slash", "GET " + claim + "/?&sendPrize.address=Secret%20Street HTTP/1.1",
            "GET " + claim + "/?<masked> 404" },
        { "a doubled slash", "GET /" + claim + "?&sendPrize.postcode=100086&sendPrize.receiver=Wang HTTP/1.1",
            "GET /" + claim + "?<masked> 404" },
        { "claim fields sent to the draw",
            "GET /officialadmin/activity/star!draw?userIdentifying=u&sendPrize.address=Secret%20Street HTTP/1.1",
            "GET /officialadmin/activity/star!draw?<masked> 200 " },
        { "a percent-encoded field name", "GET " + claim + "?&sendPrize%2Ereceiver=Wang%20Wu HTTP/1.1",
            "GET " + claim + "?<masked> 400" },
        { "a field name in capitals", "GET " + claim + "?&SENDPRIZE.CONTACT=13912345678 HTTP/1.1",
            "GET " + claim + "?<masked> 400" },
        { "a field in the path", "GET /x/sendPrize.receiver=Wang HTTP/1.1", "GET /x/<masked> 404" },
        { "terminal escapes before the method", "\x1B[2J\x1B[H\x1B]0;owned\aGET /x HTTP/1.1",
            "%1B[2J%1B[H%1B]0;owned%07GET /x 400" },
        // A bare CR in a request line is refused by the transport (400) and logged the same way.
        { "control characters in the target", "GET /x\x1B[31m\r\x7F HTTP/1.1", "GET /x%1B[31m%0D%7F 400" },
        // A request line the parser cannot split is logged as it stands, masked the same way.
        { "a tab after the method", "GET\t" + claim + "?&sendPrize.receiver=Wang HTTP/1.1",
            "GET%09" + claim + "?<masked> " },
        { "a double space", "GET  " + claim + "?&sendPrize.contact=13912345678 HTTP/1.1",
            "GET " + claim + "?<masked> 400" },
    };
    // "Connection: close" asks the server to end the connection after its reply, so each case has
    // one of its own.
    for (auto const& c : cases)
        exchange_raw(m_server->port(), c.request_line + "\r\nHost: x\r\nConnection: close\r\n\r\n");
    get("/end-of-cases");

    auto lines = wait_for_log("/end-of-cases");
    for (auto const& line : lines) {
        for (std::string_view secret : { "Wang", "13912345678", "Secret", "100086" })
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        // Only printable ASCII may appear. Bytes from 0x80 up fail whether char is signed or not,
        // being negative in one case and too large in the other. The cast prints the byte's number
        // instead of the character.
        for (char c : line)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " in " << line;
    }
    // Looks for each case in the whole log, so the order of the lines does not matter, and a
    // request that was never logged fails under its case's name.
    for (auto const& c : cases) {
        bool seen = false;
        for (auto const& line : lines)
            seen = seen || line.starts_with(c.logged);
        EXPECT_TRUE(seen) << c.name << ": no line starts with " << c.logged;
    }
}

// Tests written with TEST_P run only once they are instantiated: this creates a copy of each for
// every backend that each_backend() yields, with backend_test_name supplying the suffix of its
// name.
INSTANTIATE_TEST_SUITE_P(Backends, ServerRequestSafety, each_backend(), backend_test_name);

} // namespace
} // namespace starpick::server::testing
