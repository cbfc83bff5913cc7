// The operator console over real HTTP: what a request without a session, with
// another session's CSRF token or after the idle time gets (and that it
// changes nothing), the sign-in limit, the cookie, the odds rule, escaping on
// every page, picture uploads and the CSV; on both storage backends.
#include "tests/server/server_harness.h"

#include "server/admin/passwords.h"
#include "server/admin/time_zone.h"
#include "server/mail.h"
#include "server/xml_reply.h"

#include <fstream>
#include <regex>

namespace starpick::server::testing {
namespace {

// Length of a day in seconds, 24 * 60 * 60. Tests add it to the harness clock to give a prize an
// expiry that is still ahead.
constexpr UnixSeconds day = 86400;

// What a signed-in browser holds. `cookie` is the bare name=value pair, ready to send back in a
// Cookie header, and `csrf` is the token read out of a page. Both stay empty when sign_in() fails,
// so later requests then go out without a session.
struct Signed {
    std::string cookie {}; // "starpick_console=…"
    std::string csrf {};
};

// Fixture for the console tests. Each test starts with one operator, "ops", and talks to the
// server through m_client, while m_storage reads or prepares the same data directly. This lets a
// test check what a request really saved instead of trusting the page it got back.
class ConsoleTest : public BackendServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // A skip in the base set-up only returns from that function, so it has to be asked about
        // here. Otherwise the lines below would go on to use the storage of a test that is not
        // meant to run.
        if (IsSkipped())
            return;
        auto added = admin::add_operator(*m_storage, "ops", "right password");
        ASSERT_TRUE(added.ok()) << added.error().message;
    }

    // Posts the sign-in form without a cookie or token and hands back the raw reply, so that a
    // test can look at refusals as well as successes.
    httplib::Result sign_in_attempt(std::string const& name, std::string const& password)
    {
        return m_client->Post("/admin/login", httplib::Params { { "name", name }, { "password", password } });
    }

    // Signs in with two requests: the sign-in reply gives the cookie, and the overview page
    // fetched with that cookie gives the token. Problems are reported with ADD_FAILURE and EXPECT
    // because the ASSERT macros cannot be used in a function that returns a value.
    Signed sign_in()
    {
        auto res = sign_in_attempt("ops", "right password");
        if (!res || res->status != 303) {
            ADD_FAILURE() << "sign-in failed";
            return {};
        }
        std::string set_cookie = res->get_header_value("Set-Cookie");
        // Keeps only the part before the first semicolon: "starpick_console=ab…; Path=/admin/;
        // HttpOnly" becomes "starpick_console=ab…". The attributes are for the browser and do not
        // belong in a Cookie header.
        Signed s { .cookie = set_cookie.substr(0, set_cookie.find(';')) };
        auto page = m_client->Get("/admin/", { { "Cookie", s.cookie } });
        std::smatch found;
        // The token must be exactly 64 lower-case hex digits. With any other form the search
        // fails, `csrf` stays empty and the check below reports it.
        std::regex csrf("name=\"csrf\" value=\"([0-9a-f]{64})\"");
        if (page && std::regex_search(page->body, found, csrf))
            s.csrf = found[1];
        EXPECT_FALSE(s.csrf.empty());
        return s;
    }

    // Sends exactly the given fields and adds no token, which the tests of missing or foreign
    // tokens rely on. An empty `cookie` means no Cookie header at all, not an empty one.
    httplib::Result post(std::string const& path, std::string const& cookie, httplib::Params params)
    {
        httplib::Headers headers;
        if (!cookie.empty())
            headers.emplace("Cookie", cookie);
        return m_client->Post(path, headers, params);
    }
    // The normal way to make a change: adds the session's own token to the form body and passes on
    // to the overload above. `params` is taken by value, so the caller's form stays without a
    // token and can be sent again.
    httplib::Result post(std::string const& path, Signed const& s, httplib::Params params)
    {
        params.emplace("csrf", s.csrf);
        return post(path, s.cookie, std::move(params));
    }
    httplib::Result get_as(std::string const& path, std::string const& cookie)
    {
        return m_client->Get(path, { { "Cookie", cookie } });
    }

    // A claimed prize entry with `details`.
    RecordId claimed(RecordId prize, std::string const& user, DeliveryDetails const& details)
    {
        // The roll 0.0 is expected to win `prize`, so a caller with several prizes must arrange
        // that this one comes up first. The win also takes one from the stock: a prize added with
        // 3 has 2 left afterwards.
        auto won = m_storage->draw(user, 0.0, m_clock.now());
        EXPECT_TRUE(won.ok() && won.value() && won.value()->prize_id == prize);
        auto claim = m_storage->claim(user, won.value()->id, details, m_clock.now());
        EXPECT_EQ(claim.value().outcome, ClaimOutcome::Accepted);
        return won.value()->id;
    }
};

// Tells the sign-in page from other answers by three marks together: status 401, a password field,
// and no sign-out text (退出登录), which would mean the page was drawn for a signed-in operator. A
// request that got no reply counts as false.
bool is_sign_in_page(httplib::Result const& res)
{
    return res && res->status == 401 && res->body.find("name=\"password\"") != std::string::npos
        && res->body.find("退出登录") == std::string::npos;
}

TEST_P(ConsoleTest, WithoutASessionEveryPageIsTheSignInPage)
{
    RecordId prize
        = add_prize({ .description = "耳机", .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + day });
    claimed(prize, "u1", { .receiver = "王小明", .contact = "139", .address = "北京", .postcode = "1" });
    // The list also has the CSV download, a mail file and an address that stands for no page. They
    // must all give the same HTML sign-in page, not a 404 or a CSV content type, so the answer
    // does not tell which addresses exist.
    for (char const* path : { "/admin/", "/admin/content", "/admin/content/edit?id=1", "/admin/prizes",
             "/admin/prizes/edit?id=1", "/admin/claims", "/admin/claims.csv", "/admin/mail",
             "/admin/mail/file?name=1-20231114-221320.eml", "/admin/nothing-here" }) {
        auto res = get(path);
        EXPECT_TRUE(is_sign_in_page(res)) << path;
        EXPECT_EQ(res->body.find("王小明"), std::string::npos) << path;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
    }
    // The session cookie has Path=/admin/, which does not match the bare "/admin", so a browser
    // would not send it there. The redirect brings the browser to an address where the cookie
    // applies.
    auto bare = get("/admin");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 303);
    EXPECT_EQ(bare->get_header_value("Location"), "/admin/");
    // The app's operations stay as they were: no console session opens them up or shuts them.
    EXPECT_EQ(records("/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=u1&r=0.1").size(), 1u);
}

// Tries the same list of changes with several wrong credentials and checks the storage after each
// round. It then sends the identical forms with a live session, which shows that the refusals came
// from the credentials and not from a mistake in the forms.
TEST_P(ConsoleTest, ChangesNeedTheSessionsOwnTokenAndARecentlyUsedSession)
{
    RecordId item = add_content({ .group = 1, .title = "星空" });
    RecordId prize
        = add_prize({ .description = "耳机", .stock = 3, .probability = 0.5, .expires_at = m_clock.now() + day });
    m_random.set(0.0);
    // This claim takes one of the three in stock, which is why unchanged() expects 2. It also
    // gives the shipping form something to ship.
    RecordId entry = claimed(prize, "u1", { .receiver = "r", .contact = "1", .address = "a", .postcode = "p" });
    std::string expires = "2030-01-01T00:00";
    std::string const id = std::to_string(item);
    // The forms are complete except for the token, which each case adds or leaves out. Their order
    // matters when they finally succeed: one item is added, the first is edited and then removed,
    // so a single item with the new title is left.
    std::vector<std::pair<std::string, httplib::Params>> const changes = {
        { "/admin/content/save", { { "group", "2" }, { "title", "新的" }, { "kind", "1" } } },
        { "/admin/content/save", { { "id", id }, { "group", "2" }, { "title", "改过" }, { "kind", "1" } } },
        { "/admin/content/remove", { { "id", id } } },
        { "/admin/prizes/save",
            { { "id", std::to_string(prize) }, { "description", "x" }, { "delivery", "2" }, { "stock", "9" },
                { "probability", "0.1" }, { "expires", expires } } },
        { "/admin/claims/ship", { { "id", std::to_string(entry) }, { "note", "n" } } },
    };
    // Compares the storage with the state before the changes. The ASSERT on the size guards
    // items[0], but it only leaves this lambda, so the test itself carries on with the next case.
    auto unchanged = [&](char const* name) {
        auto items = m_storage->catalogue_contents().value();
        ASSERT_EQ(items.size(), 1u) << name;
        EXPECT_EQ(items[0].item.title, "星空") << name;
        auto p = m_storage->catalogue_prize(prize).value();
        EXPECT_EQ(p->prize.stock, 2) << name;
        EXPECT_EQ(p->prize.probability, 0.5) << name;
        EXPECT_FALSE(m_storage->claims_to_ship({}).value()[0].shipped_at) << name;
    };

    Signed mine = sign_in();
    // A second session of the same operator. Its token is refused with the first session's cookie,
    // which shows that a token belongs to one session and not to the account.
    Signed other = sign_in();
    // One set of wrong credentials and the status it must get: 401 when there is no valid session,
    // 403 when the session is good but the token is not. In `csrf`, nullopt leaves the field out,
    // while an empty string sends it without a value.
    struct Case {
        char const* name;
        std::string cookie;
        std::optional<std::string> csrf;
        int status;
    };
    // The made-up session has the right form, 64 hex digits, so it can only fail by not being
    // known to the server.
    Case const cases[] = {
        { "no session, a real token", "", mine.csrf, 401 },
        { "a made-up session", "starpick_console=" + std::string(64, 'a'), mine.csrf, 401 },
        { "another session's token", mine.cookie, other.csrf, 403 },
        { "no token", mine.cookie, std::nullopt, 403 },
        { "an empty token", mine.cookie, "", 403 },
    };
    for (auto const& c : cases) {
        for (auto const& [path, params] : changes) {
            httplib::Params sent = params;
            if (c.csrf)
                sent.emplace("csrf", *c.csrf);
            auto res = post(path, c.cookie, sent);
            ASSERT_TRUE(res) << c.name;
            EXPECT_EQ(res->status, c.status) << c.name << " " << path;
            if (c.status == 401) {
                EXPECT_TRUE(is_sign_in_page(res)) << c.name;
            }
        }
        unchanged(c.name);
    }
    // The token counts only in the form's body, never in the address.
    for (auto const& [path, params] : changes) {
        auto res = m_client->Post(path + "?csrf=" + mine.csrf, { { "Cookie", mine.cookie } }, params);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403) << "the token in the query of " << path;
    }
    unchanged("the token in the query");
    // Sign-out is a change too: another session's token does not end this one.
    EXPECT_EQ(post("/admin/logout", mine.cookie, { { "csrf", other.csrf } })->status, 403);
    EXPECT_EQ(get_as("/admin/", mine.cookie)->status, 200);

    // Half an hour unused ends the session, its token with it.
    m_clock.advance(30 * 60);
    for (auto const& [path, params] : changes)
        EXPECT_TRUE(is_sign_in_page(post(path, mine, params))) << "idle " << path;
    unchanged("after the idle time");
    EXPECT_TRUE(is_sign_in_page(get_as("/admin/", other.cookie)));

    // The same changes from a live session with its own token go through.
    Signed live = sign_in();
    // The forms run in the order of the list, each with the live session's own token, and each is
    // answered with a redirect.
    for (auto const& [path, params] : changes)
        EXPECT_EQ(post(path, live, params)->status, 303) << path;
    auto items = m_storage->catalogue_contents().value();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].item.title, "新的");
    EXPECT_EQ(m_storage->catalogue_prize(prize).value()->prize.stock, 9);
    EXPECT_EQ(m_storage->claims_to_ship({}).value()[0].ship_note, "n");
}

