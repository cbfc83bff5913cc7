// Confirmation mail: the queue on both backends (one mail per accepted claim,
// leases, retries), the message as written, the sender against a local SMTP
// sink that goes away and comes back, and the outbox folder.
#include "server/mail.h"
#include "server/smtp.h"
#include "tests/server/server_harness.h"
#include "tests/server/smtp_sink.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace starpick::server::testing {
namespace {

constexpr UnixSeconds now = 1'700'000'000; // 2023-11-14 22:13:20 UTC
// Also the lease a MailSender takes by default: tests that leave it unset expect its mail to be
// due again after exactly this long.
constexpr UnixSeconds lease = 300;

// Each field has a value of its own, so two fields swapped on the way through storage or into the
// message would show.
DeliveryDetails const full_details { .receiver = "张三",
    .email = "zhang@example.cn",
    .contact = "13912345678",
    .address = "北京路 1 号",
    .postcode = "100000" };

std::string decode_base64(std::string_view text)
{
    std::string clean;
    // Line breaks are dropped first, since a long base64 body may be folded and the block decoder
    // takes whole groups of four characters.
    for (char c : text) {
        if (c != '\r' && c != '\n')
            clean += c;
    }
    // Three bytes for each four characters, with three to spare. EVP_DecodeBlock counts padding as
    // zero bytes, so the true length is settled further down.
    std::string out(clean.size() / 4 * 3 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<unsigned char const*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0)
        return "<not base64>";
    out.resize(static_cast<std::size_t>(n));
    // Each padding sign stands for one zero byte too many: "QQ==" decodes to three bytes, and two
    // are removed to leave the single "A".
    while (clean.ends_with('=')) {
        clean.pop_back();
        out.pop_back();
    }
    return out;
}

// The body of a message as it was sent: after the blank line, base64 decoded.
std::string body_of_message(std::string const& data)
{
    // Without a blank line the result is empty, so a caller's search for a body line fails. Use it
    // for base64 messages, not for the 8bit ones of the outbox.
    auto start = data.find("\r\n\r\n");
    return start == std::string::npos ? "" : decode_base64(data.substr(start + 4));
}

std::string header_of(std::string const& data, std::string const& name)
{
    // Searches the header part alone, so a body line that looks like a header is not found. Only
    // the first physical line of a folded header comes back, which the long-subject check relies
    // on.
    std::istringstream lines(data.substr(0, data.find("\r\n\r\n")));
    std::string line;
    while (std::getline(lines, line)) {
        // getline leaves the carriage return on the line, and it is cut off here: "To: <a>\r" has
        // 8 characters, and 8 - 2 - 2 - 1 = 3 leaves "<a>".
        if (line.starts_with(name + ": "))
            return line.substr(name.size() + 2, line.size() - name.size() - 2 - (line.ends_with('\r') ? 1 : 0));
    }
    // Differs from the empty string, so a missing header is not taken for an empty one.
    return "<none>";
}

TEST(MailText, AddressesThatCanBeMailedAsTheyStand)
{
    struct Case {
        char const* address;
        bool mailable;
    };
    // Besides malformed addresses, these hold line breaks and angle brackets, which could end the
    // address early and begin another SMTP command or header. Non-ASCII names are refused as well.
    Case const cases[] = {
        { "zhang@example.cn", true },
        { "a.b+c@mail.example.com", true },
        { "", false },
        { "no-at-sign", false },
        { "@example.cn", false },
        { "zhang@", false },
        { "a@b@c", false },
        { "zhang@example..cn", false },
        { "zhang@.example.cn", false },
        { "with space@example.cn", false },
        { "x@example.cn>\r\nRCPT TO:<y@example.cn", false },
        { "x@example.cn\nBcc: y@example.cn", false },
        { "<x@example.cn>", false },
        { "张三@example.cn", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_mailable_address(c.address), c.mailable) << c.address;
    // The total length decides: 64 + 1 + 186 + 3 = 254 is still accepted, and one byte more is
    // refused.
    EXPECT_TRUE(is_mailable_address(std::string(64, 'a') + "@" + std::string(186, 'b') + ".cn")); // 254 bytes
    EXPECT_FALSE(is_mailable_address(std::string(64, 'a') + "@" + std::string(187, 'b') + ".cn"));
}

TEST(MailText, RetriesWaitAMinuteDoubledUpToAnHour)
{
    // The delay is 60 doubled for each attempt after the first: attempt 6 gives 60 * 32 = 1920,
    // and attempt 7 would give 3840 but is capped at 3600. Attempt 200 shows that the cap holds
    // where plain doubling would overflow 64 bits.
    std::pair<std::int64_t, UnixSeconds> const cases[]
        = { { 1, 60 }, { 2, 120 }, { 3, 240 }, { 6, 1920 }, { 7, 3600 }, { 8, 3600 }, { 200, 3600 } };
    for (auto const& [attempts, delay] : cases)
        EXPECT_EQ(mail_retry_delay(attempts), delay) << attempts;
}

TEST(MailText, TheConfirmationNamesThePrizeAndEveryDetailInChinese)
{
    // The claim lies five seconds before the time of composing, so the expected 22:13:15 proves
    // that the body shows the claim's time.
    QueuedMail mail { .entry_id = 42,
        .prize_text = "星星杯",
        .delivery = DeliveryKind::Full,
        .details = full_details,
        .redeemed_at = now - 5 };
    ComposedMail composed = compose_confirmation(mail, "noreply@star.example", now);
    EXPECT_EQ(composed.to, "zhang@example.cn");
    EXPECT_EQ(composed.subject, "领奖确认：星星杯");
    EXPECT_EQ(composed.body,
        "张三，您好！\n\n"
        "您的领奖信息已收到，我们会尽快为您寄出奖品。请核对以下信息：\n\n"
        "奖品：星星杯\n"
        "领奖编号：42\n"
        "领奖时间：2023-11-14 22:13:15 (UTC)\n"
        "收件人：张三\n"
        "手机号码：13912345678\n"
        "电子邮箱：zhang@example.cn\n"
        "邮政编码：100000\n"
        "收货地址：北京路 1 号\n"
        "\n此邮件由系统自动发送，请勿直接回复。\n");

    // A short delivery has neither postcode nor address; line breaks and
    // other control characters in a detail cannot start a line of their own.
    mail.delivery = DeliveryKind::Short;
    // Carriage return and line feed each become one space, hence the two spaces in the expected
    // line. The address is filled in although a short delivery must not print it.
    mail.details.receiver = "李四\r\n收件人：王五";
    mail.details.address = "不该出现";
    std::string body = compose_confirmation(mail, "noreply@star.example", now).body;
    EXPECT_NE(body.find("收件人：李四  收件人：王五\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("邮政编码"), std::string::npos);
    EXPECT_EQ(body.find("不该出现"), std::string::npos);
}

TEST(MailText, TheSubjectNamesThePrizeByItsShortNameAndTheBodyByItsDescription)
{
    struct Case {
        char const* name;
        char const* short_name;
        char const* description;
        char const* subject;
        char const* prize_line;
    };
    // The subject takes the short name unless it is empty or blank, and then falls back to the
    // description; the body keeps the description in every case. Each control character becomes
    // one space, so a CR LF pair leaves two and a lone line feed one.
    constexpr Case cases[] = {
        { "short name", "星星杯", "星星保温杯一个，凭手机号码到门店领取", "领奖确认：星星杯",
            "奖品：星星保温杯一个，凭手机号码到门店领取\n" },
        { "no short name", "", "星星保温杯一个", "领奖确认：星星保温杯一个", "奖品：星星保温杯一个\n" },
        { "blank short name", " \t", "星星保温杯一个", "领奖确认：星星保温杯一个", "奖品：星星保温杯一个\n" },
        { "description of two lines", "", "星星保温杯\n一个", "领奖确认：星星保温杯 一个", "奖品：星星保温杯 一个\n" },
        { "short name with a line break", "星星\r\n杯", "保温杯", "领奖确认：星星  杯", "奖品：保温杯\n" },
    };
    for (Case const& c : cases) {
        QueuedMail mail { .entry_id = 42,
            .prize_text = c.description,
            .prize_name = c.short_name,
            .delivery = DeliveryKind::Short,
            .details = full_details,
            .redeemed_at = now - 5 };
        ComposedMail composed = compose_confirmation(mail, "noreply@star.example", now);
        EXPECT_EQ(composed.subject, c.subject) << c.name;
        // The leading blank line pins the prize line to the start of the list of details, so a
        // match elsewhere in the text does not count.
        EXPECT_NE(composed.body.find(std::string("\n\n") + c.prize_line), std::string::npos) << c.name << composed.body;
    }
}

TEST(MailText, TheMessageHasEncodedHeadersAndABodyForItsCarrier)
{
    // The two times differ on purpose: the Date header must follow `date` (22:14:20), while the
    // Message-ID must follow `claimed_at` and so stays the same when a mail is sent again later.
    ComposedMail mail { .entry_id = 7,
        .from = "noreply@star.example",
        .to = "zhang@example.cn",
        .subject = "领奖确认：星星杯",
        .body = "第一行\n.第二行\n",
        .date = now + 60,
        .claimed_at = now };
    std::string base64 = render_message(mail, BodyEncoding::Base64);
    // The domain of the Message-ID comes from the sender's address. The body was composed with
    // bare line feeds and is encoded with CR LF line ends.
    EXPECT_EQ(base64,
        "Date: Tue, 14 Nov 2023 22:14:20 +0000\r\n"
        "From: =?UTF-8?B?5pGY5pif5pif?= <noreply@star.example>\r\n"
        "To: <zhang@example.cn>\r\n"
        "Subject: =?UTF-8?B?6aKG5aWW56Gu6K6k77ya5pif5pif5p2v?=\r\n"
        "Message-ID: <claim-7.1700000000@star.example>\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "56ys5LiA6KGMDQou56ys5LqM6KGMDQo=\r\n");
    // The second body line begins with a dot and keeps just that one: doubling it for SMTP is not
    // part of rendering.
    std::string eight_bit = render_message(mail, BodyEncoding::EightBit);
    EXPECT_TRUE(eight_bit.ends_with("Content-Transfer-Encoding: 8bit\r\n\r\n第一行\r\n.第二行\r\n")) << eight_bit;

    // A long subject is folded into encoded words of whole characters.
    mail.subject = "领奖确认：";
    // Together with the 5 characters before them these make 25, at 3 bytes each. The first encoded
    // word takes 15 of them: 45 bytes become 60 base64 characters, plus 12 for the frame makes 72.
    // A sixteenth would make 76, past the 75 that RFC 2047 allows.
    for (int i = 0; i < 20; ++i)
        mail.subject += "星";
    EXPECT_EQ(header_of(render_message(mail, BodyEncoding::Base64), "Subject"),
        "=?UTF-8?B?6aKG5aWW56Gu6K6k77ya5pif5pif5pif5pif5pif5pif5pif5pif5pif5pif?=");
    // The other ten characters follow in a word of their own, on a continuation line that must
    // begin with a space.
    EXPECT_NE(render_message(mail, BodyEncoding::Base64)
                  .find("\r\n =?UTF-8?B?5pif5pif5pif5pif5pif5pif5pif5pif5pif5pif?=\r\n"),
        std::string::npos);
}

class MailQueueTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        std::string why_not;
        m_storage = open_test_storage(GetParam(), m_dir, m_pg, why_not);
        // A backend that gives a reason for not opening is skipped; one that fails without a
        // reason falls through to the assertion and fails the test.
        if (!m_storage && !why_not.empty())
            GTEST_SKIP() << why_not;
        ASSERT_TRUE(m_storage);
        auto prize = m_storage->add_prize(m_prize);
        ASSERT_TRUE(prize.ok());
        m_prize_id = prize.value();
    }

    // A prize won and claimed by `user` at `at`; answers the entry's id.
    RecordId claimed(std::string const& user, UnixSeconds at, DeliveryDetails details = full_details)
    {
        // The prize has probability 1.0 and ample stock, so this draw is expected to win for each
        // user.
        auto won = m_storage->draw(user, 0.0, at);
        EXPECT_TRUE(won.ok() && won.value());
        // EXPECT does not stop the helper, so it leaves here before reading a win that is not
        // there; the failure is already recorded.
        if (!won.ok() || !won.value())
            return 0;
        // The claim's time is also when its mail joins the queue, so a later `at` makes a mail
        // that is not due before then.
        auto claim = m_storage->claim(user, won.value()->id, details, at);
        EXPECT_TRUE(claim.ok() && claim.value().outcome == ClaimOutcome::Accepted);
        return won.value()->id;
    }

    std::vector<RecordId> due_ids(UnixSeconds at, int limit = 100)
    {
        // Not a mere look at the queue: each mail returned is leased until `at` + 300 and is
        // missing from calls before that. The order and times of calls to this helper are
        // therefore part of a test.
        auto mails = m_storage->take_due_mail(at, at + lease, limit);
        EXPECT_TRUE(mails.ok()) << mails.error().message;
        std::vector<RecordId> ids;
        for (auto const& mail : mails.value())
            ids.push_back(mail.entry_id);
        return ids;
    }

    // Stock and expiry are generous so that no claim in these tests fails for lack of either; the
    // latest is made seconds after `now`.
    NewPrize m_prize { .description = "星星杯",
        .delivery = DeliveryKind::Full,
        .stock = 1000,
        .probability = 1.0,
        .expires_at = now + 86400 };
    RecordId m_prize_id { 0 };
    // Members are destroyed in reverse order, so the storage goes first, then the database, then
    // the directory they may use. Keep the storage last.
    TempDir m_dir {};
    std::unique_ptr<PgTestDatabase> m_pg {};
    std::unique_ptr<Storage> m_storage {};
};

TEST_P(MailQueueTest, AnAcceptedClaimQueuesOneMailWithItsDetails)
{
    RecordId id = claimed("u1", now);
    // A retry of the same claim (its reply lost) is answered as the first and
    // queues nothing more; another claim of the entry is refused.
    auto again = m_storage->claim("u1", id, full_details, now + 1);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().outcome, ClaimOutcome::Accepted);
    DeliveryDetails other = full_details;
    // One changed field is enough to make it a different claim rather than a retry.
    other.receiver = "李四";
    auto refused = m_storage->claim("u1", id, other, now + 2);
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused.value().outcome, ClaimOutcome::AlreadyRedeemed);

    auto mails = m_storage->take_due_mail(now, now + lease, 10);
    ASSERT_TRUE(mails.ok()) << mails.error().message;
    ASSERT_EQ(mails.value().size(), 1u);
    QueuedMail const& mail = mails.value()[0];
    EXPECT_EQ(mail.entry_id, id);
    // Being taken from the queue does not count as an attempt.
    EXPECT_EQ(mail.attempts, 0);
    EXPECT_EQ(mail.prize_text, "星星杯");
    EXPECT_EQ(mail.prize_name, "");
    EXPECT_EQ(mail.delivery, DeliveryKind::Full);
    EXPECT_EQ(mail.details.receiver, "张三");
    EXPECT_EQ(mail.details.email, "zhang@example.cn");
    EXPECT_EQ(mail.details.contact, "13912345678");
    EXPECT_EQ(mail.details.address, "北京路 1 号");
    EXPECT_EQ(mail.details.postcode, "100000");
    EXPECT_EQ(mail.redeemed_at, now);
}

TEST_P(MailQueueTest, AQueuedMailCarriesThePrizesShortNameForItsSubject)
{
    // A copy, so that stock, probability and expiry stay as they were and the prize can still be
    // won after saving.
    NewPrize named = m_prize;
    named.description = "星星保温杯一个，凭手机号码到门店领取";
    named.short_name = "星星杯";
    auto saved = m_storage->save_prize(m_prize_id, named, now, {});
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    ASSERT_EQ(saved.value().outcome, PrizeSaveOutcome::Saved);
    claimed("u1", now);
    auto mails = m_storage->take_due_mail(now, now + lease, 10);
    ASSERT_TRUE(mails.ok()) << mails.error().message;
    ASSERT_EQ(mails.value().size(), 1u);
    EXPECT_EQ(mails.value()[0].prize_text, "星星保温杯一个，凭手机号码到门店领取");
    EXPECT_EQ(mails.value()[0].prize_name, "星星杯");
    // Feeds the stored mail straight into the composer, which shows that the two agree on which
    // field is the short name.
    EXPECT_EQ(compose_confirmation(mails.value()[0], "noreply@star.example", now).subject, "领奖确认：星星杯");
}

TEST_P(MailQueueTest, ALeaseHoldsAMailUntilItEndsOrTheMailIsSent)
{
    RecordId first = claimed("u1", now);
    RecordId second = claimed("u2", now + 1);
    EXPECT_EQ(due_ids(now), std::vector<RecordId> { first }); // the second is not queued yet at `now`
    EXPECT_EQ(due_ids(now + 1), std::vector<RecordId> { second }); // the first is leased until now + 300
    // The leases now end at now + 300 and now + 301, so one second before the first end nothing is
    // free.
    EXPECT_EQ(due_ids(now + lease - 1), std::vector<RecordId> {});
    // A sender that took the first and never reported back (it crashed) loses it when the lease ends.
    EXPECT_EQ(due_ids(now + lease), std::vector<RecordId> { first });
    ASSERT_TRUE(m_storage->mail_sent(first, now + lease, "").ok());
    // The lease on the second mail ended long ago, so it is due; the first was recorded as sent
    // and stays out for good.
    EXPECT_EQ(due_ids(now + 10 * lease), std::vector<RecordId> { second });
    ASSERT_TRUE(m_storage->mail_sent(second, now + 10 * lease, "2-x.eml").ok());
    EXPECT_EQ(due_ids(now + 100 * lease), std::vector<RecordId> {});

    // Sent mails leave the queue's work but not its listing, which keeps their times and outbox
    // names.
    auto listed = m_storage->mail_queue(10);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 2u);
    EXPECT_EQ(listed.value()[0].entry_id, second); // newest first
    EXPECT_EQ(listed.value()[0].sent_at, std::optional<UnixSeconds>(now + 10 * lease));
    EXPECT_EQ(listed.value()[0].outbox_file, "2-x.eml");
    EXPECT_EQ(listed.value()[0].email, "zhang@example.cn");
    EXPECT_EQ(listed.value()[0].prize_text, "星星杯");
    EXPECT_EQ(listed.value()[1].entry_id, first);
    EXPECT_EQ(listed.value()[1].queued_at, now);
    EXPECT_EQ(listed.value()[1].sent_at, std::optional<UnixSeconds>(now + lease));
}

