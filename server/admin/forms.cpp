/*
 * Turns the text an operator types into console forms into values ready to store, turns stored
 * values back into form text, and writes uploaded pictures to disk. Each check stops at the first
 * field it refuses and answers with a message for the operator instead of a value. Typed dates and
 * times are first read as plain clock readings without a zone. The shown zone comes in only when a
 * prize is checked or put back into its form, so the two directions must stay inverse.
 */
#include "server/admin/forms.h"

#include "server/admin/time_zone.h"

#include "base/text.h"
#include "server/admin/passwords.h"
#include "server/catalogue_rules.h"
#include "server/xml_reply.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace starpick::server::admin {

namespace {

// Sizes count UTF-8 bytes, not characters: 500 bytes hold 166 Chinese characters of three bytes.
// The messages below spell these limits out as digits, so change both together.
constexpr std::size_t max_line_bytes = 500;
constexpr std::size_t max_short_name_bytes = 60;
constexpr std::size_t max_text_bytes = 10000;
constexpr long long max_stock = 1'000'000'000;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count to the year before, which puts the leap day at the end of the
    // counted year.
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    auto yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads `count` digits at `at` of `text`.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // Signs and spaces fail here too, so "+5" is no two-digit number.
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

bool days_in_month_hold(unsigned y, unsigned m, unsigned d)
{
    static constexpr unsigned lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // The month is checked before it indexes the table.
    if (m < 1 || m > 12 || d < 1)
        return false;
    // 2000 is a leap year and 1900 is not.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= lengths[m - 1] + (m == 2 && leap ? 1 : 0);
}

// True when `text` is well-formed UTF-8 without control characters other
// than tabs and line breaks: text that both databases keep as text.
bool plain_text(std::string_view text)
{
    // The text is decoded and encoded again and must come back byte for byte; a malformed sequence
    // that the decoder replaces or drops shows up as a difference.
    std::string again;
    again.reserve(text.size());
    for (char32_t cp : sp::decode_utf8(text)) {
        if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0x7F)
            return false;
        sp::append_utf8(again, cp);
    }
    return again == text;
}

constexpr std::string_view unusable_text = "文字里有无法保存的字符（控制字符或无效的编码）。";

} // namespace

// Gives midnight of the date as seconds, with no zone applied: "2024-02-29" gives 1709164800,
// while "2023-02-29" gives nothing.
std::optional<UnixSeconds> read_form_date(std::string_view text)
{
    text = sp::trimmed(text);
    // The length comes first, since the fixed positions are read without further bounds checks.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    auto y = digits(text, 0, 4);
    auto m = digits(text, 5, 2);
    auto d = digits(text, 8, 2);
    if (!y || !m || !d || *y < 1970 || !days_in_month_hold(*y, *m, *d))
        return std::nullopt;
    return days_from_civil(*y, *m, *d) * 86400;
}

// Takes "2024-02-29T13:45", with a space in place of the T or with ":SS" added. The result is a
// clock reading that the caller must still convert to UTC.
std::optional<UnixSeconds> read_form_time(std::string_view text)
{
    text = sp::trimmed(text);
    if (text.size() != 16 && text.size() != 19)
        return std::nullopt;
    auto day = read_form_date(text.substr(0, 10));
    if (!day || (text[10] != 'T' && text[10] != ' ') || text[13] != ':')
        return std::nullopt;
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    // Without a seconds part the time means the full minute.
    std::optional<unsigned> second = 0u;
    if (text.size() == 19)
        second = text[16] == ':' ? digits(text, 17, 2) : std::nullopt;
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    return *day + *hour * 3600 + *minute * 60 + *second;
}

// Expects a time already shifted by the zone's offset. Keeping 16 characters drops the seconds, so
// read_form_time reads the result back with zero seconds.
std::string form_time(UnixSeconds time)
{
    std::string text = format_time(time).substr(0, 16);
    text[10] = 'T';
    return text;
}

ContentForm form_of(NewContent const& item)
{
    return ContentForm {
        .group = std::to_string(item.group),
        .title = item.title,
        .source = item.source,
        .text = item.text,
        .kind = std::to_string(item.kind),
        .picture = item.picture,
    };
}

PrizeForm form_of(NewPrize const& prize)
{
    char probability[32];
    // Six significant digits keep the field short: 0.05 shows as "0.05", not as a long binary
    // fraction.
    std::snprintf(probability, sizeof probability, "%.6g", prize.probability);
    // The offset is the one in force at the expiry itself, not today's, so a date across a clock
    // change shows the right hour.
    return PrizeForm {
        .description = prize.description,
        .short_name = prize.short_name,
        .delivery = std::to_string(static_cast<int>(prize.delivery)),
        .stock = std::to_string(prize.stock),
        .probability = probability,
        .expires = form_time(prize.expires_at + shown_zone().offset_at(prize.expires_at)),
        .picture = prize.picture,
        .paused = prize.paused,
    };
}

