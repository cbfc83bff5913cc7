// The claim form's checks and its submit table, as tables of texts.

#include "main/claim_checks.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

// One row for the four single-text checks; name is printed when a row fails. The meaning of
// expected differs by check: for ckNull true means the text holds something, for ckIllegal it
// means a forbidden character was found, and for ckTel and ckEmail it means the text is accepted.
struct Check {
    char const* name;
    char const* text;
    bool expected;
};

TEST(ClaimChecks, CkNullCountsOnlySpacesAndIdeographicSpacesAsBlank)
{
    // A tab or a line break counts as content here, so a field holding just a tab is not reported
    // as missing. The submit table below relies on this in its "name of a tab" row.
    Check const cases[] = {
        { "empty", "", false },
        { "spaces only", "   ", false },
        { "ideographic spaces", "\u3000\u3000", false },
        { "both kinds", " \u3000 ", false },
        { "a tab", "\t", true },
        { "a line break", "\n", true },
        { "a name", "张三", true },
        { "a name in spaces", "  张三 ", true },
    };
    // EXPECT_EQ does not stop the test, so one run reports every failing row.
    for (Check const& c : cases)
        EXPECT_EQ(ckNull(c.text), c.expected) << c.name;
}

TEST(ClaimChecks, CkIllegalAllowsWordCharactersAndTheCommonChineseBlockOnly)
{
    // White space passes anywhere in the text, while both Western and Chinese punctuation fail.
    // The address hint fails because of its enumeration commas, which decides one of the address
    // rows in the submit table.
    Check const cases[] = {
        { "Chinese name", "张三", false },
        { "letters digits underscore", "Li_Lei2", false },
        { "inner spaces", "张 三 丰", false },
        { "a tab", "张\t三", false },
        { "ideographic space", "张\u3000三", false },
        { "enumeration comma", "张、三", true },
        { "Chinese comma", "张，三", true },
        { "hyphen", "张-三", true },
        { "full stop", "张.三", true },
        { "address hint", "省、市、区、街道详细地址", true },
        { "last of the block U+9FA5", "\u9fa5", false },
        { "past the block U+9FA6", "\u9fa6", true },
        { "before the block U+4DFF", "\u4dff", true },
        { "full-width digit", "１", true },
    };
    for (Check const& c : cases)
        EXPECT_EQ(ckIllegal(c.text), c.expected) << c.name;
}

TEST(ClaimChecks, CkTelLooksForOneThreeFourFiveOrEightAndFiveMoreDigits)
{
    // The check searches for a run and does not match the whole text. "1501234" passes as 15
    // followed by 01234, while "138123x" has just 8123 after 13 before the x breaks the run.
    // Spaces are dropped before the search but hyphens are not, so "138-1234-5678" fails here.
    Check const cases[] = {
        { "eleven digits from 138", "13812345678", true },
        { "seven digits from 150", "1501234", true },
        { "six digits from 150", "150123", false },
        { "seven characters, four digits after 13", "138123x", false },
        { "eleven digits with hyphens", "138-1234-5678", false },
        { "eleven digits from 12", "12012345678", false },
        { "from 14", "1470000", true },
        { "from 18", "1890000", true },
        { "from 16", "1690000", false },
        { "run inside the text", "tel:013912345x", true },
        { "spaces removed first", "138 1234 5678", true },
        { "hyphen before the run", "0-13812345", true },
        { "empty", "", false },
    };
    for (Check const& c : cases)
        EXPECT_EQ(ckTel(c.text), c.expected) << c.name;
}

