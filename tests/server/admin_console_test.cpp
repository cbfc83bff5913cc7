// The operator console over real HTTP: what a request without a session, with
// another session's CSRF token or after the idle time gets (and that it
// changes nothing), the sign-in limit, the cookie, the odds rule, escaping on
// every page, picture uploads and the CSV; on both storage backends.
#include "tests/server/server_harness.h"

#include "server/admin/passwords.h"

#include <fstream>
#include <regex>

namespace starpick::server::testing {
namespace {

constexpr UnixSeconds day = 86400;

struct Signed {
    std::string cookie {}; // "starpick_console=…"
    std::string csrf {};
};

class ConsoleTest : public BackendServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped())
            return;
        auto added = admin::add_operator(*m_storage, "ops", "right password");
        ASSERT_TRUE(added.ok()) << added.error().message;
    }

    httplib::Result sign_in_attempt(std::string const& name, std::string const& password)
    {
        return m_client->Post("/admin/login", httplib::Params { { "name", name }, { "password", password } });
    }

    Signed sign_in()
    {
        auto res = sign_in_attempt("ops", "right password");
        if (!res || res->status != 303) {
            ADD_FAILURE() << "sign-in failed";
            return {};
        }
        std::string set_cookie = res->get_header_value("Set-Cookie");
        Signed s { .cookie = set_cookie.substr(0, set_cookie.find(';')) };
        auto page = m_client->Get("/admin/", { { "Cookie", s.cookie } });
        std::smatch found;
        std::regex csrf("name=\"csrf\" value=\"([0-9a-f]{64})\"");
        if (page && std::regex_search(page->body, found, csrf))
            s.csrf = found[1];
        EXPECT_FALSE(s.csrf.empty());
        return s;
    }

    httplib::Result post(std::string const& path, std::string const& cookie, httplib::Params params)
    {
        httplib::Headers headers;
        if (!cookie.empty())
            headers.emplace("Cookie", cookie);
        return m_client->Post(path, headers, params);
    }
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
        auto won = m_storage->draw(user, 0.0, m_clock.now());
        EXPECT_TRUE(won.ok() && won.value() && won.value()->prize_id == prize);
        auto claim = m_storage->claim(user, won.value()->id, details, m_clock.now());
        EXPECT_EQ(claim.value().outcome, ClaimOutcome::Accepted);
        return won.value()->id;
    }
};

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
    for (char const* path : { "/admin/", "/admin/content", "/admin/content/edit?id=1", "/admin/prizes",
             "/admin/prizes/edit?id=1", "/admin/claims", "/admin/claims.csv", "/admin/nothing-here" }) {
        auto res = get(path);
        EXPECT_TRUE(is_sign_in_page(res)) << path;
        EXPECT_EQ(res->body.find("王小明"), std::string::npos) << path;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
    }
    auto bare = get("/admin");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 303);
    EXPECT_EQ(bare->get_header_value("Location"), "/admin/");
    // The app's operations stay as they were: no console session opens them up or shuts them.
    EXPECT_EQ(records("/officialadmin/activity/sendPrize!queryMyPrizes?userIdentifying=u1&r=0.1").size(), 1u);
}

TEST_P(ConsoleTest, ChangesNeedTheSessionsOwnTokenAndARecentlyUsedSession)
{
    RecordId item = add_content({ .group = 1, .title = "星空" });
    RecordId prize
        = add_prize({ .description = "耳机", .stock = 3, .probability = 0.5, .expires_at = m_clock.now() + day });
    m_random.set(0.0);
    RecordId entry = claimed(prize, "u1", { .receiver = "r", .contact = "1", .address = "a", .postcode = "p" });
    std::string expires = "2030-01-01T00:00";
    std::string const id = std::to_string(item);
    std::vector<std::pair<std::string, httplib::Params>> const changes = {
        { "/admin/content/save", { { "group", "2" }, { "title", "新的" }, { "kind", "1" } } },
        { "/admin/content/save", { { "id", id }, { "group", "2" }, { "title", "改过" }, { "kind", "1" } } },
        { "/admin/content/remove", { { "id", id } } },
        { "/admin/prizes/save",
            { { "id", std::to_string(prize) }, { "description", "x" }, { "delivery", "2" }, { "stock", "9" },
                { "probability", "0.1" }, { "expires", expires } } },
        { "/admin/claims/ship", { { "id", std::to_string(entry) }, { "note", "n" } } },
    };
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
    Signed other = sign_in();
    struct Case {
        char const* name;
        std::string cookie;
        std::optional<std::string> csrf;
        int status;
    };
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
    for (auto const& [path, params] : changes)
        EXPECT_EQ(post(path, live, params)->status, 303) << path;
    auto items = m_storage->catalogue_contents().value();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].item.title, "新的");
    EXPECT_EQ(m_storage->catalogue_prize(prize).value()->prize.stock, 9);
    EXPECT_EQ(m_storage->claims_to_ship({}).value()[0].ship_note, "n");
}

