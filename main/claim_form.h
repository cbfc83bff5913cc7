#pragma once

#include "platform/display/clip.h"
#include "platform/display/text_field.h"
#include "protocol/records.h"

#include <array>
#include <functional>
#include <string>

namespace sp {
class Runtime;
}

namespace starpick {

class Host;
class RequestWait;

// The claim form ("importation") for a prize: it slides in from the right
// over the prize view, which slides out; a short claim closes up its postal
// rows. Each field shows its hint until the first character is typed, and the
// hint comes back grey when the field is emptied. The submit runs the checks
// (main/claim_checks.h): a problem is shown on its row, which takes the
// typing; a claim that passes is handed on as its request's address. The back
// button slides the form out and brings the panel back.
//
// Every handler that can outlive a tap runs only while `owner` (the screen)
// is alive.
class ClaimForm {
public:
    // What the form hands on to the screen.
    struct Actions {
        // A claim that passed the checks: its request's full address, its mode
        // (0 full claim, 1 short claim) and the e-mail address typed.
        std::function<void(std::string const& url, unsigned mode, std::string const& email)> submit;
        // The back button: the form has begun to slide out.
        std::function<void()> left;
    };

    ClaimForm(sp::Runtime& runtime, sp::DisplayObject& owner, RequestWait& wait);

    // The form opens in `holder` on a screen of width x height; the back
    // button brings `panel` back.
    void attach(sp::Container& holder, sp::Container& panel, double width, double height, Actions actions);

    // Opens the form for a prize record.
    void open(Record prize);

private:
    Host& host() const;
    // A short claim's form: the postal rows hidden and the rows below moved up into their place.
    void close_up_postal_rows(sp::Container& form);
    // How far up the body may be dragged: the y at which its last shown row
    // or button meets the screen's bottom edge, or while the on-screen
    // keyboard shows, the keyboard's top edge less the margin; 0 when it is
    // all above that line.
    double body_lowest(sp::DisplayObject& body) const;
    // The lowest stage y the form may use: the screen's bottom edge, or the
    // keyboard's top edge less the margin while the keyboard shows.
    double usable_bottom() const;
    // Scrolls the body at once so that the focused field sits wholly above
    // the keyboard (and below the form's header), within the drag range;
    // with no keyboard the body only returns within its normal range.
    void keep_focus_in_view();
    // Frames the row a check reported (-1: none) and marks its label, which
    // says `message` until the next check; the other rows keep their labels.
    void mark_problem_row(sp::Container& form, int problem_row, std::string const& message);
    // The rows' hints and their handlers.
    void attach_hints(sp::Container& form);
    // The keyboard's action key on each shown field: "next" hands the focus
    // to the next shown row, "done" on the last one ends the typing.
    void chain_fields();
    void submit_claim(sp::Container& form, Record const& prize);
    void leave(sp::Container& form);

    // The form's input fields, rows m0 to m4: whether each still shows its
    // hint in its first form, as the editor built it.
    struct FormField {
        sp::TextField* field { nullptr };
        std::string hint;
        std::string label; // the row's label as the editor built it
        bool showsHint { true }; // the next typed character replaces the hint
        bool firstForm { true };
    };

    sp::Runtime& m_runtime;
    sp::DisplayObject& m_owner;
    RequestWait& m_wait;
    sp::Container* m_holder { nullptr };
    sp::Container* m_panel { nullptr };
    std::weak_ptr<sp::DisplayObject> m_form; // the form that shows, until it leaves
    double m_width { 0 };
    double m_height { 0 };
    Actions m_actions;
    std::array<FormField, 5> m_fields {};
};

} // namespace starpick
