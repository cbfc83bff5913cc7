/*
 * Sends one composed mail per call through libcurl and sorts the outcome into sent, refused or to
 * be tried later. deliver() renders the whole message in memory, and read_upload() feeds it to
 * curl in pieces while curl_easy_perform() runs. The message, its read position and the recipient
 * list are locals of deliver(), so they stay alive until the transfer has ended.
 */
#include "server/smtp.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace starpick::server {

namespace {

struct Upload {
    std::string const* message { nullptr };
    std::size_t at { 0 };
};

// Returning 0 tells curl that the message has ended. With 10 bytes left and room for 4, successive
// calls return 4, 4, 2 and then 0.
std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    std::size_t left = upload->message->size() - upload->at;
    std::size_t n = std::min(left, size * count);
    std::memcpy(buffer, upload->message->data() + upload->at, n);
    upload->at += n;
    return n;
}

// Frees a curl handle and its recipient list on every way out.
struct Easy {
    CURL* handle { curl_easy_init() };
    curl_slist* recipients { nullptr };
    ~Easy()
    {
        // curl_slist_free_all() accepts null, so an Easy that never got a recipient needs no check
        // here.
        curl_slist_free_all(recipients);
        if (handle)
            curl_easy_cleanup(handle);
    }
};

// What the console shows for a failed attempt: a short Chinese reason with
// the relay's reply code; never the relay's text, which may quote the address.
std::string reason_of(CURLcode code, long reply)
{
    std::string why;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        why = "无法连接邮件服务器";
        break;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        why = "无法与邮件服务器建立加密连接";
        break;
    case CURLE_LOGIN_DENIED:
        why = "邮件服务器拒绝登录";
        break;
    default:
        why = "邮件服务器未接收";
        break;
    }
    why += " (curl " + std::to_string(static_cast<int>(code));
    if (reply >= 400) // a refusal's code; a success code before a failure says nothing
        why += ", SMTP " + std::to_string(reply);
    return why + ")";
}

} // namespace

bool is_smtp_url(std::string_view url)
{
    for (std::string_view scheme : { "smtp://", "smtps://" }) {
        if (url.starts_with(scheme)) {
            std::string_view rest = url.substr(scheme.size());
            return !rest.empty() && rest.front() != '/' && rest.front() != ':';
        }
    }
    return false;
}

SmtpTransport::SmtpTransport(SmtpSettings settings)
    : m_settings(std::move(settings))
{
    // The flag is shared by all transports, so libcurl's global setup runs once however many are
    // constructed, and before the first easy handle is made here.
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

MailAttempt SmtpTransport::deliver(ComposedMail const& mail)
{
    Easy easy;
    if (!easy.handle)
        return MailAttempt { .outcome = MailAttempt::Outcome::TryLater, .error = "邮件模块无法启动" };
    std::string message = render_message(mail, BodyEncoding::Base64);
    Upload upload { .message = &message };
    std::string from = "<" + mail.from + ">";
    easy.recipients = curl_slist_append(nullptr, ("<" + mail.to + ">").c_str());
    CURL* c = easy.handle;
    curl_easy_setopt(c, CURLOPT_URL, m_settings.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps curl from using signals for its timeouts, which would not suit a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, m_settings.connect_timeout_seconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, m_settings.timeout_seconds);
    if (m_settings.require_tls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!m_settings.ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, m_settings.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, easy.recipients);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK)
        return MailAttempt { .outcome = MailAttempt::Outcome::Sent };
    long reply = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
    // A reply of 550 makes the refusal final, while 451 does not. When no reply arrived, as after
    // a failed connection, the code is still 0 and the mail is tried later.
    bool permanent = reply >= 500 && reply < 600;
    return MailAttempt { .outcome = permanent ? MailAttempt::Outcome::Refused : MailAttempt::Outcome::TryLater,
        .error = reason_of(code, reply) };
}

} // namespace starpick::server
