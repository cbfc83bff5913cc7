#pragma once

// The claim form's checks and its submit table, as pure functions of the
// fields' texts, so they can be tested without a screen.

#include <string>
#include <string_view>

namespace starpick {

// Filled in: the text with every space (U+0020) and ideographic space (U+3000)
// removed is not empty. Tabs and line breaks count as content.
bool ckNull(std::string_view text);
// Holds an illegal character: after removing all white space, some character
// is none of "_", the ASCII letters and digits and U+4E00 to U+9FA5.
bool ckIllegal(std::string_view text);
// A mobile number: with all white space removed, the text contains a "1",
// then one of "3", "4", "5", "8", then at least five more digits.
bool ckTel(std::string_view text);
// An e-mail address: no space (U+0020) anywhere, and with all white space
// removed the text contains WORD "@" WORD+ ([-.] WORD+)* "." WORD+.
bool ckEmail(std::string_view text);

// What one input field shows when the form is submitted.
struct ClaimField {
    std::string text {};
    std::string hint {}; // the row's hint; a text equal to it counts as not filled in
    bool firstForm { false }; // still the hint in its first form: never typed into
};

// The five input fields, rows m0 to m4.
struct ClaimFields {
    ClaimField name, mobile, email, postcode, address;
};

// A mobile number as it is checked and sent: the text without its white
// space and hyphens, so "138-1234-5678" and "138 1234 5678" read as
// "13812345678".
std::string phone_digits(std::string_view text);

// The first failing step of the submit table: its message and the row it is
// about (0 to 4, rows m0 to m4), or an empty message and row -1.
struct ClaimProblem {
    std::string message {};
    int row { -1 };
};

// Runs the submit table. A short claim skips the postcode and address. The
// mobile number is checked as phone_digits leaves it.
ClaimProblem check_claim(ClaimFields const& fields, bool fullClaim);
// The message of check_claim.
std::string claim_problem(ClaimFields const& fields, bool fullClaim);

} // namespace starpick
