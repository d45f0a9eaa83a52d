// The audio source's operations on its loop remix streams.
#include <vector>

#include "audio/data/last_audio_error.h"
#include "audio/graph/audio_source.h"
#include "audio/graph/loop_remix_stream.h"
#include "audio/graph/topology_manager.h"
#include "interfaces/topology_edit_guard.h"

namespace {

// Edits of a loop's entries only keep the render round out.
constexpr std::uint32_t kLoopEditReason = 0;

// The kind value 1 is what the static_cast rests on; null or another kind gives null, so callers
// need only one test.
CLoopRemixStream* AsLoop(CBaseAudioStream* stream) {
    return stream != nullptr && stream->GetKind() == 1 ? static_cast<CLoopRemixStream*>(stream)
                                                       : nullptr;
}

}  // namespace

// Translates the id to an output index, then narrows the stream found there. Null means either
// that the id has no index or that its stream is no loop; callers answer E_UNEXPECTED to both.
CLoopRemixStream* CAudioSource::FindLoopStream(std::int32_t id) {
    std::uint32_t index = 0;
    if (FAILED(CAudioProcessor::GetOutputIndex(id, &index)))
        return nullptr;
    return AsLoop(GetStream(static_cast<std::int32_t>(index)));
}

HRESULT CAudioSource::SetLoopSourceName(std::int32_t id, const WCHAR* name) {
    CLoopRemixStream* loop = FindLoopStream(id);
    if (loop == nullptr)
        return E_UNEXPECTED;
    // The guard lives until the return, so the whole name change falls inside the edit.
    CTopologyEditGuard guard(m_topology, kLoopEditReason);
    return loop->SetSourceName(name);
}

HRESULT CAudioSource::GetLoopSourceName(std::int32_t id, std::u16string* name) {
    if (name == nullptr)
        return E_POINTER;
    // Cleared before the lookup, so a failed lookup leaves an empty string and not the caller's
    // old text.
    name->clear();
    CLoopRemixStream* loop = FindLoopStream(id);
    if (loop == nullptr)
        return E_UNEXPECTED;
    *name = loop->GetSourceName();
    // S_FALSE passes SUCCEEDED: the loop exists but has no name.
    return name->empty() ? S_FALSE : S_OK;
}

HRESULT CAudioSource::SetLoopEventList(std::int32_t id, void* eventList, std::int32_t mark) {
    CLoopRemixStream* loop = FindLoopStream(id);
    if (loop == nullptr)
        return E_UNEXPECTED;
    if (eventList == nullptr)
        return E_POINTER;
    CTopologyEditGuard guard(m_topology, kLoopEditReason);
    // The cast is unchecked: eventList must point to a std::vector<CAudEvent*>.
    return loop->SetEventList(*static_cast<const std::vector<CAudEvent*>*>(eventList), mark);
}

// A failed lookup leaves *offset untouched, so test the result before reading it.
HRESULT CAudioSource::GetLoopOffset(std::int32_t id, std::int64_t* offset) {
    CLoopRemixStream* loop = FindLoopStream(id);
    if (loop == nullptr)
        return E_UNEXPECTED;
    return loop->GetLoopOffset(offset);
}

std::int32_t CAudioSource::CountLoopStreams() const {
    std::int32_t playing = 0;
    for (const auto& stream : m_streams) {
        const CLoopRemixStream* loop = AsLoop(stream.get());
        // Stricter than RunsThisRound, which lets a disabled loop run while active: two tracks,
        // one named enabled loop and one disabled loop count as 1.
        if (loop != nullptr && loop->IsNamedAndEnabled())
            ++playing;
    }
    return playing;
}
