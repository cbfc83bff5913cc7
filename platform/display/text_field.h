#pragma once

#include "platform/display/display_object.h"

#include <functional>
#include <string>

namespace sp {

enum class TextAlign { Left, Center, Right };
enum class TextKind { Static, Input };
// What the keyboard's action key does in an input field: Next hands the focus
// on (the field's on_enter handler moves it), Done ends the typing (the focus
// is dropped and an on-screen keyboard closes).
enum class EnterKey { Done, Next };

// Measures text for layout. The renderer's font service implements it; text
// fields ask it for their size when they grow to fit their text.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    struct Style {
        double size { 28 };
        double letter_spacing { 0 };
        double leading { 0 };
        bool bold { false };
    };
    // The size of `text` laid out in lines no wider than `wrap_width` (0: no wrap).
    virtual Point measure(std::string const& text, Style const& style, double wrap_width) const = 0;
};

// A text field: UTF-8 text in the app's one CJK face, static or typed into.
// The box (box_width x box_height) is its content bounds; with auto_size the box
// height follows the text.
class TextField final : public DisplayObject {
public:
    explicit TextField(TextMeasurer const* measurer = nullptr);

    std::string const& text() const { return m_text; }
    // Sets the text (no change event: those come from typing only).
    void set_text(std::string text);

    TextKind type { TextKind::Static };
    TextAlign align { TextAlign::Left };
    TextMeasurer::Style style {};
    Color color { Color::hex(0xFFFFFF) };
    double box_width { 200 };
    double box_height { 40 };
    bool multiline { false }; // wraps at the box width; otherwise one line
    bool auto_size { false }; // the box height follows the text
    bool selectable { false };
    // Characters that typing may enter: empty = any; else a set such as "0-9\-"
    // (ranges with '-', a backslash escapes the next character).
    std::string restrict;
    int max_chars { 0 }; // 0 = no limit, counted in characters (not bytes)
    // Holds personal data (typed details, an address shown back): outputs
    // such as the automation's tree dump show it masked. Input fields always are.
    bool personal { false };
    // Text being composed by an input method, drawn after the text, not yet part of it.
    std::string composition;
    // The keyboard's action key while this field has the focus.
    EnterKey enter_key { EnterKey::Done };

    Rect content_bounds() const override;

    // Whether typing may enter this character (a UTF-32 code point).
    bool allows(char32_t code_point) const;
    // Enters typed UTF-8 text (filtered by restrict and max_chars); fires on_change
    // when anything was entered.
    void type_text(std::string const& utf8);
    // Removes the last character, as the back key does; fires on_change.
    void backspace();

    // Typing is about to enter characters (at least one of them allowed); a
    // handler may still change the text, which the characters then follow.
    Signal<> on_input;
    // Typing changed the text.
    Signal<> on_change;
    // The keyboard's action key was pressed while the field had the focus.
    Signal<> on_enter;
    // The field gained or lost the keyboard focus.
    Signal<> on_focus_in;
    Signal<> on_focus_out;

    // How many characters (code points) the text holds.
    static std::size_t length_of(std::string const& utf8);

private:
    TextMeasurer const* m_measurer;
    std::string m_text;
};

} // namespace sp