TEST_P(ConsoleTest, TheIdleTimeStartsAgainWithEveryRequest)
{
    Signed s = sign_in();
    for (int i = 0; i < 3; ++i) {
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
    m_clock.advance(1);
    auto accepted = sign_in_attempt("ops", "right password");
    EXPECT_EQ(accepted->status, 303);
    EXPECT_TRUE(accepted->has_header("Set-Cookie"));
    for (auto const& line : wait_for_log("POST /admin/login 303"))
        EXPECT_EQ(line.find("right password"), std::string::npos) << line;
}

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
        httplib::Params other { { "name", "other-" + std::to_string(i) }, { "password", "x" } };
        EXPECT_EQ(proxy.Post("/admin/login", { { "X-Forwarded-For", "10.9.9.9, 192.0.2.7" } }, other)->status, 401)
            << i;
    }
    EXPECT_EQ(proxy.Post("/admin/login", { { "X-Forwarded-For", "192.0.2.7" } }, right)->status, 429);
    // Another client behind the same proxy still signs in.
    EXPECT_EQ(proxy.Post("/admin/login", { { "X-Forwarded-For", "192.0.2.8" } }, right)->status, 303);
}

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
    EXPECT_EQ(attempt("203.0.113.9", "guess 10"), 429);
    // The operator, from an address without failures, signs in.
    EXPECT_EQ(attempt("198.51.100.7", "right password"), 303);
}

TEST_P(ConsoleTest, TheSessionCookieIsHttpOnlyStrictAndSecureBehindHttps)
{
    auto res = sign_in_attempt("ops", "right password");
    std::string cookie = res->get_header_value("Set-Cookie");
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
    EXPECT_EQ(
        out->get_header_value("Set-Cookie"), "starpick_console=; Path=/admin/; HttpOnly; SameSite=Strict; Max-Age=0");
    EXPECT_TRUE(is_sign_in_page(get_as("/admin/", s.cookie)));

    restart(ServerOptions { .public_url = "https://console.example" });
    cookie = sign_in_attempt("ops", "right password")->get_header_value("Set-Cookie");
    EXPECT_TRUE(cookie.ends_with("; HttpOnly; SameSite=Strict; Secure")) << cookie;
}