TEST_P(MailQueueTest, AFailedMailIsDueAgainAtItsRetryAndAGivenUpOneNever)
{
    RecordId retried = claimed("u1", now);
    RecordId refused = claimed("u2", now);
    ASSERT_EQ(due_ids(now).size(), 2u);
    // The retry time replaces the lease: this mail is due at now + 60, although it was leased
    // until now + 300.
    ASSERT_TRUE(m_storage->mail_failed(retried, now + 60, "无法连接邮件服务器", false).ok());
    // Its retry time has already come, so giving up alone is what must keep it from being taken
    // again.
    ASSERT_TRUE(m_storage->mail_failed(refused, now, "邮箱地址无法投递", true).ok());
    EXPECT_EQ(due_ids(now + 59), std::vector<RecordId> {});
    auto mails = m_storage->take_due_mail(now + 60, now + 60 + lease, 10);
    ASSERT_TRUE(mails.ok());
    ASSERT_EQ(mails.value().size(), 1u);
    EXPECT_EQ(mails.value()[0].entry_id, retried);
    EXPECT_EQ(mails.value()[0].attempts, 1);
    EXPECT_EQ(due_ids(now + 61), std::vector<RecordId> {}); // leased again
    EXPECT_EQ(due_ids(now + 100000), std::vector<RecordId> { retried }); // and the refused one never

    auto listed = m_storage->mail_queue(10);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 2u);
    for (auto const& record : listed.value()) {
        bool is_refused = record.entry_id == refused;
        EXPECT_EQ(record.given_up, is_refused);
        // The retried mail has been taken three times by now but reported as failed once: attempts
        // are counted by mail_failed, not by taking.
        EXPECT_EQ(record.attempts, 1);
        EXPECT_EQ(record.last_error, is_refused ? "邮箱地址无法投递" : "无法连接邮件服务器");
        EXPECT_EQ(record.sent_at, std::nullopt);
        EXPECT_EQ(record.next_attempt_at, is_refused ? now : now + 60);
    }
}