TEST(ClaimChecks, CkEmailWantsAWordBeforeTheAtAndADottedDomain)
{
    Check const cases[] = {
        { "plain", "li@mail.cn", true },
        { "hyphenated domain", "li.lei@my-mail.com.cn", true },
        { "with a space", "li@mail .cn", false },
        { "leading space", " li@mail.cn", false },
        { "nothing before the at", "@mail.cn", false },
        { "dot right after the at", "li@.mail.cn", false },
        { "no dot after the at", "li@mailcn", false },
        { "dot before the at only", "li.lei@mail", false },
        { "hyphen last", "li@mail-.cn", false },
        { "tab is removed first", "li@mail\t.cn", true },
        { "text around it", "<li@mail.cn>", true },
        { "word before the at is a dot", "li.@mail.cn", false },
        { "dot at the end only", "li@mail.", false },
    };
    for (Check const& c : cases)
        EXPECT_EQ(ckEmail(c.text), c.expected) << c.name;
}

TEST(ClaimChecks, TheSubmitTableReportsTheFirstFailingStep)
{
    // The values are the text, the hint and a flag. The flag is false here because the text was
    // typed; the untouched form below sets it to true with the text equal to the hint.
    ClaimField const name { "张三", "收货人姓名", false };
    ClaimField const mobile { "13812345678", "手机号码", false };
    ClaimField const email { "li@mail.cn", "电子邮箱", false };
    ClaimField const postcode { "100080", "邮政编码", false };
    ClaimField const address { "北京市海淀区中关村大街1号", "省、市、区、街道详细地址", false };
    ClaimFields const good { name, mobile, email, postcode, address };
    // Each call changes a fresh copy of the good form, so a row has one bad field and its message
    // can come from that field alone.
    auto with = [&](auto change) {
        ClaimFields f = good;
        change(f);
        return f;
    };
    // An empty message means the claim is accepted. With full set to false, postcode and address
    // are not checked.
    struct Case {
        char const* name;
        ClaimFields fields;
        bool full;
        char const* message;
    };
    // All five fields still show their hints, yet the expected message is about the name, which
    // pins the name as the first step.
    ClaimFields untouched { { "收货人姓名", "收货人姓名", true }, { "手机号码", "手机号码", true },
        { "电子邮箱", "电子邮箱", true }, { "邮政编码", "邮政编码", true },
        { "省、市、区、街道详细地址", "省、市、区、街道详细地址", true } };
    // Missing and malformed values get different messages. For the mobile, "--" cleans to an empty
    // text and is reported as missing, while "13-8-1-2" cleans to "13812" and is reported as
    // incorrect.
    Case const cases[] = {
        { "untouched", untouched, true, "请输入收货人姓名" },
        { "all good", good, true, "" },
        { "name of spaces", with([](ClaimFields& f) { f.name.text = "   "; }), true, "请输入收货人姓名" },
        { "name of a tab", with([](ClaimFields& f) { f.name.text = "\t"; }), true, "" },
        { "name shows its hint again", with([](ClaimFields& f) { f.name.text = "收货人姓名"; }), true,
            "请输入收货人姓名" },
        { "name with a comma", with([](ClaimFields& f) { f.name.text = "张，三"; }), true, "收货人姓名包含非法字符" },
        { "name with inner spaces", with([](ClaimFields& f) { f.name.text = "张 三"; }), true, "" },
        { "mobile empty", with([](ClaimFields& f) { f.mobile.text = ""; }), true, "请输入手机号码" },
        { "mobile is its hint", with([](ClaimFields& f) { f.mobile.text = "手机号码"; }), true, "请输入手机号码" },
        // Spaces and hyphens are left out of the number before the check.
        { "mobile with hyphens", with([](ClaimFields& f) { f.mobile.text = "138-1234-5678"; }), true, "" },
        { "mobile with spaces and hyphens", with([](ClaimFields& f) { f.mobile.text = " 138 1234-5678 "; }), true, "" },
        { "mobile of hyphens only", with([](ClaimFields& f) { f.mobile.text = "--"; }), true, "请输入手机号码" },
        { "mobile too short once cleaned", with([](ClaimFields& f) { f.mobile.text = "13-8-1-2"; }), true,
            "请输入正确的手机号码" },
        { "e-mail is its hint", with([](ClaimFields& f) { f.email.text = "电子邮箱"; }), true, "请输入电子邮箱" },
        { "e-mail with a space", with([](ClaimFields& f) { f.email.text = "li @mail.cn"; }), true,
            "请输入正确的电子邮箱" },
        { "postcode is its hint", with([](ClaimFields& f) { f.postcode.text = "邮政编码"; }), true, "请输入邮政编码" },
        { "postcode of five", with([](ClaimFields& f) { f.postcode.text = "10008"; }), true, "请输入正确的邮政编码" },
        { "postcode of seven", with([](ClaimFields& f) { f.postcode.text = "1000801"; }), true,
            "请输入正确的邮政编码" },
        { "address hint in its first form", with([](ClaimFields& f) {
             // With the flag true, the hint counts as no input and the address is reported as
             // missing.
             f.address = { "省、市、区、街道详细地址", "省、市、区、街道详细地址", true };
         }),
            true, "请输入收货地址" },
        { "address hint shown again after emptying", with([](ClaimFields& f) {
             // The same text with the flag false is treated as typed, so it reaches the character
             // check and fails on its commas. The other fields differ: their hint is reported as
             // missing even with the flag false.
             f.address = { "省、市、区、街道详细地址", "省、市、区、街道详细地址", false };
         }),
            true, "收货地址包含非法字符" },
        { "address with a full stop", with([](ClaimFields& f) { f.address.text = "海淀区1号."; }), true,
            "收货地址包含非法字符" },
        { "short claim skips postcode and address", with([](ClaimFields& f) {
             f.postcode = { "", "邮政编码", false };
             f.address = { "", "省、市、区、街道详细地址", false };
         }),
            false, "" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(claim_problem(c.fields, c.full), c.message) << c.name;
}

TEST(ClaimChecks, AProblemNamesItsRow)
{
    ClaimFields const good { { "张三", "收货人姓名", false }, { "13812345678", "手机号码", false },
        { "li@mail.cn", "电子邮箱", false }, { "100080", "邮政编码", false },
        { "北京市海淀区", "省、市、区、街道详细地址", false } };
    struct Case {
        char const* name;
        // An index into the fields array in the loop below, or -1 to leave the form unchanged.
        int field; // the field given a bad text
        char const* text;
        int row;
    };
    Case const cases[] = {
        { "none", -1, "", -1 },
        { "name", 0, "张.", 0 },
        { "mobile", 1, "12", 1 },
        { "e-mail", 2, "li@", 2 },
        { "postcode", 3, "1", 3 },
        { "address", 4, "", 4 },
    };
    for (Case const& c : cases) {
        ClaimFields f = good;
        // The order must match the field numbers in the table. The pointers refer to this pass's
        // copy, so a bad text does not carry over to the next row.
        ClaimField* fields[] = { &f.name, &f.mobile, &f.email, &f.postcode, &f.address };
        if (c.field >= 0)
            fields[c.field]->text = c.text;
        // The full form is needed for the postcode and address rows to be reached.
        ClaimProblem problem = check_claim(f, true);
        EXPECT_EQ(problem.row, c.row) << c.name;
        // Row and message must agree: -1 comes with an empty message, and a real row comes with
        // some text.
        EXPECT_EQ(problem.message.empty(), c.row < 0) << c.name;
    }
}

TEST(ClaimChecks, PhoneDigitsLeaveOutSpacesAndHyphens)
{
    struct Case {
        char const* text;
        char const* digits;
    };
    // Tabs, line breaks and ideographic spaces go as well, but other characters stay: "+86 138"
    // keeps its plus sign and becomes "+86138".
    constexpr Case cases[] = {
        { "138-1234-5678", "13812345678" },
        { "138 1234 5678", "13812345678" },
        { "\t138\u30001234-5678\n", "13812345678" },
        { "13812345678", "13812345678" },
        { "--", "" },
        { "+86 138", "+86138" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(phone_digits(c.text), c.digits) << c.text;
}

} // namespace
} // namespace starpick
