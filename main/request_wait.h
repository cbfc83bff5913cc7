#pragma once

#include "platform/device/http.h"
#include "platform/display/clip.h"
#include "platform/display/stage.h"

#include <functional>
#include <string>
#include <vector>

namespace sp {
class Runtime;
}

namespace starpick {

class Host;

// Gives a dialog's button its pressed look and a click handler that takes
// itself off with its first call, so the button acts once however often it is
// tapped.
void once_on_click(sp::Stage& stage, sp::Container& button, std::function<void()> action);

// The wait for the main screen's requests, in the Host's tip layer and its
// dimming: the loading tip and the dimming while a request the user waits for
// is out, the error tip whose button tries it again, and the success tips of
// a claim. A dialog that only its own button closes (a success tip, a notice,
// a question) holds back a retry or a refresh until it is answered. It holds
// the requests in flight, so a screen that leaves can cancel them.
//
// Every handler runs only while `owner` (the screen) is alive.
class RequestWait {
public:
    using ReplyHandler = std::function<void(std::string const& reply)>;

    RequestWait(sp::Runtime& runtime, sp::DisplayObject& owner);

    // A request the user waits for: the loading tip and the dimming show, the
    // GET goes out and its reply text goes to `on_reply`; a failure shows the
    // error tip, whose button runs `retry`.
    void send(std::string const& url, std::function<void()> retry, ReplyHandler on_reply);
    // A request in the background: nothing shows; a failure runs `failed`.
    void send_unseen(std::string const& url, std::function<void()> failed, ReplyHandler on_reply);
    // Cancels every request in flight: their replies go nowhere.
    void cancel_all();

    // The loading tip: the profile's small loader, growing from the centre.
    void loading_tip();
    // The error tip; its button runs `retry` once. While a dialog awaits its
    // answer, the retry waits for it instead.
    void error_tip(std::function<void()> retry);

    // Fades the dimming in over half a second, unless it already shows.
    void show_dimming();
    // Hides the dimming at once.
    void hide_dimming();
    // Ends the wait: clears the tip layer and hides the dimming at once.
    void end_wait();
    // Takes the tip layer's first dialog off.
    void remove_first_tip();
    // Stops the toast's fade, if a toast shows.
    void stop_toast_fade();

    // A claim's success tip (library clip `clip`, with the e-mail address when
    // one is given), sliding in from x = `from_x`. Its button takes it off,
    // runs `closed`, then what waited for it. False when the clip is missing.
    bool show_success(std::string const& clip, std::string const* email, double from_x, std::function<void()> closed);
    // Whether a success tip is in the tip layer.
    bool success_showing() const;
    // Whether the tip layer holds a dialog that only its own button closes: a
    // claim's success tip, a notice tip or a question.
    bool awaits_answer() const;
    // Runs `waiting` once the dialog showing is answered (the last one given wins).
    void after_answer(std::function<void()> waiting);

    // What a dialog's answer goes on to do.
    enum class Answer {
        Done, // nothing more: what waited for the answer runs now
        Refreshes, // a refresh of its own (or a request that ends in one): what waited is dropped
    };
    // A dialog was answered: what waited for it runs, or is dropped when the
    // answer brings the basket up to date itself.
    void answered(Answer answer);

private:
    Host& host() const;
    void start(std::string const& url, bool shown, std::function<void()> on_failure, ReplyHandler on_reply);

    sp::Runtime& m_runtime;
    sp::DisplayObject& m_owner;
    std::vector<sp::RequestId> m_open;
    std::function<void()> m_after_answer;
};

} // namespace starpick
