// Saving and loading streams: the chunk object that carries one stream's
// body, and the load dictionaries that reunite streams sharing one event
// list. The dictionaries are process-wide and live for one open or save of
// a project; the thread that saves or loads uses them.
#pragma once

#include <cstdint>

#include "foundation/persist/persist_object.h"

class CStream;

// The chunk of one stream (class 0x1010, versions 0 to 3).
class CStreamChunk final : public CZrbPersistObject {
public:
    explicit CStreamChunk(CStream* stream);
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    CStream* m_stream;
};

// Empties both dictionaries and restarts the numbering of shared lists.
void ClearLoadedStreamDicts();
// The stream registered under key in dictionary `which` (0 or 1), or null.
CStream* LookupLoadedStream(std::uint32_t key, int which);
void RegisterLoadedStream(std::uint32_t key, CStream* stream, int which);
// The number of a shared event list within the current save: lists get 1,
// 2, ... in the order they are first asked for.
std::uint32_t GetStreamDataKey(const void* data);
