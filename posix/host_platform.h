// The host machine: the POSIX implementations of every platform interface,
// wired together. The program installs it first thing; tests install fakes.
#pragma once

#include "platform/platform.h"

namespace platform {

// The host machine's implementations.
Platform host();

}  // namespace platform