// Checks the edge of the idle time from both sides: 1799 seconds without a request keeps the
// session, 1800 ends it.
TEST_P(ConsoleTest, TheIdleTimeStartsAgainWithEveryRequest)
{
    Signed s = sign_in();
    for (int i = 0; i < 3; ++i) {
        // Three gaps of 1799 seconds add up to 5397, far more than half an hour since sign-in. The
        // session lasts only because each request starts the count again.
        m_clock.advance(30 * 60 - 1);
        EXPECT_EQ(get_as("/admin/prizes", s.cookie)->status, 200) << i;
    }
    m_clock.advance(30 * 60);
    EXPECT_TRUE(is_sign_in_page(get_as("/admin/prizes", s.cookie)));
    // Once ended, it stays ended.
    EXPECT_TRUE(is_sign_in_page(get_as("/admin/prizes", s.cookie)));
}

TEST_P(ConsoleTest, TheSixthWrongPasswordInAMinuteIsRefusedWithoutChecking)
{
    // The clock moves on one second after each failure, so the five failures fall at seconds 0, 1,
    // 2, 3 and 4, and the next attempt comes at second 5.
    for (int i = 0; i < 5; ++i) {
        auto res = sign_in_attempt("ops", "wrong " + std::to_string(i));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401) << i;
        EXPECT_NE(res->body.find("用户名或密码不正确。"), std::string::npos) << i;
        m_clock.advance(1);
    }
    // Even the right password is not looked at now.
    auto refused = sign_in_attempt("ops", "right password");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    EXPECT_NE(refused->body.find("尝试次数太多，请一分钟后再试。"), std::string::npos);
    EXPECT_FALSE(refused->has_header("Set-Cookie"));
    // A minute after the first failure, one attempt may be checked again.
    m_clock.advance(54);
    EXPECT_EQ(sign_in_attempt("ops", "right password")->status, 429);
    // At second 60 the first failure drops out and four are left, so the password is checked
    // again. The refused attempts at seconds 5 and 59 were not counted as failures; with them the
    // limit would still be reached.
    m_clock.advance(1);
    auto accepted = sign_in_attempt("ops", "right password");
    EXPECT_EQ(accepted->status, 303);
    EXPECT_TRUE(accepted->has_header("Set-Cookie"));
    // Waits until the successful sign-in has been logged, then makes sure that no line of the log
    // holds the password.
    for (auto const& line : wait_for_log("POST /admin/login 303"))
        EXPECT_EQ(line.find("right password"), std::string::npos) << line;
}

// Each guess uses another name, so no account has more than one failure. The right password for
// "ops" is still refused, because the five failures share one address.
TEST_P(ConsoleTest, FailuresForAnyAccountCountAgainstTheAddress)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sign_in_attempt("guess-" + std::to_string(i), "x")->status, 401) << i;
    EXPECT_EQ(sign_in_attempt("ops", "right password")->status, 429);
}

TEST_P(ConsoleTest, BehindATrustedProxyTheLimitCountsTheClientItNamesLast)
{
    // The test's own server trusts no one: a forged header changes nothing.
    httplib::Params guess { { "name", "guess" }, { "password", "x" } };
    // Each request claims to come from another client. If the header were believed here, every
    // address would have a single failure; instead all five count against the address of the
    // connection.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(
            m_client->Post("/admin/login", { { "X-Forwarded-For", "203.0.113." + std::to_string(i) } }, guess)->status,
            401)
            << i;
    EXPECT_EQ(m_client
                  ->Post("/admin/login", { { "X-Forwarded-For", "198.51.100.2" } },
                      httplib::Params { { "name", "ops" }, { "password", "right password" } })
                  ->status,
        429);

    ServerOptions options;
    options.request_log = RequestLog::Off;
    options.worker_threads = 4;
    options.trusted_proxies = { "127.0.0.1" };
    auto behind = ContentServer::bind(*m_storage, m_clock, m_random, std::move(options));
    ASSERT_TRUE(behind.ok()) << behind.error().message;
    behind.value()->run_in_background();
    httplib::Client proxy("127.0.0.1", behind.value()->port());
    httplib::Params right { { "name", "ops" }, { "password", "right password" } };
    // Five failures from one client behind the proxy, whatever it put first.
    for (int i = 0; i < 5; ++i) {
        // The names differ on purpose, so that only the client's address can reach the limit and
        // not an account.
        httplib::Params other { { "name", "other-" + std::to_string(i) }, { "password", "x" } };
        EXPECT_EQ(proxy.Post("/admin/login", { { "X-Forwarded-For", "10.9.9.9, 192.0.2.7" } }, other)->status, 401)
            << i;
    }
    EXPECT_EQ(proxy.Post("/admin/login", { { "X-Forwarded-For", "192.0.2.7" } }, right)->status, 429);
    // Another client behind the same proxy still signs in.
    EXPECT_EQ(proxy.Post("/admin/login", { { "X-Forwarded-For", "192.0.2.8" } }, right)->status, 303);
}

// Covers the limit per account, which works together with the one per address. Once an account has
// five failures in the minute, an address with a failure of its own is refused, while an address
// without one still gets its password checked.
TEST_P(ConsoleTest, GuessesFromManyAddressesSlowAnAccountButItsOperatorStillSignsIn)
{
    ServerOptions options;
    options.request_log = RequestLog::Off;
    options.worker_threads = 4;
    options.trusted_proxies = { "127.0.0.1" };
    auto behind = ContentServer::bind(*m_storage, m_clock, m_random, std::move(options));
    ASSERT_TRUE(behind.ok()) << behind.error().message;
    behind.value()->run_in_background();
    httplib::Client proxy("127.0.0.1", behind.value()->port());
    // Signs in as "ops" through the proxy on behalf of `client` and returns the status. With no
    // reply it returns -1, so a broken connection shows up as a failed comparison.
    auto attempt = [&](std::string const& client, std::string const& password) {
        auto res = proxy.Post("/admin/login", { { "X-Forwarded-For", client } },
            httplib::Params { { "name", "ops" }, { "password", password } });
        return res ? res->status : -1;
    };
    // Five wrong guesses from five addresses within the minute.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(attempt("203.0.113." + std::to_string(i), "guess " + std::to_string(i)), 401) << i;
    // A guessing address is not checked again, even with the right password.
    EXPECT_EQ(attempt("203.0.113.0", "right password"), 429);
    // A new address is checked: a wrong password fails and slows it too.
    EXPECT_EQ(attempt("203.0.113.9", "guess 9"), 401);
    // One earlier failure is enough to refuse this address now, since the account is already at
    // its limit.
    EXPECT_EQ(attempt("203.0.113.9", "guess 10"), 429);
    // The operator, from an address without failures, signs in.
    EXPECT_EQ(attempt("198.51.100.7", "right password"), 303);
}