TEST_P(MailQueueTest, ASenderToldToStopLeavesTheRestForLater)
{
    auto folder = m_dir.path() / "outbox";
    OutboxTransport transport(folder.string());
    // With five mails and batches of two, the sender needs three batches, so a stop in the second
    // leaves both leased and untouched mails behind.
    MailSender sender(*m_storage, transport, { .batch = 2 });
    for (int i = 0; i < 5; ++i)
        claimed("user" + std::to_string(i), now);
    int asked = 0;
    // Asked before each batch and each mail: the first batch goes, the second is taken and then stopped.
    auto round = sender.send_due(now, [&] { return ++asked <= 4; });
    ASSERT_TRUE(round.ok());
    EXPECT_EQ(round.value().sent, 2);
    EXPECT_EQ(asked, 5);
    // The mail never taken goes at once; the second batch waits out its lease.
    EXPECT_EQ(sender.send_due(now + 1).value().sent, 1);
    EXPECT_EQ(sender.send_due(now + lease - 1).value().sent, 0);
    EXPECT_EQ(sender.send_due(now + lease).value().sent, 2);
    EXPECT_EQ(sender.send_due(now + 10 * lease).value().sent, 0);
}

TEST_P(MailQueueTest, TwoSendersOnOneDatabaseNeverTakeTheSameMail)
{
    // Taken three at a time, these need at least eight rounds, which gives the two threads many
    // chances to meet.
    constexpr int claims = 24;
    for (int i = 0; i < claims; ++i)
        claimed("user" + std::to_string(i), now);
    // A second instance on the same database (another file handle, or another pool).
    std::string why_not;
    auto other = open_test_storage(GetParam(), m_dir, m_pg, why_not);
    ASSERT_TRUE(other);

    // One list for each thread, so no lock is needed; they are read after both threads have been
    // joined.
    std::vector<RecordId> taken[2];
    auto take_all = [](Storage& storage, std::vector<RecordId>& ids) {
        for (;;) {
            // The time stays at `now`, so a mail once leased does not come back. The queue runs
            // dry, and an empty answer ends the loop.
            auto mails = storage.take_due_mail(now, now + lease, 3);
            if (!mails.ok()) {
                ADD_FAILURE() << mails.error().message;
                return;
            }
            if (mails.value().empty())
                return;
            for (auto const& mail : mails.value())
                ids.push_back(mail.entry_id);
        }
    };
    std::thread a([&] { take_all(*m_storage, taken[0]); });
    std::thread b([&] { take_all(*other, taken[1]); });
    a.join();
    b.join();
    // A multiset keeps duplicates: a total of 24 together with 24 distinct ids means that none was
    // missed and none taken twice.
    std::multiset<RecordId> all(taken[0].begin(), taken[0].end());
    all.insert(taken[1].begin(), taken[1].end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(claims));
    EXPECT_EQ(std::set<RecordId>(all.begin(), all.end()).size(), static_cast<std::size_t>(claims));
}

