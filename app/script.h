#pragma once

#include "base/result.h"
#include "platform/device/sensors.h"
#include "platform/display/geometry.h"
#include "platform/runtime.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace starpick {

// One automation command. Coordinates are device pixels.
//
//   wait MS              let MS of app time pass (whole frames, at least MS)
//   tap X Y              press, one frame, release at the same point, one frame
//   press X Y            pointer down, one frame
//   move X Y             pointer move, one frame
//   release X Y          pointer up, one frame
//   swipe left|right     sp::swipe_path: press at the screen centre, six moves one
//                        frame apart to 40 % of the screen width left or right of it, release
//   type TEXT            TEXT (the rest of the line) typed into the focused field, one frame
//   enter                the keyboard's action key ("next" or "done"), one frame
//   screenshot FILE.png  render and save the screen; prints "screenshot FILE.png"
//   dump [FILE]          the display tree, to standard output or FILE
//   quit                 end (so does the end of the script)
//   background           the app loses activation
//   foreground           the app is activated again
//   accel AX AY AZ       one accelerometer sample in g, delivered at the next frame
//   shake [G]            shake_samples(G), 100 ms of app time apart (G = 1 by default)
struct Command {
    enum class Kind {
        Wait,
        Tap,
        Press,
        Move,
        Release,
        Swipe,
        Type,
        Enter,
        Screenshot,
        Dump,
        Quit,
        Background,
        Foreground,
        Accel,
        Shake
    };
    Kind kind { Kind::Quit };
    int line { 0 };
    double ms { 0 };
    sp::Point point {};
    int direction { 0 }; // swipe: -1 left, +1 right
    sp::Acceleration acceleration {};
    double g { 1 };
    std::string text {}; // type's text, screenshot's or dump's file
};

// Reads one script line; blank lines and '#' comments give no command. Errors
// name the line: "script line 3: unknown command \"tapp\"".
sp::Result<std::optional<Command>> parse_command(std::string_view line, int line_number);

// Reads a whole script; the first bad line is the error.
sp::Result<std::vector<Command>> parse_script(std::string_view text);

// The samples of "shake G": (+G/2, 0, -1) and (-G/2, 0, -1) three times each,
// alternating, then the resting (0, 0, -1). Consecutive samples of the burst
// differ by exactly G; the first and the last differ from rest by G/2.
std::vector<sp::Acceleration> shake_samples(double g);

// One step of a command, as the desktop's driver and the page's commands both
// carry it out, in order: input is queued and takes the next tick, a wait
// lets its app time pass, a sample goes to the accelerometer (delivered at
// the next frame), the others act at once (a dump or screenshot to the
// command's file, if it names one).
struct Step {
    enum class Kind { Input, Wait, Sample, Background, Foreground, Dump, Screenshot, Quit };
    Kind kind { Kind::Quit };
    sp::InputEvent input { sp::InputEvent::Kind::PointerDown, {}, {} };
    double ms { 0 };
    sp::Acceleration sample {};
};

// The steps of a command on a device of the given resolution (a swipe's
// path depends on it).
std::vector<Step> steps_of(Command const& command, int device_width, int device_height);

} // namespace starpick