TEST_P(ConsoleTest, TheSessionCookieIsHttpOnlyStrictAndSecureBehindHttps)
{
    auto res = sign_in_attempt("ops", "right password");
    std::string cookie = res->get_header_value("Set-Cookie");
    // regex_match has to cover the whole header, so this also proves that the cookie has no
    // Max-Age or Expires and, on plain HTTP, no Secure.
    EXPECT_TRUE(
        std::regex_match(cookie, std::regex("starpick_console=[0-9a-f]{64}; Path=/admin/; HttpOnly; SameSite=Strict")))
        << cookie;

    // Sign-out ends the session on the server and clears the cookie.
    Signed s { .cookie = cookie.substr(0, cookie.find(';')) };
    std::smatch found;
    std::string page = get_as("/admin/", s.cookie)->body;
    ASSERT_TRUE(std::regex_search(page, found, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")));
    s.csrf = found[1];
    auto out = post("/admin/logout", s, {});
    EXPECT_EQ(out->status, 303);
    EXPECT_EQ(out->get_header_value("Location"), "/admin/login");
    // A browser replaces a cookie only when name and path match the stored one, so the clearing
    // cookie repeats Path=/admin/. Max-Age=0 then makes the browser drop it.
    EXPECT_EQ(
        out->get_header_value("Set-Cookie"), "starpick_console=; Path=/admin/; HttpOnly; SameSite=Strict; Max-Age=0");
    // Sends the old cookie by hand, as if the browser had kept it. The session must be over on the
    // server too and not just cleared in the browser.
    EXPECT_TRUE(is_sign_in_page(get_as("/admin/", s.cookie)));

    // Secure follows the configured public address and not the connection: the test still talks
    // plain HTTP to the server and gets the attribute all the same.
    restart(ServerOptions { .public_url = "https://console.example" });
    cookie = sign_in_attempt("ops", "right password")->get_header_value("Set-Cookie");
    EXPECT_TRUE(cookie.ends_with("; HttpOnly; SameSite=Strict; Secure")) << cookie;
}

TEST_P(ConsoleTest, APrizeThatWouldTakeTheOddsPastOneIsRefusedWithAMessage)
{
    Signed s = sign_in();
    // Only the probability varies, and no id is sent, so each successful post adds another prize
    // and its odds go on top of those before.
    auto form = [](std::string probability) {
        return httplib::Params { { "description", "耳机" }, { "delivery", "1" }, { "stock", "2" },
            { "probability", probability }, { "expires", "2030-01-01T00:00" } };
    };
    EXPECT_EQ(post("/admin/prizes/save", s, form("0.6"))->status, 303);
    // 0.6 is already saved, so 0.5 more would make 1.1. Further down 0.4 is accepted, because a
    // sum of exactly 1 is still allowed.
    auto refused = post("/admin/prizes/save", s, form("0.5"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_NE(refused->body.find("保存后，有库存且未过期的奖品中奖概率之和将为 1.1，超过了 1，所以没有保存。"),
        std::string::npos);
    // The refused form is shown again as typed.
    EXPECT_NE(refused->body.find("name=\"probability\" inputmode=\"decimal\" value=\"0.5\""), std::string::npos);
    // The refused prize must not have been saved: there is still one prize, and the list still
    // gives the sum as 0.6.
    EXPECT_EQ(m_storage->catalogue_prizes().value().size(), 1u);
    auto list = get_as("/admin/prizes", s.cookie)->body;
    EXPECT_NE(list.find("中奖概率之和：<strong>0.6</strong>"), std::string::npos);
    EXPECT_EQ(post("/admin/prizes/save", s, form("0.4"))->status, 303);
    EXPECT_NE(get_as("/admin/prizes", s.cookie)->body.find("中奖概率之和：<strong>1</strong>"), std::string::npos);
}

TEST_P(ConsoleTest, TextsFromUsersAndOperatorsAreEscapedOnEveryPage)
{
    // Holds all five characters that need escaping in HTML text and attributes: <, >, the double
    // quote, the apostrophe and &. `shown` is the same text as a page must write it.
    std::string const evil = "<x-evil a=\"1\">'&";
    std::string const shown = "&lt;x-evil a=&quot;1&quot;&gt;&apos;&amp;";
    add_content({ .group = 1, .title = evil, .source = evil, .text = evil });
    RecordId prize
        = add_prize({ .description = evil, .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + day });
    RecordId entry
        = claimed(prize, evil, { .receiver = evil, .email = evil, .contact = evil, .address = evil, .postcode = evil });
    // The first claim is shipped, with a note to be shown, and the second stays open. The claims
    // page lists open claims by default, so both it and the view of all claims have something to
    // show.
    ASSERT_TRUE(m_storage->mark_shipped(entry, evil, m_clock.now()).ok());
    claimed(prize, "u2", { .receiver = evil, .contact = "1", .address = "a", .postcode = "p" });
    // The operator's own name holds the text too. It appears on each page, so the escaped form can
    // be looked for even on a page without any of the records above.
    ASSERT_TRUE(admin::add_operator(*m_storage, evil, "right password").ok());
    auto res = sign_in_attempt(evil, "right password");
    std::string cookie = res->get_header_value("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));

    for (char const* path : { "/admin/", "/admin/content", "/admin/content/edit?id=1", "/admin/prizes",
             "/admin/prizes/edit?id=1", "/admin/claims", "/admin/mail" }) {
        auto page = get_as(path, cookie);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200) << path;
        EXPECT_EQ(page->body.find("<x-evil"), std::string::npos) << path;
        EXPECT_NE(page->body.find(shown), std::string::npos) << path;
    }
    // The operator's name, the prize in the filter, and of the claims: the
    // prize twice, the first one's user, five details and note, the second's receiver.
    std::string claims = get_as("/admin/claims?state=all", cookie)->body;
    // The sum behind the 12: the operator's name 1, the filter 1, the prize in two rows 2, the
    // first claim's user 1, its five details 5, its note 1, and the second claim's receiver 1.
    std::size_t count = 0;
    for (auto at = claims.find(shown); at != std::string::npos; at = claims.find(shown, at + 1))
        ++count;
    EXPECT_EQ(count, 12u);
}

TEST_P(ConsoleTest, PictureUploadsAreCheckedByTheirBytesAndSize)
{
    std::filesystem::path folder = m_dir.path() / "pictures";
    std::filesystem::create_directory(folder);
    restart(ServerOptions { .pictures_dir = folder.string() });
    Signed s = sign_in();
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. The 16 bytes are the 8-byte PNG signature and the start of the first chunk: a 4-byte
    // length and the name IHDR.
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    // Posts a new item with a picture as a multipart form. The part is declared as image/png
    // whatever the bytes are, so neither the declared type nor the file name can explain a
    // different result.
    auto upload = [&](std::string const& file_name, std::string const& bytes) {
        httplib::MultipartFormDataItems items = {
            { "csrf", s.csrf, "", "" },
            { "group", "1", "", "" },
            { "title", "有图", "", "" },
            { "kind", "1", "", "" },
            { "picture", bytes, file_name, "image/png" },
        };
        return m_client->Post("/admin/content/save", { { "Cookie", s.cookie } }, items);
    };

    auto refused = upload("x.png", "not a picture at all");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_NE(refused->body.find("图片须为 PNG、JPEG、GIF 或 WebP 格式。"), std::string::npos);
    // One byte more than 2 MB, 2097153 in all. It begins as a valid PNG, so only the size can be
    // the reason for the refusal.
    std::string large = png + std::string(2 * 1024 * 1024 + 1 - png.size(), 'x');
    auto too_large = upload("big.png", large);
    ASSERT_TRUE(too_large);
    EXPECT_EQ(too_large->status, 400);
    EXPECT_NE(too_large->body.find("图片不能超过 2 MB。"), std::string::npos);
    // A refused upload leaves nothing behind, neither an item without its picture nor a file that
    // no item uses.
    EXPECT_TRUE(m_storage->catalogue_contents().value().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // Named .gif but a PNG: the bytes decide the ending.
    auto accepted = upload("star.gif", png);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 303);
    auto items = m_storage->catalogue_contents().value();
    ASSERT_EQ(items.size(), 1u);
    std::string name = items[0].item.picture;
    // The stored name is made by the server: "c-", 16 hex digits and the ending that fits the
    // bytes. Nothing of the uploaded name "star.gif" is left in it.
    EXPECT_TRUE(std::regex_match(name, std::regex("c-[0-9a-f]{16}\\.png"))) << name;
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    // Exactly one file is in the folder, so saving leaves no temporary file next to it.
    EXPECT_EQ(files, std::vector<std::string> { name });
    EXPECT_EQ(body_of("/pictures/" + name), png);
}

// Brings three mails into three states: sent, failed and waiting for a retry, and being sent. The
// steps have to stay in this order, because each mail is made only after the one before has left
// the set of due mails.
TEST_P(ConsoleTest, TheMailPageListsTheQueueAndShowsTheOutboxFiles)
{
    auto outbox = m_dir.path() / "outbox";
    restart(ServerOptions { .mail_outbox = outbox.string() });
    RecordId prize = add_prize({ .description = "耳机",
        .delivery = DeliveryKind::Short,
        .stock = 5,
        .probability = 1.0,
        .expires_at = m_clock.now() + day });
    RecordId sent = claimed(prize, "u1", { .receiver = "王小明", .email = "wang@example.cn", .contact = "139" });
    // Writes into the same folder that the server was given as its outbox, so the page can link to
    // the file this sender makes.
    OutboxTransport transport(outbox.string());
    MailSender sender(*m_storage, transport, {});
    // Sends whatever is due, which is only the first mail, as the other two do not exist yet.
    ASSERT_EQ(sender.send_due(m_clock.now()).value().sent, 1);
    RecordId failed = claimed(prize, "u2", { .receiver = "李", .email = "li@example.cn", .contact = "138" });
    // Exactly one mail is due here, the second, since the first has been sent.
    ASSERT_EQ(m_storage->take_due_mail(m_clock.now(), m_clock.now() + 300, 5).value().size(), 1u);
    ASSERT_TRUE(m_storage->mail_failed(failed, m_clock.now() + 120, "无法连接邮件服务器 (curl 7)", false).ok());
    // One a sender has begun to hand over (and may have stopped midway).
    RecordId sending = claimed(prize, "u3", { .receiver = "赵", .email = "zhao@example.cn", .contact = "137" });
    // Again just one: the failed mail is not due before its retry time, 120 seconds from now.
    ASSERT_EQ(m_storage->take_due_mail(m_clock.now(), m_clock.now() + 300, 5).value().size(), 1u);
    // The start time is set 7 seconds after the clock, so the row below can only be right if it
    // shows this stored value and not the current time.
    ASSERT_TRUE(
        m_storage->begin_sending(sending, m_clock.now() + 300, m_clock.now() + 7, m_clock.now() + 307, "").value());

    Signed s = sign_in();
    auto page = get_as("/admin/mail", s.cookie);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    std::smatch row;
    // The lazy .*? stops at the first closing tag, so the match covers one row. The dot does not
    // match a line break in this regex syntax, so the page has to write each row on a single line.
    std::regex sent_row("<tr data-mail=\"" + std::to_string(sent) + "\">.*?</tr>");
    ASSERT_TRUE(std::regex_search(page->body, row, sent_row)) << page->body;
    EXPECT_NE(row.str().find("wang@example.cn"), std::string::npos) << row.str();
    EXPECT_NE(row.str().find("已发送 " + format_time(m_clock.now())), std::string::npos) << row.str();
    // A std::smatch points into the searched string and does not copy it. `row` is used again for
    // the other mails while `link` is needed until the file is fetched, so the row's text needs a
    // string of its own that lives as long.
    std::string const sent_html = row.str();
    std::smatch link;
    ASSERT_TRUE(std::regex_search(
        sent_html, link, std::regex("href=\"/admin/mail/file\\?name=([0-9]+-[0-9]{8}-[0-9]{6}\\.eml)\"")))
        << row.str();
    std::regex failed_row("<tr data-mail=\"" + std::to_string(failed) + "\">.*?</tr>");
    ASSERT_TRUE(std::regex_search(page->body, row, failed_row)) << page->body;
    EXPECT_NE(row.str().find("第 1 次失败，" + format_time(m_clock.now() + 120) + " 重试"), std::string::npos)
        << row.str();
    EXPECT_NE(row.str().find("无法连接邮件服务器 (curl 7)"), std::string::npos) << row.str();
    std::regex sending_row("<tr data-mail=\"" + std::to_string(sending) + "\">.*?</tr>");
    ASSERT_TRUE(std::regex_search(page->body, row, sending_row)) << page->body;
    EXPECT_NE(row.str().find("发送中（" + format_time(m_clock.now() + 7) + " 开始）"), std::string::npos) << row.str();
    EXPECT_EQ(page->body.find("王小明"), std::string::npos) << "the list names no receiver";

    auto shown = get_as("/admin/mail/file?name=" + link[1].str(), s.cookie);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 200);
    EXPECT_NE(shown->body.find("收件人：王小明"), std::string::npos) << shown->body;
    EXPECT_NE(shown->body.find("To: &lt;wang@example.cn&gt;"), std::string::npos) << shown->body;

    // Nothing but a mail file of the outbox is shown.
    std::ofstream(outbox / ".partial.eml") << "half";
    // This file really exists one folder above the outbox, so the 404 for "../secret.eml" comes
    // from the check of the name and not from a missing file.
    std::ofstream(m_dir.path() / "secret.eml") << "secret";
    std::ofstream(outbox / "notes.txt") << "notes";
    // One name for each reason to refuse: a path out of the folder, a file starting with a dot, a
    // wrong ending, a well-formed name without a file, and no name at all.
    for (char const* name : { "..%2Fsecret.eml", ".partial.eml", "notes.txt", "9-20000101-000000.eml", "" }) {
        auto refused = get_as(std::string("/admin/mail/file?name=") + name, s.cookie);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 404) << name;
        // The first name holds the word too, so this checks both that the file's text is not shown
        // and that the refused name is not repeated in the reply.
        EXPECT_EQ(refused->body.find("secret"), std::string::npos) << name;
        EXPECT_EQ(refused->body.find("half"), std::string::npos) << name;
    }
}

TEST_P(ConsoleTest, ClaimsShipInBulkAndTheFilterStays)
{
    RecordId prize
        = add_prize({ .description = "耳机", .stock = 9, .probability = 1.0, .expires_at = m_clock.now() + day });
    DeliveryDetails d { .receiver = "r", .contact = "1", .address = "a", .postcode = "p" };
    RecordId a = claimed(prize, "u1", d);
    RecordId b = claimed(prize, "u2", d);
    RecordId c = claimed(prize, "u3", d);
    Signed s = sign_in();
    // Reads the claim numbers from the default page in the order of its rows. The page is fetched
    // anew on each call, so the result follows what has been shipped in between.
    auto open_ids = [&] {
        auto page = get_as("/admin/claims", s.cookie)->body;
        std::vector<std::string> ids;
        std::regex row("<tr data-claim=\"([0-9]+)\">");
        for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it)
            ids.push_back((*it)[1]);
        return ids;
    };
    EXPECT_EQ(open_ids(), (std::vector<std::string> { std::to_string(a), std::to_string(b), std::to_string(c) }));

    // One by one, from a filtered page: the answer leads back to that page.
    std::string const filter = "prize=" + std::to_string(prize) + "&from=2023-11-14";
    // Besides the claim and the note, the form carries the filter of the page it was sent from.
    // The redirect is built from those fields, and state=open is left out of it because that is
    // the default.
    auto one = post("/admin/claims/ship", s,
        { { "id", std::to_string(c) }, { "note", "SF3" }, { "prize", std::to_string(prize) }, { "from", "2023-11-14" },
            { "state", "open" } });
    ASSERT_TRUE(one);
    EXPECT_EQ(one->status, 303);
    EXPECT_EQ(one->get_header_value("Location"), "/admin/claims?" + filter);
    EXPECT_EQ(open_ids(), (std::vector<std::string> { std::to_string(a), std::to_string(b) }))
        << "the page opens on the claims not shipped yet";

    // Several with one note; one of them shipped already saves none of them.
    httplib::Params refused { { "ids", std::to_string(a) }, { "ids", std::to_string(c) }, { "note", "EMS 1" } };
    auto none = post("/admin/claims/ship-many", s, refused);
    ASSERT_TRUE(none);
    // A refused bulk shipment also answers with a redirect, so the status does not tell the
    // outcome. The reason appears as a notice on the next page that the session opens.
    EXPECT_EQ(none->status, 303);
    EXPECT_NE(get_as("/admin/claims", s.cookie)
                  ->body.find("#" + std::to_string(c) + " 已经发货或不存在，所以所选的一条也没有保存。"),
        std::string::npos);
    // Claim a could have been shipped by itself, but it is still open because c in the same
    // request could not be.
    EXPECT_EQ(open_ids().size(), 2u);
    auto both = post("/admin/claims/ship-many", s,
        { { "ids", std::to_string(a) }, { "ids", std::to_string(b) }, { "note", "EMS 1" }, { "state", "all" } });
    ASSERT_TRUE(both);
    EXPECT_EQ(both->get_header_value("Location"), "/admin/claims?state=all");
    EXPECT_NE(get_as("/admin/claims", s.cookie)->body.find("已将 2 条标记为已发货。"), std::string::npos);
    EXPECT_TRUE(open_ids().empty());
    // The result gets a name so that it lives through the loop. A temporary in the middle of a
    // range expression is gone before the first pass in language versions before C++23.
    auto claims = m_storage->claims_to_ship({});
    for (auto const& claim : claims.value()) {
        EXPECT_EQ(claim.shipped_by, "ops") << claim.id;
        EXPECT_EQ(claim.ship_note, claim.id == c ? "SF3" : "EMS 1") << claim.id;
    }
}

TEST_P(ConsoleTest, AShippingImportIsPreviewedAndThenSavedAllOrNothing)
{
    RecordId prize
        = add_prize({ .description = "耳机", .stock = 9, .probability = 1.0, .expires_at = m_clock.now() + day });
    DeliveryDetails d { .receiver = "r", .contact = "1", .address = "a", .postcode = "p" };
    RecordId a = claimed(prize, "u1", d);
    RecordId b = claimed(prize, "u2", d);
    RecordId shipped = claimed(prize, "u3", d);
    ASSERT_EQ(m_storage->mark_shipped(shipped, "old", m_clock.now()).value(), ShipOutcome::Shipped);
    Signed s = sign_in();
    // Uploads a CSV as the import form does, without the confirm field. Such a request only shows
    // what would happen and must save nothing.
    auto preview = [&](std::string const& csv) {
        httplib::MultipartFormDataItems items = { { "csrf", s.csrf, "", "" }, { "csv", csv, "ship.csv", "text/csv" } };
        return m_client->Post("/admin/claims/import", { { "Cookie", s.cookie } }, items);
    };
    // Collects the verdict for each data row in page order, so a whole import can be compared with
    // one list.
    auto outcomes = [](std::string const& body) {
        std::vector<std::string> out;
        std::regex cell("<td class=\"outcome\">([^<]*)</td>");
        for (std::sregex_iterator it(body.begin(), body.end(), cell), end; it != end; ++it)
            out.push_back((*it)[1]);
        return out;
    };
    // Checks that no claim has been shipped by the import. The one shipped during the set-up is
    // let through.
    auto none_shipped = [&] {
        auto claims = m_storage->claims_to_ship({});
        for (auto const& claim : claims.value())
            EXPECT_TRUE(claim.id == shipped || !claim.shipped_at) << claim.id;
    };

    std::string const ids[] = { std::to_string(a), std::to_string(b), std::to_string(shipped) };
    // Seven lines give six verdicts, as the heading line is skipped. In order: a good row, a claim
    // already shipped, an unknown number, something that is no number, a row without a tracking
    // number, and a repeat of the first claim.
    auto bad = preview("编号,快递单号\n" + ids[0] + ",SF1\n" + ids[2] + ",SF2\n9999,SF3\nx,SF4\n" + ids[1] + ",\n"
        + ids[0] + ",SF5\n");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(outcomes(bad->body),
        (std::vector<std::string> { "可以发货", "已经发货了。", "没有这条领奖记录。", "编号不是数字。",
            "缺少快递单号。", "与前面的行是同一条领奖记录。" }));
    EXPECT_EQ(bad->body.find("name=\"confirm\""), std::string::npos) << "nothing to confirm";
    none_shipped();

    // The other accepted form: no heading, line ends of CR LF and a quoted field. The angle
    // brackets in the first number show whether the text survives the way through the page and
    // back.
    auto good = preview(ids[0] + ",\"SF <1>\"\r\n" + ids[1] + ",YT2\r\n");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200);
    EXPECT_EQ(outcomes(good->body), (std::vector<std::string> { "可以发货", "可以发货" }));
    none_shipped();
    std::smatch rows;
    ASSERT_TRUE(std::regex_search(good->body, rows, std::regex("<textarea name=\"rows\" hidden>([^<]*)</textarea>")));
    std::string carried = rows[1];
    // Undoes the HTML escaping as a browser does before it posts the field. &amp; comes last: done
    // first, it would turn "&amp;lt;" into "&lt;" and then wrongly into "<".
    for (auto [from, to] : { std::pair { "&quot;", "\"" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&amp;", "&" } }) {
        for (auto at = carried.find(from); at != std::string::npos; at = carried.find(from))
            carried.replace(at, std::string_view(from).size(), to);
    }

    // Between the preview and the confirmation one claim was shipped: nothing is saved.
    ASSERT_EQ(m_storage->mark_shipped(b, "by hand", m_clock.now()).value(), ShipOutcome::Shipped);
    // The rows are checked again on confirmation instead of relying on the preview, which by now
    // is out of date for b.
    auto changed = post("/admin/claims/import", s, { { "rows", carried }, { "confirm", "1" } });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 400);
    EXPECT_NE(changed->body.find("导入时有的记录已经变了，所以一条也没有保存。"), std::string::npos);
    EXPECT_EQ(outcomes(changed->body), (std::vector<std::string> { "可以发货", "已经发货了。" }));
    // The first claim's row was still good, but it stays unshipped because the import is saved as
    // a whole or not at all.
    EXPECT_FALSE(m_storage->claims_to_ship({}).value()[0].shipped_at);

    // The same first row by itself goes through, which shows that the failed confirmation left
    // nothing behind that blocks it.
    auto saved = post("/admin/claims/import", s, { { "rows", ids[0] + ",\"SF <1>\"\r\n" }, { "confirm", "1" } });
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 303);
    EXPECT_NE(get_as("/admin/claims", s.cookie)->body.find("已导入 1 条发货记录。"), std::string::npos);
    auto first = m_storage->claims_to_ship({}).value()[0];
    EXPECT_EQ(first.id, a);
    EXPECT_EQ(first.ship_note, "SF <1>");
    EXPECT_EQ(first.shipped_by, "ops");
}

