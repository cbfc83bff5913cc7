#pragma once

#include "app/script.h"
#include "platform/runtime.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace starpick {

// The automation commands of the web page (window.starpick.command), run in
// the order given while the app goes on: each pointer or text command queues
// its input and takes the next tick, `wait MS` lets MS of app time pass (waits
// add up exactly, whatever frames other commands took), `shake` spaces its
// samples 100 ms of app time apart, `dump` answers the display tree as the
// desktop prints it, at once. The driver calls run() before every tick and
// once more after the frame's ticks, and ticked() after each tick.
//
// A command's answer is the text the desktop prints for it (empty for most);
// a bad line is answered at once with the desktop's message, and so is
// `screenshot`, which the page does not take.
class PageCommands {
public:
    struct Device {
        std::function<void(sp::Acceleration const&)> inject; // one accelerometer sample
        std::function<void(bool active)> set_active; // background / foreground
        std::function<int()> width, height; // the device's resolution
    };
    using Answer = std::function<void(int id, bool ok, std::string const& text)>;

    PageCommands(sp::Runtime& runtime, Device device, Answer answer);

    // Reads a line and queues it under `id`.
    void add(int id, std::string const& line);
    // Runs what of the queue needs no tick; stops at input waiting for its tick
    // or a wait whose time has not come.
    void run();
    // A tick ran: the input it took is done.
    void ticked();
    bool idle() const { return m_pending.empty(); }

private:
    struct Pending {
        int id { 0 };
        std::deque<Step> steps;
        std::string output;
    };

    sp::Runtime& m_runtime;
    Device m_device;
    Answer m_answer;
    std::deque<Pending> m_pending {};
    bool m_input_queued { false };
    std::optional<sp::Micros> m_wait_until {};
    sp::Micros m_script_time { 0 };
};

} // namespace starpick
