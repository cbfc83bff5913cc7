#pragma once

#include "platform/device/http.h"
#include "platform/device/native.h"
#include "platform/device/sensors.h"
#include "platform/display/text_field.h"
#include "platform/web/keyboard_inset.h"
#include "platform/web/web_file_storage.h"
#include "platform/web/web_http_client.h"

#include <functional>
#include <string>

namespace sp {

// The page around the app: what the browser tells it (motion samples, the
// page shown or hidden, text from the overlaid input, automation commands)
// and what it asks of the browser (fetches, flushing storage, vibration,
// the text input's place, reloading). The script side is starpick-page.js;
// this is its one counterpart. Everything runs on the page's one thread.
namespace web_page {

// What the page calls into; set by the device once it is made.
struct Handlers {
    std::function<void(Acceleration const&)> motion;
    std::function<void(bool visible)> visibility;
    std::function<void(std::string const&)> text; // committed text
    std::function<void(std::string const&)> editing; // the composition so far
    std::function<void()> backspace;
    // The keyboard's action key ("next", "done", Enter).
    std::function<void()> enter;
    // A touch ended at this point of the canvas (CSS pixels from its top-left
    // corner): whether it lands on a text field, in which case the handler has
    // laid the input over that field and focused it, inside the touch's own
    // event, as iOS needs to open the keyboard.
    std::function<bool(double x, double y)> touch_field;
    // The canvas or the visual viewport changed (the on-screen keyboard came,
    // went or moved the page).
    std::function<void(PageViewport const&)> viewport_change;
    std::function<void(int id, std::string const& line)> command;
};
void set_handlers(Handlers handlers);
// The HTTP client the fetch callbacks go to.
void set_http_client(WebHttpClient* client);

// The page's viewport in device pixels (CSS pixels times devicePixelRatio).
int viewport_width();
int viewport_height();
// Whether the browser can report motion and the page runs on a touch screen
// (a desktop browser reports the event type but has no sensor).
bool has_motion_sensor();
// The page's origin ("https://host:port"): the content server.
std::string origin();

// The transport of WebHttpClient: the page's fetch.
class FetchTransport final : public WebHttpClient::Transport {
public:
    void start(RequestId id, WebHttpClient::Fetch const& fetch) override;
    void abort(RequestId id) override;
};

// The browser's database under /data: flushes coalesce, one at a time.
class DatabasePersistence final : public Persistence {
public:
    void flush() override;
    std::string failure() const override;
};

void vibrate(int ms);
// An event line for the automation (window.starpick.events) and the console.
void event_line(std::string const& line);
// A human message on the console.
void log_message(std::string const& message);
// The first frame ran: window.starpick.ready resolves.
void first_frame();
// A command's answer: its printed text, or the error.
void command_done(int id, bool ok, std::string const& text);
// The overlaid text input over the rectangle (device pixels) of the focused
// field, or hidden (w = 0); `fresh` when the field newly has the focus. The
// keyboard's action key reads "next" or "done" as the field's key says.
void place_text_input(
    double x, double y, double w, double h, int device_width, int device_height, EnterKey key, bool fresh);
// Loads the page again: the newest build the server has.
void reload();
// The page's clock in milliseconds (since navigation).
double now_ms();
// How long one drawn frame's step took (ms), for window.starpick.timing.
void frame_time(double ms);

} // namespace web_page
} // namespace sp
