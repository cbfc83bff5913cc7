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

// The settings file's exact text for the given values, each written as XML text.
std::string settings_document(std::array<SettingValue, 6> const& values);
// The six values in a settings file's text, each kept as read; the root
// element's name is not looked at. Fails when the text is not XML or has no
// setting element.
sp::Result<std::array<SettingValue, 6>> parse_settings(std::string const& text);

// The values before any settings file is read: rock 1, sound 1, vibrate 0,
// sensitive 0, deactivates 0, intro 1.
inline std::array<SettingValue, 6> start_settings() { return { 1, 1, 0, 0, 0, 1 }; }

} // namespace starpick