TEST_P(ConsoleTest, ListsAreSearchedAndPagedWithTheQueryInTheAddress)
{
    RecordId prize = add_prize({ .description = "耳机",
        .short_name = "耳机",
        .stock = 50,
        .probability = 1.0,
        .expires_at = m_clock.now() + day });
    std::vector<RecordId> ids;
    for (int i = 1; i <= 25; ++i) {
        DeliveryDetails d { .receiver = "收件人" + std::to_string(i),
            .email = "u" + std::to_string(i) + "@example.cn",
            .contact = "1390000" + std::to_string(1000 + i),
            .address = "a",
            .postcode = "p" };
        ids.push_back(claimed(prize, "device-" + std::to_string(i), d));
    }
    Signed s = sign_in();
    // Returns the claim numbers in row order together with the page itself, so the paging links
    // can be checked on the same reply.
    auto claim_ids = [&](std::string const& query) {
        auto page = get_as("/admin/claims?" + query, s.cookie);
        std::vector<std::string> out;
        std::regex row("<tr data-claim=\"([0-9]+)\">");
        for (std::sregex_iterator it(page->body.begin(), page->body.end(), row), end; it != end; ++it)
            out.push_back((*it)[1]);
        return std::pair { out, page->body };
    };
    auto [first, first_html] = claim_ids("size=20");
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(first.front(), std::to_string(ids[0]));
    EXPECT_NE(first_html.find("共 25 条 · 第 1 / 2 页 · <a href=\"/admin/claims?size=20&amp;page=2\">下一页</a>"),
        std::string::npos);
    auto [second, second_html] = claim_ids("size=20&page=2");
    EXPECT_EQ(second,
        (std::vector<std::string> { std::to_string(ids[20]), std::to_string(ids[21]), std::to_string(ids[22]),
            std::to_string(ids[23]), std::to_string(ids[24]) }));
    // The paragraph closes right after the link to the page before, which proves that the last
    // page offers no link to a next one.
    EXPECT_NE(second_html.find("第 2 / 2 页 · <a href=\"/admin/claims?size=20&amp;page=1\">上一页</a></p>"),
        std::string::npos);
    EXPECT_EQ(claim_ids("size=20&page=9").first, second) << "past the end: the last page";
    EXPECT_EQ(claim_ids("size=7").first.size(), 25u) << "an unknown size: the default of 50 a page";

    struct Case {
        char const* query;
        std::vector<std::size_t> claims; // indexes into ids
    };
    // The indexes count from 0, so claim i is at i - 1. "device-3" finds one claim because the
    // numbers stop at 25; "device-2" would also find device-20 to device-25.
    Case const cases[] = {
        { "q=%E6%94%B6%E4%BB%B6%E4%BA%BA25", { 24 } }, // receiver 收件人25
        { "q=13900001007", { 6 } }, // mobile number
        { "q=U12%40EXAMPLE", { 11 } }, // e-mail, letters in either case
        { "q=device-3", { 2 } }, // the user's identifier
        { "q=nothing-like-it", {} },
    };
    for (auto const& c : cases) {
        std::vector<std::string> want;
        for (auto i : c.claims)
            want.push_back(std::to_string(ids[i]));
        EXPECT_EQ(claim_ids(c.query).first, want) << c.query;
    }
    EXPECT_EQ(claim_ids("q=%E8%80%B3%E6%9C%BA").first.size(), 25u) << "by the prize's name";
    EXPECT_NE(claim_ids("q=device-3").second.find("value=\"device-3\""), std::string::npos)
        << "the box shows the search";

    // Shipping from a searched page leads back to it.
    auto shipped = post("/admin/claims/ship", s,
        { { "id", std::to_string(ids[21]) }, { "note", "n" }, { "q", "device-2" }, { "size", "20" }, { "page", "2" } });
    ASSERT_TRUE(shipped);
    // The search, size and page come back as they were posted, although "device-2" matches only
    // seven claims and so has no second page. The claims page itself turns a page past the end
    // into the last one.
    EXPECT_EQ(shipped->get_header_value("Location"), "/admin/claims?q=device-2&size=20&page=2");
    // The CSV follows the search over every page.
    std::string csv = get_as("/admin/claims.csv?q=device-1&size=20", s.cookie)->body;
    // Counts line ends, one for each line of the file. The search finds device-1 and the ten from
    // device-10 to device-19, eleven rows, and the heading makes twelve.
    std::size_t rows = 0;
    for (auto at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 1))
        ++rows;
    EXPECT_EQ(rows, 12u) << "the header, device-1 and device-10 to -19";

    add_content({ .group = 1, .title = "星空", .source = "天文台" });
    add_content({ .group = 1, .title = "咖啡", .text = "晨光 Coffee" });
    // The word is in the text of the item and not in its title, and there it has a capital letter.
    // The search therefore covers the text and ignores case.
    auto content = get_as("/admin/content?q=coffee", s.cookie)->body;
    EXPECT_NE(content.find("<td>咖啡</td>"), std::string::npos);
    EXPECT_EQ(content.find("<td>星空</td>"), std::string::npos);
    // The first prize already uses up the whole probability of 1.0. Without stock this one does
    // not count towards the sum, but the list must find it all the same.
    add_prize({ .description = "台灯一盏",
        .short_name = "台灯",
        .stock = 0,
        .probability = 0.5,
        .expires_at = m_clock.now() + day });
    auto prizes = get_as("/admin/prizes?q=%E5%8F%B0%E7%81%AF", s.cookie)->body;
    EXPECT_NE(prizes.find("<td class=\"name\">台灯</td>"), std::string::npos);
    EXPECT_EQ(prizes.find("<td class=\"name\">耳机</td>"), std::string::npos);
}

