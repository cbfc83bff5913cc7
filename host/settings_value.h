#pragma once

#include "base/result.h"

#include <array>
#include <string>

namespace starpick {

// One settings value: a number the app set (0 or 1), or the text read from the
// settings file, kept as read so that it is written back unchanged.
class SettingValue {
public:
    SettingValue(int number = 0)
        : m_text(std::to_string(number))
    {
    }
    static SettingValue from_text(std::string text)
    {
        SettingValue v;
        v.m_text = std::move(text);
        v.m_read = true;
        return v;
    }

    // The value as it goes into the file: the number 1 gives "1", the text "1" stays "1".
    std::string const& text() const { return m_text; }
    // As a number: the text of a decimal number gives that number, any other text 0.
    double number() const;
    // The readers' "is on" tests: equal to 1, and not 0.
    bool equals_one() const { return number() == 1; }
    bool is_nonzero() const { return number() != 0; }
    // Whether the value came from the file as text.
    bool was_read() const { return m_read; }

    bool operator==(SettingValue const& o) const { return m_text == o.m_text; }

private:
    std::string m_text;
    bool m_read { false };
};

// The places of the six settings in `statusArr` and in the settings file.
namespace setting {
inline constexpr std::size_t rock = 0; // shake picking
inline constexpr std::size_t sound = 1;
inline constexpr std::size_t vibrate = 2;
inline constexpr std::size_t sensitive = 3; // the lower shake threshold
inline constexpr std::size_t deactivates = 4;
inline constexpr std::size_t intro = 5; // the intro pages are still to be shown
inline constexpr std::size_t count = 6;
} // namespace setting

// The settings file's exact text for the given values, each written as XML text.
std::string settings_document(std::array<SettingValue, setting::count> const& values);
// The six values in a settings file's text, each kept as read; the root
// element's name is not looked at. Fails when the text is not XML or has no
// setting element.
sp::Result<std::array<SettingValue, setting::count>> parse_settings(std::string const& text);

// The values before any settings file is read: rock 1, sound 1, vibrate 0,
// sensitive 0, deactivates 0, intro 1.
inline std::array<SettingValue, setting::count> start_settings() { return { 1, 1, 0, 0, 0, 1 }; }

} // namespace starpick