TEST_P(ConsoleTest, APrizeThatWouldTakeTheOddsPastOneIsRefusedWithAMessage)
{
    Signed s = sign_in();
    auto form = [](std::string probability) {
        return httplib::Params { { "description", "耳机" }, { "delivery", "1" }, { "stock", "2" },
            { "probability", probability }, { "expires", "2030-01-01T00:00" } };
    };
    EXPECT_EQ(post("/admin/prizes/save", s, form("0.6"))->status, 303);
    auto refused = post("/admin/prizes/save", s, form("0.5"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_NE(refused->body.find("保存后，有库存且未过期的奖品中奖概率之和将为 1.1，超过了 1，所以没有保存。"),
        std::string::npos);
    // The refused form is shown again as typed.
    EXPECT_NE(refused->body.find("name=\"probability\" inputmode=\"decimal\" value=\"0.5\""), std::string::npos);
    EXPECT_EQ(m_storage->catalogue_prizes().value().size(), 1u);
    auto list = get_as("/admin/prizes", s.cookie)->body;
    EXPECT_NE(list.find("中奖概率之和：<strong>0.6</strong>"), std::string::npos);
    EXPECT_EQ(post("/admin/prizes/save", s, form("0.4"))->status, 303);
    EXPECT_NE(get_as("/admin/prizes", s.cookie)->body.find("中奖概率之和：<strong>1</strong>"), std::string::npos);
}

TEST_P(ConsoleTest, TextsFromUsersAndOperatorsAreEscapedOnEveryPage)
{
    std::string const evil = "<x-evil a=\"1\">'&";
    std::string const shown = "&lt;x-evil a=&quot;1&quot;&gt;&apos;&amp;";
    add_content({ .group = 1, .title = evil, .source = evil, .text = evil });
    RecordId prize
        = add_prize({ .description = evil, .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + day });
    RecordId entry
        = claimed(prize, evil, { .receiver = evil, .email = evil, .contact = evil, .address = evil, .postcode = evil });
    ASSERT_TRUE(m_storage->mark_shipped(entry, evil, m_clock.now()).ok());
    claimed(prize, "u2", { .receiver = evil, .contact = "1", .address = "a", .postcode = "p" });
    ASSERT_TRUE(admin::add_operator(*m_storage, evil, "right password").ok());
    auto res = sign_in_attempt(evil, "right password");
    std::string cookie = res->get_header_value("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));

    for (char const* path : { "/admin/", "/admin/content", "/admin/content/edit?id=1", "/admin/prizes",
             "/admin/prizes/edit?id=1", "/admin/claims" }) {
        auto page = get_as(path, cookie);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200) << path;
        EXPECT_EQ(page->body.find("<x-evil"), std::string::npos) << path;
        EXPECT_NE(page->body.find(shown), std::string::npos) << path;
    }
    // The operator's name, the prize in the filter, and of the claims: the
    // prize twice, the first one's user, five details and note, the second's receiver.
    std::string claims = get_as("/admin/claims", cookie)->body;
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
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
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
    std::string large = png + std::string(2 * 1024 * 1024 + 1 - png.size(), 'x');
    auto too_large = upload("big.png", large);
    ASSERT_TRUE(too_large);
    EXPECT_EQ(too_large->status, 400);
    EXPECT_NE(too_large->body.find("图片不能超过 2 MB。"), std::string::npos);
    EXPECT_TRUE(m_storage->catalogue_contents().value().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // Named .gif but a PNG: the bytes decide the ending.
    auto accepted = upload("star.gif", png);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 303);
    auto items = m_storage->catalogue_contents().value();
    ASSERT_EQ(items.size(), 1u);
    std::string name = items[0].item.picture;
    EXPECT_TRUE(std::regex_match(name, std::regex("c-[0-9a-f]{16}\\.png"))) << name;
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string> { name });
    EXPECT_EQ(body_of("/pictures/" + name), png);
}

TEST_P(ConsoleTest, TheCsvFollowsTheFilterAndIsAnAttachment)
{
    RecordId a
        = add_prize({ .description = "耳机", .stock = 5, .probability = 1.0, .expires_at = m_clock.now() + day });
    claimed(a, "u1", { .receiver = "王一", .contact = "1", .address = "a", .postcode = "p" });
    ASSERT_TRUE(m_storage
                    ->save_prize(a,
                        { .description = "耳机", .stock = 0, .probability = 1.0, .expires_at = m_clock.now() + day },
                        m_clock.now())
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
    EXPECT_TRUE(all->body.starts_with("\xEF\xBB\xBF\"编号\""));
    EXPECT_NE(all->body.find("\"王一\""), std::string::npos);
    EXPECT_NE(all->body.find("\"李二\",\"'=1+1\""), std::string::npos);

    auto one = get_as("/admin/claims.csv?prize=" + std::to_string(b), s.cookie)->body;
    EXPECT_EQ(one.find("王一"), std::string::npos);
    EXPECT_NE(one.find("李二"), std::string::npos);
    EXPECT_NE(get_as("/admin/claims?prize=" + std::to_string(b), s.cookie)
                  ->body.find("href=\"/admin/claims.csv?prize=" + std::to_string(b) + "\""),
        std::string::npos);
}

TEST_P(ConsoleTest, ServersOnOneDatabaseShareSessionsAndSignInCounts)
{
    ServerOptions options;
    options.request_log = RequestLog::Off;
    options.worker_threads = 4;
    auto other = ContentServer::bind(*m_storage, m_clock, m_random, std::move(options));
    ASSERT_TRUE(other.ok()) << other.error().message;
    other.value()->run_in_background();
    httplib::Client second("127.0.0.1", other.value()->port());

    Signed s = sign_in();
    auto page = second.Get("/admin/prizes", { { "Cookie", s.cookie } });
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    httplib::Params form { { "csrf", s.csrf }, { "group", "1" }, { "title", "另一台" }, { "kind", "1" } };
    EXPECT_EQ(second.Post("/admin/content/save", { { "Cookie", s.cookie } }, form)->status, 303);
    EXPECT_EQ(m_storage->catalogue_contents().value().size(), 1u);
    // The notice left by the change on the second server shows on the first.
    EXPECT_NE(get_as("/admin/content", s.cookie)->body.find("已添加内容 #1。"), std::string::npos);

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
    auto forged = m_client->Post("/admin/login", { { "Origin", "http://evil.example" } }, form);
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
    EXPECT_FALSE(forged->has_header("Set-Cookie"));
    // The scheme is part of the origin: a page served over HTTPS is another site
    // for this plain HTTP server, though its host is the same.
    for (std::string origin : { "https://" + m_host, "http://" + m_host + ".evil.example", "http:/" + m_host }) {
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
    auto from_elsewhere
        = m_client->Post("/admin/content/save", { { "Cookie", s.cookie }, { "Origin", "null" } }, change);
    EXPECT_EQ(from_elsewhere->status, 403);
    EXPECT_TRUE(m_storage->catalogue_contents().value().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, ConsoleTest, each_backend(), backend_test_name);

} // namespace
} // namespace starpick::server::testing