TEST_P(ConsoleTest, OperatorsAreAddedWithAFirstPasswordToChangeAndDisabledAtOnce)
{
    Signed ops = sign_in();
    auto added = post("/admin/operators/add", ops, { { "name", "运营乙" }, { "password", "first pass" } });
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 303);
    auto list = get_as("/admin/operators", ops.cookie)->body;
    EXPECT_NE(list.find("<td class=\"state\">在用（首次登录须改密码）</td>"), std::string::npos) << list;
    // Three refusals: a name already in use gives 409, while a password that is too short and a
    // name with a control character both give 400.
    EXPECT_EQ(post("/admin/operators/add", ops, { { "name", "运营乙" }, { "password", "other pass" } })->status, 409);
    EXPECT_EQ(post("/admin/operators/add", ops, { { "name", "丙" }, { "password", "short" } })->status, 400);
    EXPECT_EQ(post("/admin/operators/add", ops, { { "name", "a\x01b" }, { "password", "long enough" } })->status, 400);

    // The new operator signs in and can do nothing before changing the first password.
    auto res = m_client->Post("/admin/login", httplib::Params { { "name", "运营乙" }, { "password", "first pass" } });
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 303);
    std::string cookie = res->get_header_value("Set-Cookie");
    Signed b { .cookie = cookie.substr(0, cookie.find(';')) };
    // Until the password is changed, each of these pages leads to the password page, the overview
    // among them. That is why this test cannot use sign_in(), which reads the token from the
    // overview.
    for (char const* path : { "/admin/", "/admin/claims", "/admin/operators" }) {
        auto away = get_as(path, b.cookie);
        EXPECT_EQ(away->status, 303) << path;
        EXPECT_EQ(away->get_header_value("Location"), "/admin/password") << path;
    }
    auto form = get_as("/admin/password", b.cookie);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(form->body, found, std::regex("name=\"csrf\" value=\"([0-9a-f]{64})\"")));
    b.csrf = found[1];
    EXPECT_NE(form->body.find("请先修改密码"), std::string::npos);
    struct Case {
        httplib::Params params;
        char const* problem;
    };
    // Each form breaks one rule and keeps the others, so the message shows which check refused it.
    // "short" has 5 bytes, below the minimum of 8.
    Case const refused[] = {
        { { { "current", "wrong pass" }, { "password", "second pass" }, { "again", "second pass" } },
            "当前密码不正确。" },
        { { { "current", "first pass" }, { "password", "short" }, { "again", "short" } }, "新密码至少 8 个字节。" },
        { { { "current", "first pass" }, { "password", "second pass" }, { "again", "second pas" } },
            "两次输入的新密码不一样。" },
        { { { "current", "first pass" }, { "password", "first pass" }, { "again", "first pass" } },
            "新密码不能与当前密码相同。" },
    };
    for (auto const& c : refused) {
        auto reply = post("/admin/password", b, c.params);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400) << c.problem;
        EXPECT_NE(reply->body.find(c.problem), std::string::npos) << c.problem;
    }
    // None of the refused forms may clear the mark, or the operator could go on with the first
    // password.
    EXPECT_TRUE(m_storage->operator_account("运营乙").value()->must_change);
    auto changed = post("/admin/password", b,
        { { "current", "first pass" }, { "password", "second pass" }, { "again", "second pass" } });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 303);
    EXPECT_FALSE(m_storage->operator_account("运营乙").value()->must_change);
    // The same cookie now opens the console, so changing the password lifts the limit without a
    // new sign-in.
    EXPECT_EQ(get_as("/admin/claims", b.cookie)->status, 200);

    // Disabled, the operator's open session ends at once and no sign-in opens another.
    EXPECT_EQ(post("/admin/operators/disable", ops, { { "name", "ops" }, { "disabled", "1" } })->status, 400)
        << "not oneself";
    auto disabled = post("/admin/operators/disable", ops, { { "name", "运营乙" }, { "disabled", "1" } });
    ASSERT_TRUE(disabled);
    EXPECT_EQ(disabled->status, 303);
    EXPECT_TRUE(is_sign_in_page(get_as("/admin/claims", b.cookie)));
    // The password is right, but the answer is the one for a wrong password, so the sign-in page
    // does not reveal that the account is disabled.
    auto again
        = m_client->Post("/admin/login", httplib::Params { { "name", "运营乙" }, { "password", "second pass" } });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401);
    EXPECT_NE(again->body.find("用户名或密码不正确。"), std::string::npos);
    EXPECT_NE(get_as("/admin/operators", ops.cookie)->body.find("<td class=\"state\">已停用</td>"), std::string::npos);

    // Enabling uses the same address with disabled=0. The account keeps the password its operator
    // chose, as the sign-in below shows.
    EXPECT_EQ(post("/admin/operators/disable", ops, { { "name", "运营乙" }, { "disabled", "0" } })->status, 303);
    auto back = m_client->Post("/admin/login", httplib::Params { { "name", "运营乙" }, { "password", "second pass" } });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 303);
    EXPECT_EQ(post("/admin/operators/disable", ops, { { "name", "nobody" }, { "disabled", "1" } })->status, 404);
}

