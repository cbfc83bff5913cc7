/*
 * Turns queued claim confirmations into mail and hands them over one at a time. The MailWorker
 * thread calls send_due(), which takes a batch under a lease, checks each address, marks the mail
 * as being sent, composes it, passes it to the transport and stores the outcome. The outbox
 * transport renders the message and writes it to a file. Mails delivered but not yet recorded stay
 * in m_unrecorded between rounds; nothing locks that list, so a sender must be driven by one
 * thread at a time.
 */
#include "server/mail.h"

#include "base/text.h"
#include "server/xml_reply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace starpick::server {

namespace {

constexpr UnixSeconds first_retry_seconds = 60;
constexpr UnixSeconds last_retry_seconds = 3600;
// Raw bytes per encoded word of a header, so that each stays within 75 characters.
constexpr std::size_t encoded_word_bytes = 45;
constexpr std::size_t base64_line = 76;

// Three bytes become four characters. A tail of one byte gives two characters and "==", a tail of
// two gives three and "=": "M" is "TQ==", "Ma" is "TWE=". Empty input gives an empty string.
std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Each byte goes through unsigned char first: a negative char would sign-extend and
        // overwrite the bits of its neighbours.
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16
            | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8
            | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Text for one line of the mail: well-formed UTF-8 (a broken byte becomes
// U+FFFD) with every control character, line breaks included, as a space.
std::string one_line(std::string_view text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t cp = sp::next_code_point(text, at);
        // Besides the ASCII controls this covers DEL and the range 0x80 to 0x9F. Each control
        // becomes its own space, so a CRLF pair leaves two.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            cp = U' ';
        sp::append_utf8(out, cp);
    }
    return out;
}

// A header value as RFC 2047 encoded words, each holding whole characters.
std::string encoded_words(std::string_view text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = at;
        std::size_t end = at;
        while (end < text.size()) {
            std::size_t next = end;
            sp::next_code_point(text, next);
            // A word closes before the character that would take it past 45 bytes: 25 three-byte
            // characters split into words of 45 and 30 bytes. The second condition lets a word
            // take at least one character, so the outer loop moves on.
            if (next - start > encoded_word_bytes && end > start)
                break;
            end = next;
        }
        // Words are folded onto a new line that starts with a space. Readers drop the white space
        // between adjacent encoded words, so the text joins up again without a gap.
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + base64(text.substr(start, end - start)) + "?=";
        at = end;
    }
    return out;
}

