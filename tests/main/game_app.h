#pragma once

// The main screen with its game running: the first load answered, the mascot
// clips loadable, helpers to reach the clip in the mascot holder and to answer
// draws.

#include "main/mascot_clips.h"
#include "tests/main/main_app.h"

#include <string>

namespace starpick::test {

inline constexpr char const* draw_part = "star!draw";
inline constexpr char const* random_part = "flag=random";

struct GameOptions {
    int records { 1 }; // content records in the basket at the first load (ids 1, 2, ...)
    std::uint64_t seed { 1 };
    // The settings rock, sound, vibrate and sensitive as the main screen starts.
    int rock { 1 }, sound { 1 }, vibrate { 0 }, sensitive { 0 };
    std::string asset_dir { STARPICK_ASSET_DIR }; // the app package
};

class GameApp : public MainApp {
public:
    // Loads the main screen with the settings given and answers its first load.
    explicit GameApp(GameOptions options = {});

    MainScreen& main() const { return *screen(); }
    // The module in the mascot holder, or null.
    MascotClip* held() const;
    // Its clip code, or "" when the holder is empty.
    std::string held_code() const;
    // Its inner animation's frame (0 when there is none).
    int frame() const;
    // Shows a clip and lets its load finish.
    void show(std::string const& code);
    // Plays the held clip's inner animation on until it enters `frame`
    // (at most 400 ticks); false if it never did.
    bool play_to(int frame);
    // One accelerometer sample, then one tick.
    void sample(double x, double y, double z);
    // The number of requests sent so far whose address contains `part`.
    std::size_t count(std::string const& part) const { return sent(part).size(); }
    // The text of a named text field of a container ("<none>" if missing).
    static std::string text_of(sp::Container const& parent, char const* name);
};

} // namespace starpick::test