TEST_P(ConsoleTest, EveryChangeIsInTheAuditTrailWithWhoWhenAndTheValuesBeforeAndAfter)
{
    Signed s = sign_in();
    std::string const expires = "2023-12-01T00:00";
    ASSERT_EQ(post("/admin/prizes/save", s,
                  { { "short_name", "耳机" }, { "description", "蓝牙耳机" }, { "delivery", "1" }, { "stock", "5" },
                      { "probability", "0.5" }, { "expires", expires } })
                  ->status,
        303);
    // The reply to a save is only a redirect, so the new prize's number is read from the storage.
    RecordId prize = m_storage->catalogue_prizes().value().at(0).id;
    // Puts a minute between adding and editing, so that the two records can be told apart by time.
    // The clock then stands still, and all later records carry the same time.
    m_clock.advance(60);
    ASSERT_EQ(post("/admin/prizes/save", s,
                  { { "id", std::to_string(prize) }, { "short_name", "耳机" }, { "description", "蓝牙耳机" },
                      { "delivery", "1" }, { "stock", "3" }, { "probability", "0.25" }, { "expires", expires } })
                  ->status,
        303);
    // This claim goes straight to the storage and not through the console, so the list below has
    // no record of it.
    RecordId entry = claimed(prize, "u1", { .receiver = "王", .contact = "1" });
    ASSERT_EQ(post("/admin/claims/ship", s, { { "id", std::to_string(entry) }, { "note", "SF 9" } })->status, 303);
    ASSERT_EQ(post("/admin/operators/add", s, { { "name", "乙" }, { "password", "first pass" } })->status, 303);
    ASSERT_EQ(post("/admin/operators/disable", s, { { "name", "乙" }, { "disabled", "1" } })->status, 303);
    // A refused change leaves no record.
    ASSERT_EQ(post("/admin/prizes/save", s,
                  { { "description", "x" }, { "delivery", "1" }, { "stock", "1" }, { "probability", "0.9" },
                      { "expires", expires } })
                  ->status,
        400);

    auto records = m_storage->audit_records({}, 100).value();
    std::vector<std::string> actions;
    for (auto const& r : records) {
        actions.push_back(r.action);
        EXPECT_EQ(r.account, "ops") << r.action;
    }
    // The records come newest first, the reverse of the order in which the changes were made
    // above. The indexes used below follow from that: 0 is the disabling, 4 is the adding of the
    // prize.
    EXPECT_EQ(actions,
        (std::vector<std::string> { "operator.disable", "operator.add", "claims.ship", "prize.edit", "prize.add" }));
    AuditRecord const& edit = records[3];
    EXPECT_EQ(edit.at, m_clock.now());
    EXPECT_EQ(edit.subject, "奖品 #" + std::to_string(prize));
    // Before and after list all of the prize's fields, not just those that changed, and an empty
    // picture is written as "图片=". Only stock and probability differ between the two texts.
    EXPECT_EQ(
        edit.before, "简称=耳机；描述=蓝牙耳机；领取方式=1；库存=5；中奖概率=0.5；截止=2023-12-01 00:00:00；图片=");
    EXPECT_EQ(
        edit.after, "简称=耳机；描述=蓝牙耳机；领取方式=1；库存=3；中奖概率=0.25；截止=2023-12-01 00:00:00；图片=");
    EXPECT_EQ(records[4].before, "");
    EXPECT_EQ(records[4].at, m_clock.now() - 60);
    EXPECT_EQ(records[2].subject, "领奖 #" + std::to_string(entry));
    EXPECT_EQ(records[2].after, "已发货；备注=SF 9");
    EXPECT_EQ(records[0].before, "在用");
    EXPECT_EQ(records[0].after, "已停用");

    // The prefix "prize." takes in both prize.edit and prize.add.
    EXPECT_EQ(m_storage->audit_records({ .action_prefix = "prize." }, 100).value().size(), 2u);
    // The account filter means the operator who acted. This one was added and disabled but did
    // nothing, so there are no records.
    EXPECT_EQ(m_storage->audit_records({ .account = "乙" }, 100).value().size(), 0u);
    // The prize was added 60 seconds ago, one second before this start, so four of the five are
    // left.
    EXPECT_EQ(m_storage->audit_records({ .from = m_clock.now() - 59 }, 100).value().size(), 4u);
    // The end is exclusive: the four records made exactly now are left out, and only the one from
    // a minute ago remains.
    EXPECT_EQ(m_storage->audit_records({ .until = m_clock.now() }, 100).value().size(), 1u);
    EXPECT_EQ(m_storage->audit_records({}, 2).value().size(), 2u);

    auto page = get_as("/admin/audit?action=prize.", s.cookie);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(
        page->body.find("<td class=\"values\">简称=耳机；描述=蓝牙耳机；领取方式=1；库存=3；"), std::string::npos);
    EXPECT_EQ(page->body.find("claims.ship"), std::string::npos);
    // The plus stands for a space in a query, so this searches for "SF 9", the note kept among the
    // values after the shipping.
    EXPECT_NE(get_as("/admin/audit?q=SF+9", s.cookie)->body.find("claims.ship"), std::string::npos);
    // Nothing in the console changes a record.
    for (char const* path : { "/admin/audit", "/admin/audit/remove", "/admin/audit/edit" })
        EXPECT_EQ(post(path, s, { { "id", std::to_string(records[0].id) } })->status, 404) << path;
    EXPECT_EQ(m_storage->audit_records({}, 100).value().size(), 5u);
}

