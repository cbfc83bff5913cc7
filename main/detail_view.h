#pragma once

#include "platform/device/http.h"
#include "platform/display/clip.h"
#include "protocol/records.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sp {
class Runtime;
}

namespace starpick {

class Host;
class RequestWait;

// The detail views a filled slot of the basket opens: the prize view
// ("detailed0") and the content view ("detailed1"). Each opens small, clear
// and centred and grows with its backdrop; its picture loads behind the small
// loader at the screen's width, its text 50 below; its body drags within its
// window; its back button shrinks it away and brings the panel back, the
// record kept; its discard does the same and deletes the record (a prize only
// once the user confirms); the prize view's claim button hands the prize on.
// It holds the picture requests in flight.
//
// Every handler runs only while `owner` (the screen) is alive.
class DetailView {
public:
    // What a view hands on to the screen.
    struct Actions {
        // The prize view's claim button, once the view has stopped taking taps.
        std::function<void(Record prize)> claim;
        // A discard's delete request, by its full address.
        std::function<void(std::string const& url)> remove;
    };

    DetailView(sp::Runtime& runtime, sp::DisplayObject& owner, RequestWait& wait);

    // Views open in `holder`, centred on a screen of width x height; a discard
    // brings `panel` back.
    void attach(sp::Container& holder, sp::Container& panel, double width, double height, Actions actions);

    // Opens the prize view with a prize record, with the prize's fanfare.
    void open_prize(Record prize);
    // Opens the content view with a content record.
    void open_content(Record item);
    // Loads a picture from an address into a view's picture container: the
    // small loader first, then the picture at the screen's width, and the
    // view's text 50 pixels below it. A failure leaves the loader.
    void load_picture(sp::Container& container, std::string const& url);
    // The question asked before a prize is given up, over the dimming:
    // `confirmed` runs on its okBtn, its cancelBtn returns to the view below.
    void confirm(std::string const& message, std::function<void()> confirmed);
    // Cancels the picture requests in flight.
    void cancel_all();

private:
    Host& host() const;
    // A view made small, transparent and centred, its bar and backdrop hidden.
    std::shared_ptr<sp::Clip> make_view(std::string const& clip, char const* name);
    // Adds a view to the holder and grows it with its backdrop.
    void open_view(std::shared_ptr<sp::Clip> const& view);
    // The body's drag (x kept at `fixedX`), the discard and the claim.
    void attach_handlers(sp::Container& view, Record record, double fixedX);
    void detach_handlers(sp::Container& view);
    // A prize is given up only once the user confirms, a content item (used
    // up by reading it) at once.
    void discard(sp::Container& view, Record const& record);
    void discard_now(sp::Container& view, Record const& record);
    // The view shrinks away, taking no more taps, and the panel grows back.
    void shrink_away(sp::Container& view);

    sp::Runtime& m_runtime;
    sp::DisplayObject& m_owner;
    RequestWait& m_wait;
    sp::Container* m_holder { nullptr };
    sp::Container* m_panel { nullptr };
    double m_width { 0 };
    double m_height { 0 };
    Actions m_actions;
    std::vector<sp::RequestId> m_open;
};

} // namespace starpick