TEST_P(MailQueueTest, MailWaitsWhileTheRelayIsAwayAndGoesOnceWhenItIsBack)
{
    int port = 0;
    {
        SmtpSink probe; // takes a free port, then leaves it: the relay is away
        port = probe.port();
    }
    ASSERT_NE(port, 0);
    // The address is fixed for the whole test, so the relay that comes back later must listen on
    // this same port.
    SmtpTransport transport(SmtpSettings { .url = "smtp://127.0.0.1:" + std::to_string(port) });
    std::vector<std::string> log;
    MailSender sender(*m_storage, transport, { .from = "noreply@star.example" },
        [&](std::string const& line) { log.push_back(line); });

    RecordId id = claimed("u1", now);
    auto round = sender.send_due(now);
    ASSERT_TRUE(round.ok()) << round.error().message;
    EXPECT_EQ(round.value().sent, 0);
    EXPECT_EQ(round.value().failed, 1);
    auto listed = m_storage->mail_queue(1);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value()[0].attempts, 1);
    // The first failure sets the delay to 60 seconds, as mail_retry_delay(1) gives.
    EXPECT_EQ(listed.value()[0].next_attempt_at, now + 60);
    // Curl's code 7 means that no connection was made. The stored error carries that code beside
    // the text.
    EXPECT_EQ(listed.value()[0].last_error, "无法连接邮件服务器 (curl 7)");
    EXPECT_EQ(sender.send_due(now + 59).value().failed, 0); // not yet due: not tried

    SmtpSink relay(port); // back
    ASSERT_EQ(relay.port(), port);
    round = sender.send_due(now + 60);
    ASSERT_TRUE(round.ok()) << round.error().message;
    EXPECT_EQ(round.value().sent, 1);
    EXPECT_EQ(sender.send_due(now + 86400).value().sent, 0); // sent once

    auto messages = relay.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].from, "<noreply@star.example>");
    EXPECT_EQ(messages[0].to, std::vector<std::string> { "<zhang@example.cn>" });
    EXPECT_EQ(header_of(messages[0].data, "To"), "<zhang@example.cn>");
    EXPECT_EQ(header_of(messages[0].data, "Subject"), "=?UTF-8?B?6aKG5aWW56Gu6K6k77ya5pif5pif5p2v?=");
    // Composed lines end in a bare line feed, but the relay receives CR LF, so the searches below
    // include both characters.
    std::string body = body_of_message(messages[0].data);
    EXPECT_NE(body.find("奖品：星星杯\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("领奖编号：" + std::to_string(id) + "\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("收货地址：北京路 1 号\r\n"), std::string::npos) << body;

    listed = m_storage->mail_queue(1);
    EXPECT_EQ(listed.value()[0].sent_at, std::optional<UnixSeconds>(now + 60));
    EXPECT_EQ(listed.value()[0].outbox_file, "");
    // The log tells what happened to which claim, never to whom.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "mail for claim #" + std::to_string(id) + " sent");
    for (auto const& line : log) {
        EXPECT_EQ(line.find("zhang"), std::string::npos) << line;
        EXPECT_EQ(line.find("张三"), std::string::npos) << line;
    }
}

