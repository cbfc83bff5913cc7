// The console's forms: what the operator typed, kept as text so that a
// refused form is shown again as it was, checked into catalogue records with
// a Chinese message for the first fault; and the pictures that come with them.
#pragma once

#include "base/result.h"
#include "server/clock.h"
#include "server/storage.h"

#include <optional>
#include <string>
#include <string_view>

namespace starpick::server::admin {

// A form's value, or what is wrong with it (in Chinese, for the operator).
template <class T> struct Checked {
    std::optional<T> value {};
    std::string problem {};
};

struct ContentForm {
    std::string group { "1" };
    std::string title {};
    std::string source {};
    std::string text {};
    std::string kind { "1" };
    std::string picture {}; // the file it has now
};

struct PrizeForm {
    std::string description {};
    std::string short_name {};
    std::string delivery { "2" };
    std::string stock { "0" };
    std::string probability { "0" };
    std::string expires {}; // "YYYY-MM-DDTHH:MM" in UTC, as a datetime-local field gives it
    std::string picture {}; // the file it has now
    bool paused { false };
};

ContentForm form_of(NewContent const& item);
PrizeForm form_of(NewPrize const& prize);

Checked<NewContent> check_content(ContentForm const& form);
Checked<NewPrize> check_prize(PrizeForm const& form);

// "YYYY-MM-DDTHH:MM" (seconds may follow) in UTC; nothing when it is not a time.
std::optional<UnixSeconds> read_form_time(std::string_view text);
// `time` as "YYYY-MM-DDTHH:MM" in UTC.
std::string form_time(UnixSeconds time);
// "YYYY-MM-DD" as the first second of that day (UTC); nothing when it is not a date.
std::optional<UnixSeconds> read_form_date(std::string_view text);

inline constexpr std::size_t max_picture_bytes = 2 * 1024 * 1024;

// The file name ending that the picture's first bytes show (".png", ".jpg",
// ".gif", ".webp"), or nothing when they show none of those.
std::optional<std::string_view> picture_ending(std::string_view bytes);

// Writes an uploaded picture into `folder` under a new name made of `prefix`,
// a random part and the ending its bytes show, first under a temporary name
// and then renamed, so that the folder never holds half a picture. Answers
// the new name, or the problem for the operator.
Checked<std::string> store_picture(std::string const& folder, std::string_view prefix, std::string_view bytes);

} // namespace starpick::server::admin
