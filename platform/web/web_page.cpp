/*
 * Carries calls both ways between the page's script and the C++ app. Inward, the exported
 * functions turn plain numbers and C strings into the app's types and pass them to g_handlers or
 * g_http; outward, small EM_JS functions reach the script and the sp::web_page functions wrap
 * them. A call that arrives before set_handlers or set_http_client finds nothing to run and is
 * dropped or answered with a refusal. A fetch makes the round trip: FetchTransport::start sends it
 * out under an id, and the head, piece and end calls bring its reply back under an id.
 */
#include "platform/web/web_page.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdlib>

namespace sp::web_page {

namespace {

Handlers g_handlers;
// Not owned. The entry points test only for null, so the pointer has to be cleared through
// set_http_client before the client is destroyed.
WebHttpClient* g_http = nullptr;
// Holds the latest storage result only: a later success overwrites an earlier failure with empty
// text.
std::string g_storage_failure;

} // namespace

// Replaces the whole set, so a handler left empty in the new set is switched off even if the old
// set had it.
void set_handlers(Handlers handlers) { g_handlers = std::move(handlers); }
void set_http_client(WebHttpClient* client) { g_http = client; }

} // namespace sp::web_page

// The script side's entry points (starpick-page.js calls them as Module._NAME).
extern "C" {

EMSCRIPTEN_KEEPALIVE void sp_web_motion(double x, double y, double z)
{
    if (sp::web_page::g_handlers.motion)
        sp::web_page::g_handlers.motion(sp::Acceleration { x, y, z });
}

EMSCRIPTEN_KEEPALIVE void sp_web_visibility(int visible)
{
    if (sp::web_page::g_handlers.visibility)
        sp::web_page::g_handlers.visibility(visible != 0);
}

// The text must be a terminated string, never null. The handler receives a std::string built from
// it, so it does not depend on the script's buffer.
EMSCRIPTEN_KEEPALIVE void sp_web_text(char const* text)
{
    if (sp::web_page::g_handlers.text)
        sp::web_page::g_handlers.text(text);
}

EMSCRIPTEN_KEEPALIVE void sp_web_editing(char const* text)
{
    if (sp::web_page::g_handlers.editing)
        sp::web_page::g_handlers.editing(text);
}

EMSCRIPTEN_KEEPALIVE void sp_web_backspace()
{
    if (sp::web_page::g_handlers.backspace)
        sp::web_page::g_handlers.backspace();
}

EMSCRIPTEN_KEEPALIVE void sp_web_enter()
{
    if (sp::web_page::g_handlers.enter)
        sp::web_page::g_handlers.enter();
}

EMSCRIPTEN_KEEPALIVE int sp_web_touch_field(double x, double y)
{
    // The answer is the handler's own return value, so the handler has to decide before it
    // returns. Without a handler the touch counts as missing every field.
    return sp::web_page::g_handlers.touch_field && sp::web_page::g_handlers.touch_field(x, y) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void sp_web_viewport(
    double canvas_top, double canvas_width, double canvas_height, double visible_top, double visible_height)
{
    if (sp::web_page::g_handlers.viewport_change)
        sp::web_page::g_handlers.viewport_change(
            sp::PageViewport { canvas_top, canvas_width, canvas_height, visible_top, visible_height });
}

EMSCRIPTEN_KEEPALIVE void sp_web_command(int id, char const* line)
{
    // A command without a handler is still answered, as failed, so that the script gets a result
    // for this id.
    if (sp::web_page::g_handlers.command)
        sp::web_page::g_handlers.command(id, line);
    else
        sp::web_page::command_done(id, false, "the app is not running");
}

// Ids cross as double, the number type of JavaScript, which holds whole numbers exactly up to
// 2^53. Returning 0 tells the script to stop the request, and that is also the answer when no
// client is set.
EMSCRIPTEN_KEEPALIVE int sp_web_http_head(double id, int status, double declared)
{
    return sp::web_page::g_http && sp::web_page::g_http->deliver_head(static_cast<sp::RequestId>(id), status, declared);
}

// The size must not be negative: it is cast to an unsigned type, where -1 would become the largest
// possible length.
EMSCRIPTEN_KEEPALIVE int sp_web_http_piece(double id, std::uint8_t const* bytes, int size, double now_ms)
{
    return sp::web_page::g_http
        && sp::web_page::g_http->deliver_piece(
            static_cast<sp::RequestId>(id), bytes, static_cast<std::size_t>(size), now_ms);
}

EMSCRIPTEN_KEEPALIVE void sp_web_http_end(double id, char const* error)
{
    // A null error becomes the empty text, which deliver_end takes as a body that arrived whole.
    if (sp::web_page::g_http)
        sp::web_page::g_http->deliver_end(static_cast<sp::RequestId>(id), error ? error : "");
}

EMSCRIPTEN_KEEPALIVE void sp_web_storage_result(char const* error)
{
    sp::web_page::g_storage_failure = error ? error : "";
}

} // extern "C"

// The calls into the script side. Module.starpickPage is set up by
// starpick-page.js before the app starts.
// clang-format off
EM_JS(int, sp_js_viewport_width, (), { return Module.starpickPage.viewport().width; });
EM_JS(int, sp_js_viewport_height, (), { return Module.starpickPage.viewport().height; });
EM_JS(int, sp_js_has_motion_sensor, (), { return Module.starpickPage.hasMotionSensor() ? 1 : 0; });
// The caller owns the returned buffer and must release it with free, as origin() does.
EM_JS(char*, sp_js_origin, (), { return Module.starpickPage.cString(location.origin); });
// Strings cross as addresses in the module's memory. UTF8ToString decodes them during the call,
// while the caller's c_str() pointer is still valid; handing the bare address to later script code
// would break that.
EM_JS(void, sp_js_fetch, (double id, char const* url, int headers_ms, int total_ms, int stall_ms), {
    Module.starpickPage.fetch(id, UTF8ToString(url), headers_ms, total_ms, stall_ms);
});
EM_JS(void, sp_js_abort, (double id), { Module.starpickPage.abort(id); });
EM_JS(void, sp_js_flush, (), { Module.starpickPage.flush(); });
EM_JS(void, sp_js_vibrate, (int ms), { Module.starpickPage.vibrate(ms); });
EM_JS(void, sp_js_event_line, (char const* line), { Module.starpickPage.eventLine(UTF8ToString(line)); });
EM_JS(void, sp_js_log, (char const* message), { console.log(UTF8ToString(message)); });
EM_JS(void, sp_js_first_frame, (), { Module.starpickPage.firstFrame(); });
// The flag crosses as an int; comparing it with 0 gives the script a real boolean.
EM_JS(void, sp_js_command_done, (int id, int ok, char const* text), {
    Module.starpickPage.commandDone(id, ok !== 0, UTF8ToString(text));
});
EM_JS(void, sp_js_place_text_input, (double x, double y, double w, double h, int dw, int dh, int next, int fresh), {
    Module.starpickPage.placeTextInput(x, y, w, h, dw, dh, next !== 0, fresh !== 0);
});
EM_JS(void, sp_js_reload, (), { location.reload(); });
EM_JS(void, sp_js_frame_time, (double ms), { Module.starpickPage.frameTime(ms); });
// clang-format on

namespace sp::web_page {

int viewport_width() { return sp_js_viewport_width(); }
int viewport_height() { return sp_js_viewport_height(); }
bool has_motion_sensor() { return sp_js_has_motion_sensor() != 0; }

std::string origin()
{
    // The text is copied before the buffer is freed. A null result gives an empty origin, and free
    // accepts null.
    char* text = sp_js_origin();
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

void FetchTransport::start(RequestId id, WebHttpClient::Fetch const& fetch)
{
    sp_js_fetch(static_cast<double>(id), fetch.url.c_str(), fetch.headers_ms, fetch.total_ms, fetch.stall_ms);
}

void FetchTransport::abort(RequestId id) { sp_js_abort(static_cast<double>(id)); }

// Nothing is returned here: the outcome comes in through sp_web_storage_result, and until then
// failure() still gives the previous one.
void DatabasePersistence::flush() { sp_js_flush(); }
std::string DatabasePersistence::failure() const { return g_storage_failure; }

void vibrate(int ms) { sp_js_vibrate(ms); }
void event_line(std::string const& line) { sp_js_event_line(line.c_str()); }
void log_message(std::string const& message) { sp_js_log(message.c_str()); }
void first_frame() { sp_js_first_frame(); }
void command_done(int id, bool ok, std::string const& text) { sp_js_command_done(id, ok ? 1 : 0, text.c_str()); }
void place_text_input(
    double x, double y, double w, double h, int device_width, int device_height, EnterKey key, bool fresh)
{
    // Only EnterKey::Next is told apart; any other key crosses as 0.
    sp_js_place_text_input(x, y, w, h, device_width, device_height, key == EnterKey::Next ? 1 : 0, fresh ? 1 : 0);
}
void reload() { sp_js_reload(); }
double now_ms() { return emscripten_get_now(); }
void frame_time(double ms) { sp_js_frame_time(ms); }

} // namespace sp::web_page