TEST_P(MailQueueTest, AnSmtpsRelayGetsTheMailOverTlsAndAStrangerDoesNot)
{
    // Supplies a certificate and key for the relay, the authority that signed it, and another
    // authority that did not.
    auto files = make_test_certificates(m_dir.path());
    SmtpSink relay(0, files.cert.string(), files.key.string());
    ASSERT_NE(relay.port(), 0);
    std::string const url = "smtps://127.0.0.1:" + std::to_string(relay.port());

    // A relay whose certificate no trusted authority signed gets nothing.
    SmtpTransport stranger(SmtpSettings { .url = url, .ca_file = files.other_ca.string() });
    MailSender doubtful(*m_storage, stranger, { .from = "noreply@star.example" });
    RecordId id = claimed("u1", now);
    EXPECT_EQ(doubtful.send_due(now).value().failed, 1);
    // Curl's code 60 is a failed certificate check. It counts as a passing trouble, so the mail
    // stays in the queue and can go once the settings fit.
    auto listed = m_storage->mail_queue(1);
    EXPECT_EQ(listed.value()[0].last_error, "无法与邮件服务器建立加密连接 (curl 60)");
    EXPECT_FALSE(listed.value()[0].given_up);
    EXPECT_TRUE(relay.messages().empty());

    SmtpTransport trusted(SmtpSettings { .url = url, .ca_file = files.ca.string() });
    // A second sender on the same storage picks up what the first one failed to send, at the retry
    // time: the state lives in the queue, not in the sender.
    MailSender sender(*m_storage, trusted, { .from = "noreply@star.example" });
    EXPECT_EQ(sender.send_due(now + 60).value().sent, 1);
    auto messages = relay.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].to, std::vector<std::string> { "<zhang@example.cn>" });
    EXPECT_NE(body_of_message(messages[0].data).find("领奖编号：" + std::to_string(id) + "\r\n"), std::string::npos);
}

