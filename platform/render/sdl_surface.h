#pragma once

#include <memory>

struct SDL_Surface;

namespace sp {

// Frees an SDL surface (a null one is never passed: unique_ptr skips it).
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const;
};

// An SDL surface owned by its holder and freed with it.
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

} // namespace sp
