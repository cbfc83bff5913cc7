#pragma once

#include "platform/runtime.h"

#include <functional>
#include <string>

namespace sp::bench {

// Builds a scene on a fresh runtime's stage (1080x1920, no scaling): adds its
// display objects and starts whatever per-tick work it does (tweens, clips,
// frame handlers).
using SceneBuilder = std::function<void(Runtime&)>;

// Registers two benchmarks of a scene: "tick/<name>", one runtime tick, and
// "frame/<name>", one frame drawn by the software renderer into a surface.
// Call it before the benchmarks run, e.g. from a static initialiser in another
// source file of this folder.
bool register_scene(std::string const& name, SceneBuilder build);

} // namespace sp::bench
