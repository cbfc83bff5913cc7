/*
 * Hands a surface back to SDL when its owning pointer lets go.
 */
#include "platform/render/sdl_surface.h"

#include <SDL.h>

namespace sp {

void SurfaceDeleter::operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }

} // namespace sp