TEST_P(ConsoleTest, APrizeNobodyWonIsRemovedFromItsEditPage)
{
    RecordId won
        = add_prize({ .description = "耳机", .stock = 5, .probability = 0.5, .expires_at = m_clock.now() + day });
    RecordId fresh
        = add_prize({ .description = "台灯", .stock = 5, .probability = 0.5, .expires_at = m_clock.now() + day });
    claimed(won, "u1", { .receiver = "r", .contact = "1", .address = "a", .postcode = "p" });
    Signed s = sign_in();
    // The edit page offers the removal only for a prize that nobody has won. The server checks
    // this again when the form is posted directly, as the 409 below shows.
    EXPECT_EQ(get_as("/admin/prizes/edit?id=" + std::to_string(won), s.cookie)->body.find("/admin/prizes/remove"),
        std::string::npos);
    EXPECT_NE(get_as("/admin/prizes/edit?id=" + std::to_string(fresh), s.cookie)->body.find("/admin/prizes/remove"),
        std::string::npos);
    auto refused = post("/admin/prizes/remove", s, { { "id", std::to_string(won) } });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409);
    EXPECT_NE(refused->body.find("已有用户抽中过这个奖品，所以不能删除"), std::string::npos);
    auto removed = post("/admin/prizes/remove", s, { { "id", std::to_string(fresh) } });
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 303);
    EXPECT_EQ(m_storage->catalogue_prize(fresh).value(), std::nullopt);
    auto records = m_storage->audit_records({ .action_prefix = "prize.remove" }, 10).value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].subject, "奖品 #" + std::to_string(fresh));
    // The record keeps the values of the removed prize, which can no longer be read from the
    // catalogue. This prize was added without a short name, so that field is empty.
    EXPECT_TRUE(records[0].before.starts_with("简称=；描述=台灯；")) << records[0].before;
    EXPECT_EQ(post("/admin/prizes/remove", s, { { "id", std::to_string(fresh) } })->status, 404);
}

TEST_P(ConsoleTest, TimesAndDateFiltersAreInTheConsolesTimeZone)
{
    auto shanghai = admin::TimeZone::load("Asia/Shanghai");
    ASSERT_TRUE(shanghai.ok()) << shanghai.error().message;
    restart(ServerOptions { .console_time_zone = shanghai.value() });
    // The harness's clock: 2023-11-14 22:13:20 UTC, 11-15 06:13:20 in Shanghai.
    RecordId prize
        = add_prize({ .description = "耳机", .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + day });
    RecordId entry = claimed(prize, "u1", { .receiver = "王", .contact = "1", .address = "a", .postcode = "p" });
    Signed s = sign_in();
    std::string const row = "<tr data-claim=\"" + std::to_string(entry) + "\">";
    // The same date as start and end stands for that whole day in Shanghai, both its first and its
    // last moment included by the filter's two ends.
    auto today = get_as("/admin/claims?from=2023-11-15&to=2023-11-15", s.cookie)->body;
    EXPECT_NE(today.find(row), std::string::npos) << "claimed on 11-15 in Shanghai";
    EXPECT_NE(today.find("<td><span class=\"nw\">2023-11-15</span> <span class=\"nw\">06:13:20</span></td>"),
        std::string::npos);
    EXPECT_NE(today.find(">Asia/Shanghai</span>"), std::string::npos);
    EXPECT_EQ(get_as("/admin/claims?to=2023-11-14", s.cookie)->body.find(row), std::string::npos)
        << "not on 11-14, although it is in UTC";
    // A prize's expiry is typed in the zone too.
    auto edit = get_as("/admin/prizes/edit?id=" + std::to_string(prize), s.cookie)->body;
    // The expiry is one day after the clock, 06:13:20 on 11-16 in Shanghai. The field works in
    // minutes, so the seconds are not shown.
    EXPECT_NE(edit.find("value=\"2023-11-16T06:13\""), std::string::npos);
    // Shanghai is eight hours ahead of UTC, so 08:00 typed here must be stored as midnight UTC of
    // the same date.
    ASSERT_EQ(post("/admin/prizes/save", s,
                  { { "id", std::to_string(prize) }, { "description", "耳机" }, { "delivery", "1" }, { "stock", "5" },
                      { "probability", "1" }, { "expires", "2023-12-01T08:00" } })
                  ->status,
        303);
    EXPECT_EQ(m_storage->catalogue_prize(prize).value()->prize.expires_at, 1'701'388'800) << "2023-12-01 00:00 UTC";
    std::string csv = get_as("/admin/claims.csv", s.cookie)->body;
    EXPECT_NE(csv.find("\"2023-11-15 06:13:20\""), std::string::npos) << csv;
}

TEST_P(ConsoleTest, TheRequestLogShowsNoSearchOfTheConsole)
{
    Signed s = sign_in();
    // The last target writes the "a" of admin as %61. It decodes to the same path, so its query
    // must be masked as well, though the path in the log stays as it was sent.
    for (char const* target : { "/admin/users?q=13912345678", "/admin/claims?size=20&q=zhang%40example.cn",
             "/%61dmin/users?q=13912345678" }) {
        ASSERT_TRUE(get_as(target, s.cookie)) << target;
    }
    auto lines = wait_for_log("GET /%61dmin/users?");
    std::vector<std::string> console;
    for (auto const& line : lines) {
        // The whole number: a request's time in the line may hold "139".
        EXPECT_EQ(line.find("13912345678"), std::string::npos) << line;
        EXPECT_EQ(line.find("zhang"), std::string::npos) << line;
        // Leaving off the first letter makes the search match both spellings of the path. Each
        // line is then cut before " 2", where its 200 status begins, because what follows changes
        // from run to run.
        if (line.find("dmin/users?") != std::string::npos || line.find("/admin/claims?") != std::string::npos)
            console.push_back(line.substr(0, line.find(" 2")));
    }
    EXPECT_EQ(console,
        (std::vector<std::string> {
            "GET /admin/users?<masked>", "GET /admin/claims?<masked>", "GET /%61dmin/users?<masked>" }));
}

TEST_P(ConsoleTest, AUsersPageShowsTheirBasketPrizesClaimsAndReports)
{
    RecordId prize
        = add_prize({ .description = "耳机", .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + day });
    add_content({ .group = 2, .title = "星空" });
    // Holds a space, characters that HTML escapes, characters with a meaning in a URL, and letters
    // outside ASCII. The link to this user needs percent-encoding in its address and HTML escaping
    // in its text.
    std::string const user = "设备 <1>&?";
    RecordId entry = claimed(prize, user,
        { .receiver = "王小明", .email = "w@x.cn", .contact = "139", .address = "北京", .postcode = "100000" });
    // A second user with the same prize. The counts of 1 below would be too high if the page took
    // in records that are not this user's.
    claimed(prize, "someone else", { .receiver = "李", .contact = "1", .address = "a", .postcode = "p" });
    ASSERT_TRUE(m_storage->fill_from_group(user, 2, m_clock.now()).ok());
    ASSERT_TRUE(m_storage->record_session(user, SessionEvent::Login, "android", m_clock.now()).ok());
    Signed s = sign_in();

    auto list = get_as("/admin/users?q=%E7%8E%8B%E5%B0%8F%E6%98%8E", s.cookie); // found by the receiver 王小明
    ASSERT_TRUE(list);
    std::string const link = "/admin/users/view?user=%E8%AE%BE%E5%A4%87%20%3C1%3E%26%3F";
    EXPECT_NE(list->body.find("<a href=\"" + link + "\">设备 &lt;1&gt;&amp;?</a>"), std::string::npos) << list->body;
    EXPECT_EQ(list->body.find("someone else"), std::string::npos);

    auto view = get_as(link, s.cookie);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->status, 200);
    for (std::string const& part :
        { std::string("<h2>奖品（1）</h2>"), std::string("<h2>领奖（1）</h2>"), std::string("<h2>篮子（1）</h2>"),
            std::string("<h2>登录报告（1）</h2>"), std::string("<td>星空</td>"), std::string("<td>王小明</td>"),
            std::string("<td>android</td>"), "<td class=\"n\">" + std::to_string(entry) + "</td>" }) {
        EXPECT_NE(view->body.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(view->body.find("李"), std::string::npos) << "another user's claim";
    EXPECT_EQ(get_as("/admin/users/view?user=nobody", s.cookie)->status, 404);
}

TEST_P(ConsoleTest, TheOverviewAndAUsersPageCountDrawsOnTheConsolesDays)
{
    auto shanghai = admin::TimeZone::load("Asia/Shanghai");
    ASSERT_TRUE(shanghai.ok()) << shanghai.error().message;
    restart(ServerOptions { .console_time_zone = shanghai.value() });
    // The harness's clock: 2023-11-14 22:13:20 UTC, 11-15 06:13:20 in Shanghai,
    // whose 11-15 began at 16:00 UTC (1'699'977'600).
    add_prize({ .description = "耳机", .stock = 5, .probability = 0.5, .expires_at = m_clock.now() + day });
    UnixSeconds const now = m_clock.now();
    // At a probability of 0.5 the roll 0.1 wins and 0.9 does not. The last two times are the first
    // second of 11-15 in Shanghai and the last of 11-14, so this user has four draws with one win
    // on the 15th and one draw on the 14th.
    std::pair<double, UnixSeconds> const draws[]
        = { { 0.1, now }, { 0.9, now }, { 0.9, now }, { 0.9, 1'699'977'600 }, { 0.9, 1'699'977'599 } };
    for (auto [roll, at] : draws)
        ASSERT_TRUE(m_storage->draw("u1", roll, at).ok());
    // A second user's draw, which counts in the overview (6 in all) but not on the page of u1 (5
    // in all).
    ASSERT_TRUE(m_storage->draw("only drew", 0.9, now).ok());
    Signed s = sign_in();

    auto overview = get_as("/admin/", s.cookie);
    ASSERT_TRUE(overview);
    std::string const& page = overview->body;
    for (std::string const& part : {
             std::string("<tr><td>2023-11-15</td><td class=\"n\">5</td><td class=\"n\">1</td>"),
             std::string("<tr><td>2023-11-14</td><td class=\"n\">1</td><td class=\"n\">0</td>"),
             std::string("<th>合计</th><th class=\"n\">6</th><th class=\"n\">1</th>"),
             std::string("<polyline class=\"series\" data-series=\"抽奖\""),
             std::string(">11-15 06时</text>"),
             // Six draws found the prize in stock; one of them won it.
             std::string(">6，中奖率 16.67%</text>"),
         })
        EXPECT_NE(page.find(part), std::string::npos) << part;
    EXPECT_EQ(page.find("UTC 日期"), std::string::npos);

    auto view = get_as("/admin/users/view?user=u1", s.cookie);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->status, 200);
    for (std::string const& part : {
             std::string("<h2>抽奖（最近 30 天）</h2>"),
             std::string("<tr><td>2023-11-15</td><td class=\"n\">4</td><td class=\"n\">1</td></tr>"),
             std::string("<tr><td>2023-11-14</td><td class=\"n\">1</td><td class=\"n\">0</td></tr>"),
             std::string("<th>合计</th><th class=\"n\">5</th><th class=\"n\">1</th>"),
         })
        EXPECT_NE(view->body.find(part), std::string::npos) << part;
    // Both dates are on the page, so comparing where they first appear proves the order of the
    // rows.
    EXPECT_LT(view->body.find("<td>2023-11-15</td>"), view->body.find("<td>2023-11-14</td>")) << "newest first";
    // A user who only drew and won nothing has a page too.
    auto drew = get_as("/admin/users/view?user=only%20drew", s.cookie);
    ASSERT_TRUE(drew);
    EXPECT_EQ(drew->status, 200);
    EXPECT_NE(drew->body.find("<th>合计</th><th class=\"n\">1</th><th class=\"n\">0</th>"), std::string::npos);
}

TEST_P(ConsoleTest, AUserWhoOnlyDrewLongAgoIsListedAndHasAPage)
{
    // The draw is 40 days old, outside the 30 days that a user's page shows, and there is no prize
    // to win. The user has no other trace, so being listed rests on this draw alone.
    ASSERT_FALSE(m_storage->draw("long ago", 0.9, m_clock.now() - 40 * day).value());
    Signed s = sign_in();
    auto list = get_as("/admin/users", s.cookie);
    ASSERT_TRUE(list);
    EXPECT_NE(list->body.find("<a href=\"/admin/users/view?user=long%20ago\">long ago</a>"), std::string::npos)
        << list->body;
    auto view = get_as("/admin/users/view?user=long%20ago", s.cookie);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->status, 200);
    EXPECT_NE(view->body.find("<h2>抽奖（最近 30 天）</h2>"), std::string::npos) << view->body;
    // "long" is only the beginning of the identifier. The page of a user needs the whole of it,
    // unlike the search in the lists.
    EXPECT_EQ(get_as("/admin/users/view?user=long", s.cookie)->status, 404);
}