TEST_P(MailQueueTest, ARelayThatRefusesARecipientForGoodEndsItsMail)
{
    SmtpSink relay;
    ASSERT_NE(relay.port(), 0);
    SmtpTransport transport(SmtpSettings { .url = "smtp://127.0.0.1:" + std::to_string(relay.port()) });
    MailSender sender(*m_storage, transport, { .from = "noreply@star.example" });

    struct Case {
        char const* reply;
        bool given_up;
        char const* error;
    };
    // SMTP replies in the 500s are permanent and end the mail at its first attempt; those in the
    // 400s are temporary and leave it for a retry. Curl reports code 55 for both, so the SMTP code
    // has to decide.
    Case const cases[] = {
        { "550 no such mailbox", true, "邮件服务器未接收 (curl 55, SMTP 550)" },
        { "451 try again later", false, "邮件服务器未接收 (curl 55, SMTP 451)" },
    };
    // Moves on by 10 seconds for each case, so the newest entry belongs to the case at hand. The
    // mail declined with 451 is due again at now + 70, after the last round at now + 20, so each
    // round still counts a single failure.
    UnixSeconds at = now;
    for (auto const& c : cases) {
        relay.decline_recipients(c.reply);
        RecordId id = claimed(std::string("user ") + c.reply, at);
        auto round = sender.send_due(at);
        ASSERT_TRUE(round.ok());
        EXPECT_EQ(round.value().failed, 1) << c.reply;
        auto listed = m_storage->mail_queue(1);
        ASSERT_TRUE(listed.ok());
        EXPECT_EQ(listed.value()[0].entry_id, id);
        EXPECT_EQ(listed.value()[0].given_up, c.given_up) << c.reply;
        EXPECT_EQ(listed.value()[0].last_error, c.error) << c.reply;
        at += 10;
    }
    // A relay that cannot switch to TLS gets no mail when TLS was asked for.
    SmtpTransport tls_only(
        SmtpSettings { .url = "smtp://127.0.0.1:" + std::to_string(relay.port()), .require_tls = true });
    MailSender tls_sender(*m_storage, tls_only, { .from = "noreply@star.example" });
    relay.decline_recipients("");
    claimed("u8", at);
    EXPECT_EQ(tls_sender.send_due(at).value().failed, 1);
    auto plain = m_storage->mail_queue(1);
    // Missing TLS is treated as temporary: the relay may offer it later, so the mail is kept.
    EXPECT_FALSE(plain.value()[0].given_up);
    EXPECT_EQ(plain.value()[0].last_error, "无法与邮件服务器建立加密连接 (curl 64)");
    EXPECT_TRUE(relay.messages().empty());

    // An address that cannot be mailed is never handed to the relay.
    relay.decline_recipients("");
    // The storage accepts such a claim, so it is the sender that has to check the address before
    // handing the mail over.
    claimed("u9", at,
        DeliveryDetails {
            .receiver = "x", .email = "x@y>\r\nRCPT TO:<z@w", .contact = "1", .address = "a", .postcode = "1" });
    EXPECT_EQ(sender.send_due(at).value().failed, 1);
    auto listed = m_storage->mail_queue(1);
    // A retry could not change the address, so the mail is given up at the first attempt.
    EXPECT_TRUE(listed.value()[0].given_up);
    EXPECT_EQ(listed.value()[0].last_error, "邮箱地址无法投递");
    EXPECT_TRUE(relay.messages().empty());
}

