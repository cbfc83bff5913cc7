#pragma once

#include <cstdio>
#include <cstdlib>

// Programmer mistakes (a broken invariant, a second init) stop the program at
// once with the place named; they are never user-facing errors.
#define SP_ASSERT(cond)                                                                                                \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "assertion failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
