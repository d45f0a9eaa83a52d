// The global edit depth: how deeply edit guards and transport pausers are
// nested right now, process-wide. The guards raise it on entry and lower it
// on exit; the recording pass reads it so that a pause around an edit keeps
// the pass open instead of ending and restarting it. Any thread may read it.
#pragma once

#include <cstdint>

// Raise and lower the depth; each returns the new depth.
std::int32_t IncrementGlobalEditDepth();
std::int32_t DecrementGlobalEditDepth();
std::int32_t GetGlobalEditDepth();