TEST_P(ConsoleTest, TheCsvFollowsTheFilterAndIsAnAttachment)
{
    RecordId a
        = add_prize({ .description = "耳机", .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + day });
    claimed(a, "u1", { .receiver = "王一", .contact = "1", .address = "a", .postcode = "p" });
    // Takes the first prize out of stock, so that the roll of 0.0 in the next claim wins the
    // second one. It also frees the probability of 1.0 that the second prize needs.
    ASSERT_TRUE(m_storage
                    ->save_prize(a,
                        { .description = "耳机", .stock = 0, .probability = 1.0, .expires_at = m_clock.now() + day },
                        m_clock.now(), {})
                    .ok());
    RecordId b
        = add_prize({ .description = "台灯", .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + day });
    claimed(b, "u2", { .receiver = "李二", .contact = "=1+1", .address = "a", .postcode = "p" });
    Signed s = sign_in();

    auto all = get_as("/admin/claims.csv", s.cookie);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->status, 200);
    EXPECT_EQ(all->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(all->get_header_value("Content-Disposition"), "attachment; filename=\"claims-20231114.csv\"");
    // The file starts with the UTF-8 byte order mark, by which spreadsheet programs such as Excel
    // recognise the encoding of the Chinese text.
    EXPECT_TRUE(all->body.starts_with("\xEF\xBB\xBF\"编号\""));
    EXPECT_NE(all->body.find("\"王一\""), std::string::npos);
    // A field that begins with "=" would be run as a formula by a spreadsheet. The apostrophe put
    // in front makes it plain text.
    EXPECT_NE(all->body.find("\"李二\",\"'=1+1\""), std::string::npos);

    auto one = get_as("/admin/claims.csv?prize=" + std::to_string(b), s.cookie)->body;
    EXPECT_EQ(one.find("王一"), std::string::npos);
    EXPECT_NE(one.find("李二"), std::string::npos);
    // The download link on the filtered page carries the same filter, so the file matches what the
    // operator is looking at.
    EXPECT_NE(get_as("/admin/claims?prize=" + std::to_string(b), s.cookie)
                  ->body.find("href=\"/admin/claims.csv?prize=" + std::to_string(b) + "\""),
        std::string::npos);
}

TEST_P(ConsoleTest, ServersOnOneDatabaseShareSessionsAndSignInCounts)
{
    ServerOptions options;
    options.request_log = RequestLog::Off;
    options.worker_threads = 4;
    // A second server in the same process, on its own port, with the same storage, clock and
    // random source as the first.
    auto other = ContentServer::bind(*m_storage, m_clock, m_random, std::move(options));
    ASSERT_TRUE(other.ok()) << other.error().message;
    other.value()->run_in_background();
    httplib::Client second("127.0.0.1", other.value()->port());

    Signed s = sign_in();
    // The cookie came from the first server, so the second can only accept it by finding the
    // session in the shared storage.
    auto page = second.Get("/admin/prizes", { { "Cookie", s.cookie } });
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    httplib::Params form { { "csrf", s.csrf }, { "group", "1" }, { "title", "另一台" }, { "kind", "1" } };
    EXPECT_EQ(second.Post("/admin/content/save", { { "Cookie", s.cookie } }, form)->status, 303);
    EXPECT_EQ(m_storage->catalogue_contents().value().size(), 1u);
    // The notice left by the change on the second server shows on the first.
    EXPECT_NE(get_as("/admin/content", s.cookie)->body.find("已添加内容 #1。"), std::string::npos);

    // Three failures here and two on the second server make five. Counted separately, neither
    // server would have reached its limit, and the last attempt would succeed.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sign_in_attempt("ops", "wrong")->status, 401);
    httplib::Params wrong { { "name", "ops" }, { "password", "wrong" } };
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(second.Post("/admin/login", wrong)->status, 401);
    EXPECT_EQ(sign_in_attempt("ops", "right password")->status, 429);
}

TEST_P(ConsoleTest, AFormPostedFromAnotherSiteIsTurnedAway)
{
    httplib::Params form { { "name", "ops" }, { "password", "right password" } };
    // The name and password are right, so only the Origin header can be the reason for the
    // refusal. Requests without that header are accepted, as the other tests show.
    auto forged = m_client->Post("/admin/login", { { "Origin", "http://evil.example" } }, form);
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
    EXPECT_FALSE(forged->has_header("Set-Cookie"));
    // The scheme is part of the origin: a page served over HTTPS is another site
    // for this plain HTTP server, though its host is the same.
    for (std::string origin : { "https://" + m_host, "http://" + m_host + ".evil.example", "http:/" + m_host }) {
        // The three origins are the right host with another scheme, a longer host that merely
        // begins with the right one, and an address with a slash missing. Each would pass a looser
        // comparison, so the match has to be exact.
        auto other = m_client->Post("/admin/login", { { "Origin", origin } }, form);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 403) << origin;
    }
    auto own = m_client->Post("/admin/login", { { "Origin", "http://" + m_host } }, form);
    EXPECT_EQ(own->status, 303);
    // A name and password in the address are not a sign-in.
    auto in_query = m_client->Post("/admin/login?name=ops&password=right%20password", httplib::Params {});
    ASSERT_TRUE(in_query);
    EXPECT_EQ(in_query->status, 401);
    EXPECT_FALSE(in_query->has_header("Set-Cookie"));

    Signed s = sign_in();
    httplib::Params change { { "csrf", s.csrf }, { "group", "1" }, { "title", "t" }, { "kind", "1" } };
    // Session and token are both valid here. Browsers send the word "null" when a page has no
    // origin to name, such as one in a sandboxed frame, and this must not count as the console's
    // own.
    auto from_elsewhere
        = m_client->Post("/admin/content/save", { { "Cookie", s.cookie }, { "Origin", "null" } }, change);
    EXPECT_EQ(from_elsewhere->status, 403);
    EXPECT_TRUE(m_storage->catalogue_contents().value().empty());
}

// Runs every test above once for each backend that each_backend() returns, with backend_test_name
// supplying the suffix of the test's name. Without this line the TEST_P bodies would compile but
// never run.
INSTANTIATE_TEST_SUITE_P(Backends, ConsoleTest, each_backend(), backend_test_name);

} // namespace
} // namespace starpick::server::testing
