#include "model/streams/record_event_to_stream.h"

#include <algorithm>
#include <atomic>

#include "model/events/event.h"
#include "model/seq/seq_load_state.h"
#include "model/streams/stream.h"

namespace {
std::atomic<RecordPathHook> g_recordPath{nullptr};
std::atomic<IRecordEventTranslator*> g_recordTranslator{nullptr};
}  // namespace

int AddEventAtItsTime(CStream* stream, std::int32_t position, const CEvent& event) {
    if (!stream)
        return 0;
    std::int32_t index = 0;
    if (GetImportNesting() != 0) {
        index = std::clamp(position, 0, stream->GetEventCount());
    } else {
        index = stream->FindEventIndexAfter(event.GetTime(stream->GetConverter()), false);
    }
    return stream->InsertEvent(index, event);
}

void SetRecordPathHook(RecordPathHook hook) {
    g_recordPath.store(hook);
}

RecordPathHook GetRecordPathHook() {
    return g_recordPath.load();
}

int RecordEventToStream(CStream* stream, const CEvent& event, const IMfxInputPort* port) {
    if (!stream)
        return 0;
    if (stream->GetRecordFlag() == 1) {
        if (RecordPathHook hook = g_recordPath.load())
            return hook(stream, event, port);
    }
    return AddEventAtItsTime(stream, stream->GetEventCount(), event);
}

void SetRecordEventTranslator(IRecordEventTranslator* translator) {
    g_recordTranslator.store(translator);
}

IRecordEventTranslator* GetRecordEventTranslator() {
    return g_recordTranslator.load();
}