// Day and month names come from fixed tables, so the process locale cannot change them. Time 0
// gives "Thu, 01 Jan 1970 00:00:00 +0000".
std::string mail_date(UnixSeconds time)
{
    static constexpr char const* days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static constexpr char const* months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm {};
    ::gmtime_r(&t, &tm);
    char out[64];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
        months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

// The UTC time in a form fit for a file name: time 0 gives "19700101-000000".
std::string file_date(UnixSeconds time)
{
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm {};
    ::gmtime_r(&t, &tm);
    char out[32];
    std::snprintf(out, sizeof out, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

// Body text with CRLF line ends.
std::string crlf_lines(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

} // namespace

bool is_mailable_address(std::string_view address)
{
    if (address.empty() || address.size() > 254)
        return false;
    auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size()
        || address.find('@', at + 1) != std::string_view::npos)
        return false;
    // The checks above leave at least one character after the only '@', so front() and back() have
    // something to read.
    std::string_view domain = address.substr(at + 1);
    if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos)
        return false;
    // The range test comes before strchr(), which would also match a zero byte with the terminator
    // of its list. Bytes of 0x80 and above fail the range test whether char is signed or not.
    return std::all_of(address.begin(), address.end(),
        [](char c) { return c > ' ' && c < 0x7F && std::strchr("<>()[],;:\\\"", c) == nullptr; });
}

// Each field typed by a user passes through one_line(), so it cannot add lines to the body. The
// recipient address is copied unchanged; send_due() has checked it with is_mailable_address()
// before it calls this.
ComposedMail compose_confirmation(QueuedMail const& mail, std::string_view from, UnixSeconds now)
{
    DeliveryDetails const& d = mail.details;
    std::string prize = one_line(mail.prize_text);
    // The subject names the prize briefly: its short name, or its description
    // when it has none. The body gives the description in full.
    std::string const name = sp::trimmed(mail.prize_name).empty() ? prize : one_line(sp::trimmed(mail.prize_name));
    std::string body = one_line(d.receiver) + "，您好！\n\n";
    body += "您的领奖信息已收到，我们会尽快为您寄出奖品。请核对以下信息：\n\n";
    body += "奖品：" + prize + "\n";
    body += "领奖编号：" + std::to_string(mail.entry_id) + "\n";
    body += "领奖时间：" + format_time(mail.redeemed_at) + " (UTC)\n";
    body += "收件人：" + one_line(d.receiver) + "\n";
    body += "手机号码：" + one_line(d.contact) + "\n";
    body += "电子邮箱：" + one_line(d.email) + "\n";
    if (mail.delivery == DeliveryKind::Full) {
        body += "邮政编码：" + one_line(d.postcode) + "\n";
        body += "收货地址：" + one_line(d.address) + "\n";
    }
    body += "\n此邮件由系统自动发送，请勿直接回复。\n";
    return ComposedMail {
        .entry_id = mail.entry_id,
        .from = std::string(from),
        .to = d.email,
        .subject = "领奖确认：" + name,
        .body = std::move(body),
        .date = now,
        .claimed_at = mail.redeemed_at,
    };
}

// The addresses go into the headers as they are, so the caller must pass ones without line breaks.
// The subject is encoded and needs no such care.
std::string render_message(ComposedMail const& mail, BodyEncoding encoding)
{
    // Without an '@', find() gives npos, and adding 1 wraps to 0, so the whole sender text serves
    // as the domain.
    std::string domain = mail.from.substr(mail.from.find('@') + 1);
    std::string out;
    out += "Date: " + mail_date(mail.date) + "\r\n";
    out += "From: " + encoded_words("摘星星") + " <" + mail.from + ">\r\n";
    out += "To: <" + mail.to + ">\r\n";
    out += "Subject: " + encoded_words(mail.subject) + "\r\n";
    // Claim 42 accepted at 1700000000 and sent from noreply@localhost gets
    // "<claim-42.1700000000@localhost>". The date of the attempt must stay out of it, or a repeat
    // would look like a new message.
    out += "Message-ID: <claim-" + std::to_string(mail.entry_id) + "." + std::to_string(mail.claimed_at) + "@" + domain
        + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    if (encoding == BodyEncoding::EightBit) {
        out += "Content-Transfer-Encoding: 8bit\r\n\r\n";
        out += crlf_lines(mail.body);
        return out;
    }
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    // Line ends are converted before encoding, because the reader gets back exactly the bytes
    // encoded here. The CRLFs added below only break up the encoded text: 200 characters become
    // lines of 76, 76 and 48.
    std::string encoded = base64(crlf_lines(mail.body));
    for (std::size_t at = 0; at < encoded.size(); at += base64_line)
        out += encoded.substr(at, base64_line) + "\r\n";
    return out;
}

// One failed attempt gives 60 s, two give 120, six give 1920; the seventh reaches 3840 and is cut
// to 3600. Doubling stops once the limit is reached, so a large count cannot overflow.
UnixSeconds mail_retry_delay(std::int64_t attempts)
{
    UnixSeconds delay = first_retry_seconds;
    for (std::int64_t i = 1; i < attempts && delay < last_retry_seconds; ++i)
        delay *= 2;
    return std::min(delay, last_retry_seconds);
}

OutboxTransport::OutboxTransport(std::string folder)
    : m_folder(std::move(folder))
{
}

MailAttempt OutboxTransport::deliver(ComposedMail const& mail)
{
    // Each failure in this transport is reported as TryLater, so the mail stays in the queue for
    // another attempt.
    auto failed = [](std::string const& what) {
        return MailAttempt { .outcome = MailAttempt::Outcome::TryLater, .error = "写入发件箱失败：" + what };
    };
    if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
        return failed(std::strerror(errno));
    std::string name = std::to_string(mail.entry_id) + "-" + file_date(mail.date) + ".eml";
    // The partial file lies in the same folder as the final one, so rename() stays within one file
    // system and swaps the name in a single step.
    std::string partial = m_folder + "/." + name;
    std::string message = render_message(mail, BodyEncoding::EightBit);
    // O_TRUNC reuses a partial file left by an interrupted attempt; O_NOFOLLOW makes the open fail
    // if that name is a symbolic link.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return failed(std::strerror(errno));
    // The mode given to open() applies only to a new file, so a leftover one is narrowed here
    // before anything is written.
    bool written = ::fchmod(fd, 0600) == 0;
    // write() may take only part of the message, so the loop goes on from the bytes accepted. An
    // interrupted call is repeated; a result of zero counts as failure.
    for (std::size_t at = 0; written && at < message.size();) {
        ssize_t n = ::write(fd, message.data() + at, message.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            at += static_cast<std::size_t>(n);
    }
    // The data is flushed to disk before the rename gives the file its final name.
    written = written && ::fsync(fd) == 0;
    int error = errno;
    // close() stands first so that the descriptor is released even after a failed write.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(partial.c_str(), (m_folder + "/" + name).c_str()) != 0) {
        // If written still holds, it was rename() that failed, and its errno is read before
        // unlink() can change it.
        error = written ? errno : error;
        ::unlink(partial.c_str());
        return failed(std::strerror(error));
    }
    return MailAttempt { .outcome = MailAttempt::Outcome::Sent, .outbox_file = name };
}

// Storage and transport are held by reference and must outlive the sender. An empty log function
// is allowed.
MailSender::MailSender(MailStorage& storage, MailTransport& transport, MailSenderSettings settings,
    std::function<void(std::string const&)> log)
    : m_storage(storage)
    , m_transport(transport)
    , m_settings(std::move(settings))
    , m_log(std::move(log))
{
}

namespace {

// A clock that stands still.
class StillClock final : public Clock {
public:
    explicit StillClock(UnixSeconds now)
        : m_now(now)
    {
    }
    UnixSeconds now() const override { return m_now; }

private:
    UnixSeconds m_now;
};

} // namespace

sp::Result<MailRound> MailSender::send_due(UnixSeconds now, std::function<bool()> const& keep_going)
{
    return send_due(StillClock(now), keep_going);
}

sp::Result<MailRound> MailSender::send_due(Clock const& clock, std::function<bool()> const& keep_going)
{
    MailRound round;
    auto say = [&](std::string const& line) {
        if (m_log)
            m_log(line);
    };
    auto going = [&] { return !keep_going || keep_going(); };
    auto claim_of = [](RecordId id) { return "mail for claim #" + std::to_string(id); };
    // Mails handed over before whose record failed: recorded first, and
    // nothing more is taken until they are.
    while (!m_unrecorded.empty()) {
        // This loop does not ask keep_going, so outstanding records are stored even when a stop is
        // wanted. The entry is erased last: a failed store leaves it at the front, and `sent`
        // refers into the vector until then.
        Unrecorded const& sent = m_unrecorded.front();
        SP_TRY(m_storage.mail_sent(sent.entry_id, sent.sent_at, sent.outbox_file));
        say(claim_of(sent.entry_id) + " sent");
        ++round.sent;
        m_unrecorded.erase(m_unrecorded.begin());
    }
    while (going()) {
        UnixSeconds taken_at = clock.now();
        // This end time also identifies the lease: begin_sending() below gets the same value to
        // tell whether the mail is still held by this sender.
        UnixSeconds taken_until = taken_at + m_settings.lease_seconds;
        auto mails = SP_TRY(m_storage.take_due_mail(taken_at, taken_until, m_settings.batch));
        if (mails.empty())
            return round;
        for (auto const& mail : mails) {
            if (!going())
                return round;
            std::string claim = claim_of(mail.entry_id);
            // Earlier deliveries in the batch take time, so the clock is read again. With a 300 s
            // lease, a batch taken at 1000 is held until 1300, and a mail reached at 1250 is then
            // held until 1550.
            UnixSeconds now = clock.now();
            if (!is_mailable_address(mail.details.email)) {
                // The final true gives the mail up for good. This happens before begin_sending(),
                // so such a mail is never marked as being sent.
                SP_TRY(m_storage.mail_failed(mail.entry_id, now, "邮箱地址无法投递", true));
                say(claim + " given up: the address cannot be mailed");
                ++round.failed;
                continue;
            }
            std::string note = mail.interrupted ? "上次发送中途中断，可能已发出：已再次发送" : "";
            bool ours = SP_TRY(
                m_storage.begin_sending(mail.entry_id, taken_until, now, now + m_settings.lease_seconds, note));
            if (!ours) {
                say(claim + " left to the sender that took it after this one's lease ended");
                continue;
            }
            if (mail.interrupted)
                say(claim + " is sent again: an earlier attempt stopped midway and may have sent it");
            auto attempt = m_transport.deliver(compose_confirmation(mail, m_settings.from, now));
            switch (attempt.outcome) {
            case MailAttempt::Outcome::Sent:
                if (auto marked = m_storage.mail_sent(mail.entry_id, now, attempt.outbox_file); !marked.ok()) {
                    // The mail is out, so it must not go back for another delivery. Returning the
                    // error stops the round, and the mail is counted as sent only once its record
                    // is stored.
                    m_unrecorded.push_back({ mail.entry_id, now, attempt.outbox_file });
                    say(claim + " sent; its record failed and is tried again before any other mail");
                    return marked.error();
                }
                say(claim + " sent");
                ++round.sent;
                break;
            case MailAttempt::Outcome::TryLater: {
                // mail.attempts does not include the attempt that just failed, hence the 1: a
                // first failure waits 60 s, a third 240 s. The wait runs from `now`, read before
                // the delivery.
                UnixSeconds delay = mail_retry_delay(mail.attempts + 1);
                SP_TRY(m_storage.mail_failed(mail.entry_id, now + delay, attempt.error, false));
                say(claim + " not sent (" + attempt.error + "); next attempt in " + std::to_string(delay) + " s");
                ++round.failed;
                break;
            }
            case MailAttempt::Outcome::Refused:
                SP_TRY(m_storage.mail_failed(mail.entry_id, now, attempt.error, true));
                say(claim + " given up (" + attempt.error + ")");
                ++round.failed;
                break;
            }
        }
    }
    return round;
}

MailWorker::MailWorker(MailSender& sender, Clock const& clock, std::chrono::milliseconds period,
    std::function<void(std::string const&)> log)
    : m_sender(sender)
    , m_clock(clock)
    , m_period(period)
    , m_log(std::move(log))
{
    // The thread starts in the body, after the members that run() uses are initialised. The first
    // round begins at once, without waiting a period.
    m_thread = std::thread([this] { run(); });
}

MailWorker::~MailWorker()
{
    // Set without the mutex, this ends a round before its next mail. A delivery under way is not
    // cut short; join() waits for it.
    m_stop_sending = true;
    {
        std::lock_guard lock(m_mutex);
        // Changed under the mutex so that the worker cannot miss the wake-up between testing the
        // flag and going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void MailWorker::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The mutex is free during a round, so the destructor can set its flag while mail is going
        // out.
        lock.unlock();
        auto round = m_sender.send_due(m_clock, [this] { return !m_stop_sending.load(); });
        if (!round.ok() && m_log)
            m_log("mail queue: " + round.error().message);
        lock.lock();
        // The flag is tested before sleeping, so a stop requested during the round takes effect at
        // once. The period counts from the end of a round, and a failed round is followed by
        // another after the same wait.
        m_wake.wait_for(lock, m_period, [this] { return m_stopping; });
    }
}

} // namespace starpick::server