Checked<NewContent> check_content(ContentForm const& form)
{
    // The range is checked on the wide number, before the cast to int below could cut it.
    auto group = sp::read_whole(form.group);
    if (!group || *group < first_content_group || *group > last_content_group)
        return { .problem = "分组须为 1 到 5。" };
    if (sp::trimmed(form.title).empty())
        return { .problem = "请填写标题。" };
    // Measured before trimming, so spaces around the title count.
    if (form.title.size() > max_line_bytes || form.source.size() > max_line_bytes)
        return { .problem = "标题和来源不能超过 500 字节。" };
    if (form.text.size() > max_text_bytes)
        return { .problem = "正文不能超过 10000 字节。" };
    if (!plain_text(form.title) || !plain_text(form.source) || !plain_text(form.text) || !plain_text(form.picture))
        return { .problem = std::string(unusable_text) };
    auto kind = sp::read_whole(form.kind);
    if (!kind || *kind < 0 || *kind > 99)
        return { .problem = "类型须为 0 到 99 的整数。" };
    return { .value = NewContent {
                 .group = static_cast<int>(*group),
                 .title = std::string(sp::trimmed(form.title)),
                 .source = std::string(sp::trimmed(form.source)),
                 .text = form.text,
                 .kind = static_cast<int>(*kind),
                 .picture = form.picture,
             } };
}

namespace {

// Text with each line break as one "\n": a browser posts a text area's
// breaks as CRLF, which the app would otherwise get as a stray carriage return.
std::string lf_lines(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone carriage return also becomes a line break: "a\r\nb\rc" gives "a\nb\nc".
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

Checked<NewPrize> check_prize(PrizeForm const& form)
{
    if (sp::trimmed(form.description).empty())
        return { .problem = "请填写奖品描述。" };
    if (form.description.size() > max_line_bytes)
        return { .problem = "奖品描述不能超过 500 字节。" };
    if (!plain_text(form.description) || !plain_text(form.picture))
        return { .problem = std::string(unusable_text) };
    // Unlike the description, the short name may be empty, and it is trimmed before it is
    // measured. plain_text lets tabs and line breaks through, so they are looked for separately.
    std::string_view short_name = sp::trimmed(form.short_name);
    if (short_name.size() > max_short_name_bytes || !plain_text(short_name)
        || short_name.find_first_of("\t\r\n") != std::string_view::npos)
        return { .problem = "简称不能超过 60 字节，也不能换行。" };
    // Only these two exact strings pass, which lets the choice below treat anything but "1" as
    // full delivery.
    if (form.delivery != "1" && form.delivery != "2")
        return { .problem = "请选择领取方式。" };
    auto stock = sp::read_whole(form.stock);
    if (!stock || !prize_stock_allowed(*stock) || *stock > max_stock)
        return { .problem = "库存须为 0 到 1000000000 的整数。" };
    auto probability = sp::read_decimal(form.probability);
    if (!probability || !prize_probability_allowed(*probability))
        return { .problem = "中奖概率须为 0 到 1 之间的数。" };
    auto expires = read_form_time(form.expires);
    if (!expires)
        return { .problem = "请填写有效的截止时间。" };
    // The expiry was read as a clock time in the shown zone and becomes UTC here, undoing the
    // offset that form_of adds.
    return { .value = NewPrize {
                 .description = lf_lines(sp::trimmed(form.description)),
                 .short_name = std::string(short_name),
                 .picture = form.picture,
                 .delivery = form.delivery == "1" ? DeliveryKind::Short : DeliveryKind::Full,
                 .stock = *stock,
                 .probability = *probability,
                 .expires_at = shown_zone().to_utc(*expires),
                 .paused = form.paused,
             } };
}

// Judges the format by the leading signature bytes, and the stored file's ending comes from this
// answer.
std::optional<std::string_view> picture_ending(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1A\n"))
        return ".png";
    if (bytes.starts_with("\xFF\xD8\xFF"))
        return ".jpg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return ".gif";
    // Bytes 4 to 7 hold the RIFF length, which varies, so they are skipped. The size check must
    // come first, as substr throws when it starts past the end.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return ".webp";
    return std::nullopt;
}

// Refusals for folder, size or format come before the disk is touched. On success the value is the
// file's name without the folder.
Checked<std::string> store_picture(std::string const& folder, std::string_view prefix, std::string_view bytes)
{
    if (folder.empty())
        return { .problem = "服务器未设置图片文件夹，无法上传图片。" };
    if (bytes.size() > max_picture_bytes)
        return { .problem = "图片不能超过 2 MB。" };
    auto ending = picture_ending(bytes);
    if (!ending)
        return { .problem = "图片须为 PNG、JPEG、GIF 或 WebP 格式。" };
    auto random = random_token(8);
    if (!random.ok())
        return { .problem = "图片未能保存，请重试。" };
    std::string name = std::string(prefix) + random.value() + std::string(*ending);
    // A dotfile is never served, so the half-written file cannot be fetched.
    std::string temporary = folder + "/." + name + ".part";
    std::string final_path = folder + "/" + name;
    // O_EXCL makes the open fail rather than overwrite an existing file. The temporary file lies
    // in the same folder, so the rename stays within one file system and the final name appears
    // with the whole picture behind it.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return { .problem = "图片未能保存，请检查图片文件夹。" };
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped; one
        // interrupted by a signal is tried again.
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // Leaves `written` short, which the test after the loop turns into a failure.
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // The bytes are flushed before the rename, so that a crash does not leave the final name on an
    // incomplete picture.
    bool saved = written == bytes.size() && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when saving already failed.
    saved = ::close(fd) == 0 && saved;
    if (!saved || ::rename(temporary.c_str(), final_path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return { .problem = "图片未能保存，请检查图片文件夹。" };
    }
    return { .value = name };
}

} // namespace starpick::server::admin
