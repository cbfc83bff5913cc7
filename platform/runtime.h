#pragma once

#include "platform/anim/timer.h"
#include "platform/anim/tween.h"
#include "platform/assets/assets.h"
#include "platform/assets/library.h"
#include "platform/core/clock.h"
#include "platform/core/loop.h"
#include "platform/core/random.h"
#include "platform/device/null_services.h"
#include "platform/device/services.h"
#include "platform/display/clip.h"
#include "platform/display/stage.h"
#include "platform/render/renderer.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace sp {

struct RuntimeOptions {
    int device_width { 720 };
    int device_height { 1280 };
    std::string asset_dir;
    // The desktop's phone emulation: while a text field has the focus, an
    // on-screen keyboard covers this share of the screen's height (0: the
    // device reports its keyboard itself, or has none).
    double emulated_keyboard_share { 0 };
};

// Input from the device, queued until the input step of the next tick.
struct InputEvent {
    // Enter: the keyboard's action key (a phone keyboard's "next" or "done",
    // the desktop's Enter or Tab).
    enum class Kind { PointerDown, PointerMove, PointerUp, Text, Editing, Backspace, Enter };
    Kind kind;
    Point device_point {};
    std::string text;
};

// The app's runtime: one event thread, a fixed frame tick of 30 frames a second.
//
// One tick, in this order:
//   1. posted work (replies, load completions, file-write notices, sensor samples)
//   2. input events (pointer, text)
//   3. timers
//   4. clips: every playing clip moves one frame and runs the entered frame's action
//   5. per-frame handlers (stage.on_enter_frame)
//   6. tweens
//   7. the emulated on-screen keyboard follows the focus (when emulated)
// then the device renders. App time is the tick's frame time: frame n is at
// n * 1/30 s exactly; a stalled machine drops frames instead of fast-forwarding.
class Runtime {
public:
    static constexpr int frame_rate = 30;
    static constexpr Micros frame_time(std::int64_t frame) { return frame * 1'000'000 / frame_rate; }

    Runtime(RuntimeOptions options, Random& random, Services services);
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    Stage& stage() { return *m_stage; }
    Loop& loop() { return m_loop; }
    TweenEngine& tweens() { return m_tweens; }
    TimerScheduler& timers() { return m_timers; }
    ClipScheduler& clips() { return m_clips; }
    Random& random() { return *m_random; }
    Assets& assets() { return *m_assets; }
    Library& library() { return *m_library; }
    ClassRegistry& classes() { return m_classes; }
    // The device services, every one set: a service the runtime was not given
    // is its null object (platform/device/null_services.h).
    Services const& services() const { return m_services; }
    RuntimeOptions const& options() const { return m_options; }

    // The text measurer text fields use (set by the renderer's font service).
    TextMeasurer const* text_measurer() const { return m_measurer; }
    void set_text_measurer(TextMeasurer const* m) { m_measurer = m; }
    // The renderer, or null when nothing draws (snapshots are then transparent).
    Renderer* renderer() const { return m_renderer; }
    void set_renderer(Renderer* r) { m_renderer = r; }

    // App time of the current tick.
    Micros now() const { return frame_time(m_frame); }
    double now_ms() const { return ms_from_micros(now()); }
    std::int64_t frame() const { return m_frame; }

    // Runs one tick (the frame counter moves on first).
    void tick();

    // Queues device input for the next tick's input step; safe from the loop thread only.
    void queue_input(InputEvent e);
    // Runs `task` on the loop thread after the current step (the next posted-work step).
    void post(std::function<void()> task) { m_loop.post(std::move(task)); }

    // The runtime's debug output (stderr on the desktop; tests may capture it).
    void debug(std::string const& message);
    std::function<void(std::string const&)> debug_sink;

    // The display root's first child (the shell's root), for modules that reach
    // it through the tree.
    DisplayObject* root_child() { return m_stage->child_at(0); }

private:
    void dispatch(InputEvent const& e);

    RuntimeOptions m_options;
    Random* m_random;
    Loop m_loop;
    NullServices m_null_services { m_loop };
    Services m_services;
    ClipScheduler m_clips;
    TimerScheduler m_timers;
    TweenEngine m_tweens;
    ClassRegistry m_classes;
    std::unique_ptr<Assets> m_assets;
    std::unique_ptr<Library> m_library;
    std::shared_ptr<Stage> m_stage;
    std::vector<InputEvent> m_input;
    TextMeasurer const* m_measurer { nullptr };
    Renderer* m_renderer { nullptr };
    std::int64_t m_frame { 0 };
};

// Wraps a handler so that it runs only while `owner` is alive: for tween
// completions, timer ticks, replies and load completions that may arrive after
// their module was replaced.
template <typename Owner, typename Fn> auto guarded(Owner* owner, Fn fn)
{
    std::weak_ptr<DisplayObject> weak = owner->weak_from_this();
    return [weak, fn = std::move(fn)](auto&&... args) {
        if (auto alive = weak.lock())
            fn(std::forward<decltype(args)>(args)...);
    };
}

} // namespace sp
