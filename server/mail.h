// Confirmation mail of accepted claims: each claim's mail is queued in the
// database with the claim, and a sender takes due mails from the queue and
// hands them to a transport (an SMTP relay, or an outbox folder when there is
// none). A failed attempt is tried again later, each time after a longer wait.
#pragma once

#include "base/result.h"
#include "server/clock.h"
#include "server/storage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace starpick::server {

// How a message's text body is carried: base64 for a relay (any relay takes
// it), 8bit for a file someone reads.
enum class BodyEncoding { Base64, EightBit };

// A mail ready for a transport.
struct ComposedMail {
    RecordId entry_id { 0 };
    std::string from {}; // the envelope sender's address
    std::string to {}; // the recipient's address; personal data
    std::string subject {};
    std::string body {}; // UTF-8 text, lines ended by "\n"
    UnixSeconds date { 0 };
    // When the claim was accepted: with the claim's id it names the message
    // (its Message-ID), the same for every attempt, so that a mail sent again
    // is known by mail systems as the same message.
    UnixSeconds claimed_at { 0 };
};

// True when `address` is an address that a mail may be sent to as it stands:
// local@domain in printable ASCII, without space, angle brackets or anything
// that could end a header or an SMTP command, at most 254 bytes.
bool is_mailable_address(std::string_view address);

// The Chinese confirmation of `mail`'s claim, from `from` at `now`.
ComposedMail compose_confirmation(QueuedMail const& mail, std::string_view from, UnixSeconds now);

// The whole message (headers and body, CRLF lines) as the relay or the outbox gets it.
std::string render_message(ComposedMail const& mail, BodyEncoding encoding);

// The wait before the next attempt after `attempts` failed ones (1 or more):
// a minute, doubled each time, at most an hour.
UnixSeconds mail_retry_delay(std::int64_t attempts);

struct MailAttempt {
    enum class Outcome {
        Sent,
        TryLater, // the relay is away or declined for now
        Refused, // the relay will never take this mail
    };
    Outcome outcome { Outcome::Sent };
    std::string error {}; // for the console when not sent; no personal data
    std::string outbox_file {}; // the file written, for an outbox
};

// Where a sender hands its mails.
class MailTransport {
public:
    virtual ~MailTransport() = default;
    virtual MailAttempt deliver(ComposedMail const& mail) = 0;
};

// Writes each mail as a file of its own (0600) into a folder (0700) that it
// creates: "<claim id>-<date>.eml", first under a dotted name, then renamed,
// so a reader never sees half a mail.
class OutboxTransport final : public MailTransport {
public:
    explicit OutboxTransport(std::string folder);
    MailAttempt deliver(ComposedMail const& mail) override;
    std::string const& folder() const { return m_folder; }

private:
    std::string m_folder;
};

struct MailSenderSettings {
    std::string from { "noreply@localhost" };
    UnixSeconds lease_seconds { 300 }; // how long a taken mail is this sender's alone
    int batch { 10 }; // mails taken at once
};

// What one round of sending did.
struct MailRound {
    int sent { 0 };
    int failed { 0 };
};

// Takes due mails from the queue and hands each to the transport, at least
// once and, but for a stop between the hand-over and its record, once only:
//  - right before each hand-over the mail is marked as being sent and leased
//    for `lease_seconds` from that moment, and only while the lease taken with
//    its batch is still this sender's (a batch whose lease ran out while the
//    mails before were sent loses the mails another sender took meanwhile);
//  - a mail the transport took whose record fails is kept here and recorded
//    before anything else, never handed over again by this sender;
//  - a mail whose sender stopped between the two (a crash, a kill, a lost
//    database past the lease) is sent again after its lease, saying so in the
//    log and as its reason on the console: it may arrive twice, with the same
//    Message-ID. Losing a confirmation is worse than sending it twice.
class MailSender {
public:
    // `log` gets one line per attempt, without personal data.
    MailSender(MailStorage& storage, MailTransport& transport, MailSenderSettings settings,
        std::function<void(std::string const&)> log = {});

    // Sends the mails due, a batch at a time, until none is left due or
    // `keep_going` answers false (checked before each mail; the rest of a
    // batch taken then waits for its lease to end). `clock` tells the time
    // before each batch and each mail.
    sp::Result<MailRound> send_due(Clock const& clock, std::function<bool()> const& keep_going = {});
    // The same while the time stands at `now`.
    sp::Result<MailRound> send_due(UnixSeconds now, std::function<bool()> const& keep_going = {});

private:
    // A mail the transport took whose record as sent has not been stored yet.
    struct Unrecorded {
        RecordId entry_id { 0 };
        UnixSeconds sent_at { 0 };
        std::string outbox_file {};
    };

    MailStorage& m_storage;
    MailTransport& m_transport;
    MailSenderSettings m_settings;
    std::function<void(std::string const&)> m_log;
    std::vector<Unrecorded> m_unrecorded {}; // recorded first in the next round
};

// Runs a sender on a thread of its own every `period` until destroyed.
class MailWorker {
public:
    MailWorker(MailSender& sender, Clock const& clock, std::chrono::milliseconds period,
        std::function<void(std::string const&)> log);
    ~MailWorker();
    MailWorker(MailWorker const&) = delete;
    MailWorker& operator=(MailWorker const&) = delete;

private:
    void run();

    MailSender& m_sender;
    Clock const& m_clock;
    std::chrono::milliseconds m_period;
    std::function<void(std::string const&)> m_log;
    std::mutex m_mutex {};
    std::condition_variable m_wake {};
    bool m_stopping { false };
    std::atomic<bool> m_stop_sending { false }; // read between mails, without the mutex
    std::thread m_thread {};
};

} // namespace starpick::server
