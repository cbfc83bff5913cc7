#include "main/claim_checks.h"

#include "base/text.h"

#include <vector>

namespace starpick {

namespace {

// White space as the checks remove it: the ASCII spaces and controls
// \t \n \v \f \r, and the Unicode spaces.
bool is_space(char32_t c)
{
    switch (c) {
    case 0x20:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::u32string without_space(std::string_view text)
{
    std::u32string out;
    // A malformed byte decodes as U+FFFD, an ordinary (and illegal) character.
    for (char32_t c : sp::decode_utf8(text)) {
        if (!is_space(c))
            out.push_back(c);
    }
    return out;
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool is_word(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The length of the run of word characters starting at i.
std::size_t word_run(std::u32string const& s, std::size_t i)
{
    std::size_t n = 0;
    while (i + n < s.size() && is_word(s[i + n]))
        ++n;
    return n;
}

// Whether WORD+ ([-.] WORD+)* "." WORD+ starts at i. The groups are tried
// greedily with backtracking, so "a.b.c" ends on its last dot as it must.
bool domain_at(std::u32string const& s, std::size_t i)
{
    std::size_t first = word_run(s, i);
    if (first == 0)
        return false;
    // Every end of a word run after at least one word character may be where
    // the groups stop; a "." and a word there finish the match.
    std::size_t at = i + first;
    for (;;) {
        if (at < s.size() && s[at] == '.' && word_run(s, at + 1) > 0)
            return true;
        if (at < s.size() && (s[at] == '-' || s[at] == '.')) {
            std::size_t next = word_run(s, at + 1);
            if (next == 0)
                return false;
            at += 1 + next;
            continue;
        }
        return false;
    }
}

} // namespace

bool ckNull(std::string_view text)
{
    for (char32_t c : sp::decode_utf8(text)) {
        if (c != 0x20 && c != 0x3000)
            return true;
    }
    return false;
}

bool ckIllegal(std::string_view text)
{
    for (char32_t c : without_space(text)) {
        if (!is_word(c) && !(c >= 0x4E00 && c <= 0x9FA5))
            return true;
    }
    return false;
}

bool ckTel(std::string_view text)
{
    std::u32string s = without_space(text);
    for (std::size_t i = 0; i + 7 <= s.size(); ++i) {
        if (s[i] != '1' || (s[i + 1] != '3' && s[i + 1] != '4' && s[i + 1] != '5' && s[i + 1] != '8'))
            continue;
        std::size_t digits = 0;
        while (i + 2 + digits < s.size() && is_digit(s[i + 2 + digits]))
            ++digits;
        if (digits >= 5)
            return true;
    }
    return false;
}

bool ckEmail(std::string_view text)
{
    if (text.find(' ') != std::string_view::npos)
        return false;
    std::u32string s = without_space(text);
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '@' && is_word(s[i - 1]) && domain_at(s, i + 1))
            return true;
    }
    return false;
}

std::string phone_digits(std::string_view text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t from = at;
        char32_t c = sp::next_code_point(text, at);
        if (!is_space(c) && c != '-')
            out.append(text.substr(from, at - from));
    }
    return out;
}

ClaimProblem check_claim(ClaimFields const& f, bool fullClaim)
{
    auto missing = [](ClaimField const& field) { return !ckNull(field.text) || field.text == field.hint; };
    std::string const mobile = phone_digits(f.mobile.text);
    if (missing(f.name))
        return { "请输入收货人姓名", 0 };
    if (ckIllegal(f.name.text))
        return { "收货人姓名包含非法字符", 0 };
    if (mobile.empty() || f.mobile.text == f.mobile.hint)
        return { "请输入手机号码", 1 };
    if (!ckTel(mobile))
        return { "请输入正确的手机号码", 1 };
    if (missing(f.email))
        return { "请输入电子邮箱", 2 };
    if (!ckEmail(f.email.text))
        return { "请输入正确的电子邮箱", 2 };
    if (!fullClaim)
        return {};
    if (missing(f.postcode))
        return { "请输入邮政编码", 3 };
    if (sp::decode_utf8(f.postcode.text).size() != 6)
        return { "请输入正确的邮政编码", 3 };
    // The address counts as not filled in only while its hint is in its first
    // form: a hint shown again after emptying is tested as text (and its "、"
    // is illegal).
    if (!ckNull(f.address.text) || (f.address.firstForm && f.address.text == f.address.hint))
        return { "请输入收货地址", 4 };
    if (ckIllegal(f.address.text))
        return { "收货地址包含非法字符", 4 };
    return {};
}

std::string claim_problem(ClaimFields const& f, bool fullClaim) { return check_claim(f, fullClaim).message; }

} // namespace starpick
