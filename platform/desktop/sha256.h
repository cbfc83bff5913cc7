#pragma once

// SHA-256 lives with the runtime core, where the update screen uses it too.
#include "platform/core/sha256.h"