TEST_P(MailQueueTest, WithoutARelayEachMailIsAPrivateFileInTheOutbox)
{
    auto folder = m_dir.path() / "outbox";
    OutboxTransport transport(folder.string());
    MailSender sender(*m_storage, transport, { .from = "noreply@star.example" });
    // Claimed 100 seconds before sending, which separates the two times: the file name carries the
    // time of sending (22:13:20), the text inside that of the claim (22:11:40).
    RecordId id = claimed("u1", now - 100);
    auto round = sender.send_due(now);
    ASSERT_TRUE(round.ok()) << round.error().message;
    EXPECT_EQ(round.value().sent, 1);

    std::string name = std::to_string(id) + "-20231114-221320.eml";
    auto listed = m_storage->mail_queue(1);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value()[0].outbox_file, name);
    EXPECT_EQ(listed.value()[0].sent_at, std::optional<UnixSeconds>(now));

    struct stat folder_stat { };
    struct stat file_stat { };
    ASSERT_EQ(::stat(folder.c_str(), &folder_stat), 0);
    ASSERT_EQ(::stat((folder / name).c_str(), &file_stat), 0);
    // The mask drops the file type bits that st_mode also holds. Folder and file must be open to
    // their owner alone, since each mail contains a person's details.
    EXPECT_EQ(folder_stat.st_mode & 0777, 0700u);
    EXPECT_EQ(file_stat.st_mode & 0777, 0600u);
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string> { name }); // no partial file left behind

    std::ifstream in(folder / name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(header_of(text, "To"), "<zhang@example.cn>");
    // The outbox gets the 8bit form, so the text can be searched, and read by a person, without
    // decoding.
    EXPECT_NE(text.find("Content-Transfer-Encoding: 8bit\r\n\r\n张三，您好！\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("领奖时间：2023-11-14 22:11:40 (UTC)\r\n"), std::string::npos) << text;
    // A mail written to the folder counts as sent and is not written a second time.
    EXPECT_EQ(sender.send_due(now + 86400).value().sent, 0);
}

// A transport that keeps what it was handed and may run something meanwhile
// (a slow relay, or another sender at work).
class KeepingTransport final : public MailTransport {
public:
    MailAttempt deliver(ComposedMail const& mail) override
    {
        // Recorded before `during` runs, so the callback can tell from the size of `handed` which
        // hand-over it is in.
        handed.push_back(mail.entry_id);
        messages.push_back(render_message(mail, BodyEncoding::Base64));
        // Runs while the mail is marked as being sent but its result is not yet recorded, the
        // moment at which another sender can interfere.
        if (during)
            during();
        return MailAttempt { .outcome = MailAttempt::Outcome::Sent };
    }

    std::vector<RecordId> handed {};
    std::vector<std::string> messages {};
    // Empty unless a test sets it, and then nothing happens during a hand-over.
    std::function<void()> during {};
};

// The queue of a real storage whose record of a sent mail fails while
// `failing_records` is above zero, as when the database goes away just after
// the relay took the mail.
class FailingRecords final : public MailStorage {
public:
    explicit FailingRecords(MailStorage& storage)
        : m_storage(storage)
    {
    }
    sp::Result<std::vector<QueuedMail>> take_due_mail(UnixSeconds now, UnixSeconds lease_until, int limit) override
    {
        return m_storage.take_due_mail(now, lease_until, limit);
    }
    sp::Result<bool> begin_sending(RecordId entry_id, UnixSeconds taken_until, UnixSeconds now, UnixSeconds lease_until,
        std::string_view note) override
    {
        return m_storage.begin_sending(entry_id, taken_until, now, lease_until, note);
    }
    // Each failure uses up one count and returns without touching the real storage, so the entry
    // there stays marked as being sent. Once the count reaches zero, calls pass through again.
    sp::Result<void> mail_sent(RecordId entry_id, UnixSeconds now, std::string_view outbox_file) override
    {
        if (failing_records > 0) {
            --failing_records;
            return sp::failure("mail queue", "the database is away");
        }
        return m_storage.mail_sent(entry_id, now, outbox_file);
    }
    sp::Result<void> mail_failed(RecordId entry_id, UnixSeconds retry_at, std::string_view error, bool give_up) override
    {
        return m_storage.mail_failed(entry_id, retry_at, error, give_up);
    }

    int failing_records { 0 };

private:
    // Borrowed, not owned: the wrapped storage has to outlive this object.
    MailStorage& m_storage;
};

TEST_P(MailQueueTest, AMailWhoseSentRecordFailsIsRecordedLaterAndNeverHandedOverAgain)
{
    KeepingTransport transport;
    FailingRecords queue(*m_storage);
    std::vector<std::string> log;
    MailSender sender(
        queue, transport, { .from = "noreply@star.example" }, [&](std::string const& line) { log.push_back(line); });
    RecordId id = claimed("u1", now);
    // Due from the second round on, so it would show if the sender took new mail while the first
    // one's record is outstanding.
    RecordId later = claimed("u2", now + 2);

    // One for each of the next three rounds, at now, now + 2 and now + 300: a round tries the
    // outstanding record once and ends when that fails.
    queue.failing_records = 3;
    // The round reports failure although the transport took the mail, because the result could not
    // be stored.
    EXPECT_FALSE(sender.send_due(now).ok());
    EXPECT_EQ(transport.handed, std::vector<RecordId> { id });
    auto listed = m_storage->mail_queue(10).value();
    ASSERT_EQ(listed.size(), 2u);
    // The listing begins with the newest entry, so the first claim is second here.
    EXPECT_EQ(listed[1].entry_id, id);
    EXPECT_EQ(listed[1].sending_since, std::optional<UnixSeconds>(now));
    EXPECT_EQ(listed[1].sent_at, std::nullopt);
    // While the record fails, nothing else is taken and nothing handed over
    // again, also once the mail's lease has ended.
    EXPECT_FALSE(sender.send_due(now + 2).ok());
    EXPECT_FALSE(sender.send_due(now + lease).ok());
    EXPECT_EQ(transport.handed, std::vector<RecordId> { id });

    // The count is used up, so the outstanding record succeeds first and the later mail is then
    // taken in the same round.
    auto round = sender.send_due(now + lease + 1);
    ASSERT_TRUE(round.ok()) << round.error().message;
    EXPECT_EQ(round.value().sent, 2); // the one recorded at last, and the one due since
    EXPECT_EQ(transport.handed, (std::vector<RecordId> { id, later }));
    listed = m_storage->mail_queue(10).value();
    EXPECT_EQ(listed[1].sent_at, std::optional<UnixSeconds>(now)) << "sent when the relay took it";
    EXPECT_EQ(listed[1].sending_since, std::nullopt);
    EXPECT_EQ(listed[0].sent_at, std::optional<UnixSeconds>(now + lease + 1));
    EXPECT_EQ(sender.send_due(now + 100 * lease).value().sent, 0);
    EXPECT_EQ(transport.handed.size(), 2u);
    EXPECT_EQ(log.at(0),
        "mail for claim #" + std::to_string(id)
            + " sent; its record failed and is tried again "
              "before any other mail");
}

TEST_P(MailQueueTest, AMailTakenByAnotherSenderOnceItsBatchsLeaseEndedIsLeftToIt)
{
    ManualClock clock;
    // The claims and the expected lease ends use the constant, so the clock has to start at the
    // same second.
    ASSERT_EQ(clock.now(), now);
    std::vector<RecordId> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(claimed("user" + std::to_string(i), now));
    std::string why_not;
    auto other = open_test_storage(GetParam(), m_dir, m_pg, why_not);
    ASSERT_TRUE(other);

    // Each hand-over takes 200 s (a slow relay); after the second, another
    // instance looks at the queue, past the lease of the first one's batch.
    KeepingTransport transport;
    std::vector<RecordId> taken_by_other;
    // The batch of three is leased until now + 300. The first hand-over ends at now + 200 and the
    // second at now + 400, when the other instance looks: the first mail is recorded as sent, the
    // second is under its renewed lease, and the third mail's lease has run out.
    transport.during = [&] {
        clock.advance(200);
        if (transport.handed.size() != 2)
            return;
        auto mails = other->take_due_mail(clock.now(), clock.now() + lease, 10);
        ASSERT_TRUE(mails.ok()) << mails.error().message;
        for (auto const& mail : mails.value())
            taken_by_other.push_back(mail.entry_id);
    };
    std::vector<std::string> log;
    MailSender sender(*m_storage, transport, { .from = "noreply@star.example", .batch = 3 },
        [&](std::string const& line) { log.push_back(line); });
    // Passes the clock instead of a fixed time, so that the sender sees time move on during the
    // round.
    auto round = sender.send_due(clock);
    ASSERT_TRUE(round.ok()) << round.error().message;
    EXPECT_EQ(round.value().sent, 2);
    EXPECT_EQ(transport.handed, (std::vector<RecordId> { ids[0], ids[1] }));
    // The second was leased again when it was handed over (until now + 500), so only the third was free.
    EXPECT_EQ(taken_by_other, std::vector<RecordId> { ids[2] });
    // Before handing over the third mail the sender finds its lease gone to the other instance,
    // skips it and says so in the log.
    EXPECT_NE(std::find(log.begin(), log.end(),
                  "mail for claim #" + std::to_string(ids[2])
                      + " left to the sender that took it after this one's lease ended"),
        log.end());
    auto listed = m_storage->mail_queue(10).value();
    ASSERT_EQ(listed.size(), 3u);
    // The other instance took the third mail but did not send it, so that one alone has no sent
    // time.
    for (auto const& mail : listed)
        EXPECT_EQ(mail.sent_at.has_value(), mail.entry_id != ids[2]) << mail.entry_id;
}

TEST_P(MailQueueTest, AMailWhoseSenderStoppedMidSendGoesAgainSayingItMayArriveTwice)
{
    RecordId id = claimed("u1", now - 30);
    // A sender took it, began to hand it over and was never heard of again.
    ASSERT_EQ(due_ids(now), std::vector<RecordId> { id });
    // The second argument must be the end of the lease under which the mail was taken. The
    // matching value marks the mail as being sent and renews the lease; the value one second off
    // is refused on the next line.
    ASSERT_TRUE(m_storage->begin_sending(id, now + lease, now, now + lease, "").value());
    EXPECT_FALSE(m_storage->begin_sending(id, now + lease - 1, now, now + lease, "").value()) << "not its lease";
    EXPECT_EQ(m_storage->mail_queue(1).value()[0].sending_since, std::optional<UnixSeconds>(now));

    KeepingTransport transport;
    std::vector<std::string> log;
    MailSender sender(*m_storage, transport, { .from = "noreply@star.example" },
        [&](std::string const& line) { log.push_back(line); });
    // The renewed lease still holds for one second, so the mail is neither taken nor handed over.
    EXPECT_EQ(sender.send_due(now + lease - 1).value().sent, 0);
    EXPECT_TRUE(transport.handed.empty());
    EXPECT_EQ(sender.send_due(now + lease).value().sent, 1);
    EXPECT_EQ(transport.handed, std::vector<RecordId> { id });
    std::string const claim = "mail for claim #" + std::to_string(id);
    // The sender recognises the interrupted attempt by the mark left in the queue, and warns
    // before it reports the mail as sent.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            claim + " is sent again: an earlier attempt stopped midway and may have sent it", claim + " sent" }));
    auto listed = m_storage->mail_queue(1).value();
    EXPECT_EQ(listed[0].sent_at, std::optional<UnixSeconds>(now + lease));
    EXPECT_EQ(listed[0].sending_since, std::nullopt);
    // The note outlasts the successful sending, so the listing still shows that the mail may have
    // arrived twice.
    EXPECT_EQ(listed[0].last_error, "上次发送中途中断，可能已发出：已再次发送");
    // Sent again, it is the same message: its id comes from the claim, not from the attempt.
    EXPECT_EQ(header_of(transport.messages.at(0), "Message-ID"),
        "<claim-" + std::to_string(id) + "." + std::to_string(now - 30) + "@star.example>");
    // Once recorded as sent, a mail cannot be marked for sending again, also long after its lease
    // has ended.
    EXPECT_FALSE(m_storage->begin_sending(id, 0, now + 2 * lease, now + 3 * lease, "").value()) << "sent already";
    EXPECT_EQ(sender.send_due(now + 10 * lease).value().sent, 0);
}

// Each TEST_P above runs once for each backend, so both have to keep the same rules for leases,
// retries and ordering.
INSTANTIATE_TEST_SUITE_P(Backends, MailQueueTest, each_backend(), backend_test_name);

} // namespace
} // namespace starpick::server::testing
