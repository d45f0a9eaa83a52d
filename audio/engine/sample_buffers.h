// The render engine's supply of media samples for the graph: the engine's one
// sample allocator (set by the engine root when it commits its pool, cleared
// when it lets it go) and GetSampleBuffer, which takes a sample with a chain
// of float buffers from it. GetSampleBuffer runs on the rendering threads; the
// allocator is set and cleared while no round runs.
#pragma once

#include <cstdint>

#include "audio/plugins/alloc/aud_mem_allocator.h"

// The allocator the engine's rounds take samples from, or null. The engine
// keeps one reference while it is set.
void SetEngineSampleAllocator(IAudMemAllocator* allocator);
IAudMemAllocator* GetEngineSampleAllocator();

// A sample with `count` chained buffers (each at most two interleaved
// channels). E_POINTER for a null out place, E_OUTOFMEMORY without an
// allocator, else the allocator's answer. `caller` names the taker in traces.
HRESULT GetSampleBuffer(IMediaSample** sample, std::uint32_t count, const char* caller);
