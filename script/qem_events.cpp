// The per-event loop: event variables, kinds, the loop command and its built-ins.
#include "script/qem_events.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/event_records.h"
#include "model/undo/undo_history.h"
#include "script/qem.h"
#include "script/qem_host.h"
#include "ui/commands/duper_swapper.h"

namespace qem {

namespace {

// What the loop knows of the event the body is running for.
struct LoopState {
    // Set by VisitEvent for each event and not cleared after a walk, so a built-in may use it only
    // once IsInsideForEachEvent() has answered true.
    CStream* stream = nullptr;
    std::int32_t index = 0;
    std::int32_t trackId = 0;
    // Set by BiDelete. It makes a second delete in the same body harmless and tells VisitEvent
    // that index no longer names the event it loaded.
    bool deleted = false;
    // Walked stream -> the detached stream collecting the events inserted beside its events.
    std::vector<std::pair<CStream*, CStream*>> insertions;
};

// Shared by the command and the built-ins, which receive only words and a scope. It holds one walk
// at a time, which works because BiForEachEvent refuses to start inside a body.
LoopState g_loop;

struct KindRow {
    std::int32_t script;
    std::int32_t event;
    const char16_t* name;
};

// From 144 up the script numbers are the MIDI status bytes with channel 0 (144 is 0x90, note on);
// the small numbers stand for kinds without such a byte. Lookups take the first match, so both
// number columns must stay free of duplicates for the two mappings to remain inverse.
constexpr KindRow kKinds[] = {
    {0, CEvent::SYSX, u"SYSX"},         {1, CEvent::TEXT, u"TEXT"},
    {2, CEvent::LYRIC, u"LYRIC"},       {3, CEvent::WAVE, u"WAVE"},
    {4, CEvent::MCI, u"MCI"},           {5, CEvent::EXPRESSION, u"EXPRESSION"},
    {6, CEvent::HAIRPIN, u"HAIRPIN"},   {7, CEvent::CHORD, u"CHORD"},
    {8, CEvent::SYSXDATA, u"SYSXDATA"}, {9, CEvent::RPN, u"RPN"},
    {10, CEvent::NRPN, u"NRPN"},        {144, CEvent::NOTE, u"NOTE"},
    {160, CEvent::KEYAFT, u"KEYAFT"},   {176, CEvent::CONTROL, u"CONTROL"},
    {192, CEvent::PATCH, u"PATCH"},     {208, CEvent::CHANAFT, u"CHANAFT"},
    {224, CEvent::WHEEL, u"WHEEL"},
};

// The variable's number: 16-bit types sign- or zero-extended, 32-bit types as their bits say.
std::int64_t ReadNumber(ScriptScope* scope, const char16_t* name) {
    const CScriptValue value = GetScriptVariable(scope, name, true);
    std::int64_t number = 0;
    if (!ScriptNumberOf(value, &number)) ThrowScriptError(kErrBadType, name);
    return number;
}

// Both bounds are inclusive and are tested on the 64-bit number, before narrowing, so a large
// value cannot wrap into the range.
std::int32_t ReadRanged(ScriptScope* scope, const char16_t* name, std::int32_t min, std::int32_t max) {
    const std::int64_t number = ReadNumber(scope, name);
    if (number < min || number > max) ThrowScriptError(kErrOutOfRange, name);
    return static_cast<std::int32_t>(number);
}

// The cast through 16 bits keeps sign bits out of the upper part of the payload: -1, a legal bank,
// is stored as 0xFFFF and sign-extended again by ReadNumber.
void SetInt(ScriptScope* scope, const char16_t* name, std::int32_t value) {
    SetScriptVariable(scope, name, CScriptValue::kInt, static_cast<std::uint16_t>(value));
}

void SetLong(ScriptScope* scope, const char16_t* name, std::int32_t value) {
    SetScriptVariable(scope, name, CScriptValue::kLong, static_cast<std::uint32_t>(value));
}

// The 64-bit tick count carries 16 fraction bits, which the shift drops: 62914560 gives 960. The
// result stays 64-bit so that callers can multiply it by the timebase before dividing.
std::int64_t DurationTicks(const CEvent& event) {
    CXTime length;
    event.GetDurationTime(length, false);
    return length.GetTicks64() >> 16;
}

// The second data byte holds the high seven bits and the first the low seven. Bytes 0x00, 0x40
// give 64 * 128 + 0 - 8192 = 0, the centre; the extremes are -8192 and 8191.
std::int32_t WheelValue(const CEvent& event) {
    const std::uint8_t* data = event.GetData();
    return (data[1] & 0x7F) * 128 + (data[0] & 0x7F) - 8192;
}

// The data of a kind from the variables (the first out of range raises error 14).
void StoreKindData(CEvent* event, ScriptScope* scope) {
    // Values are written one by one, so an error can leave the event half changed; VisitEvent
    // therefore passes a copy. Kinds without a case keep their data as it is.
    switch (event->GetKind()) {
        case CEvent::WAVE:
            event->SetVelocity(static_cast<std::uint8_t>(ReadRanged(scope, u"Note.Vel", 0, 127)));
            break;
        case CEvent::NOTE: {
            event->SetKey(static_cast<std::uint8_t>(ReadRanged(scope, u"Note.Key", 0, 127)));
            event->SetVelocity(static_cast<std::uint8_t>(ReadRanged(scope, u"Note.Vel", 0, 127)));
            // Turns script ticks into 960ths of a quarter note, the reverse of LoadEventVariables:
            // at timebase 480, a duration of 240 becomes 240 * 960 / 480 = 480. Multiplying first
            // keeps precision, and the division drops any remainder.
            const std::int64_t ticks = ReadNumber(scope, u"Note.Dur") * 960 / GetRunTimebase();
            event->SetDuration(static_cast<std::int32_t>(ticks));
            break;
        }
        case CEvent::KEYAFT:
            event->SetKey(static_cast<std::uint8_t>(ReadRanged(scope, u"KeyAft.Key", 0, 127)));
            event->SetPressure(static_cast<std::uint8_t>(ReadRanged(scope, u"KeyAft.Val", 0, 127)));
            break;
        case CEvent::CONTROL:
            event->SetControlNumber(ReadRanged(scope, u"Control.Num", 0, 127));
            event->SetControlValue(ReadRanged(scope, u"Control.Val", 0, 127), 0);
            break;
        case CEvent::PATCH: {
            // Both numbers are read and checked before SetPatch, so a bad bank leaves the patch
            // untouched too. The event's own patch method is kept, as scripts have no variable for
            // it here.
            const std::int32_t patch = ReadRanged(scope, u"Patch.Num", 0, 127);
            const std::int32_t bank = ReadRanged(scope, u"Patch.Bank", -1, 16383);
            event->SetPatch(static_cast<std::uint8_t>(patch), event->GetPatchMethod(),
                            static_cast<std::int16_t>(bank));
            break;
        }
        case CEvent::CHANAFT:
            event->SetPressure(static_cast<std::uint8_t>(ReadRanged(scope, u"ChanAft.Val", 0, 127)));
            break;
        case CEvent::WHEEL:
            // Scripts see the wheel centred on 0, while the event takes 0 to 16383: -8192 becomes
            // 0 and 0 becomes 8192.
            event->SetWheelValue(ReadRanged(scope, u"Wheel.Val", -8192, 8191) + 8192);
            break;
        default:
            break;
    }
}

// Each walked stream gets one collector, made at its first insertion and reused afterwards.
// Collecting apart keeps the indexes of the running walk steady and keeps new events from being
// visited themselves; DoIt merges them when the walk is over.
CStream* InsertionStreamFor(CStream* walked) {
    for (const auto& [from, to] : g_loop.insertions)
        if (from == walked) return to;
    CStream* collector = CStream::CreateStream(walked->GetTrack(), 0, CStream::kDetached);
    if (!collector) ThrowScriptError(kErrNoMemory, u"insert");
    g_loop.insertions.emplace_back(walked, collector);
    return collector;
}

}  // namespace

std::int32_t EventKindToScriptKind(std::int32_t eventKind) {
    for (const KindRow& row : kKinds)
        if (row.event == eventKind) return row.script;
    return eventKind;
}

std::int32_t ScriptKindToEventKind(std::int32_t scriptKind) {
    for (const KindRow& row : kKinds)
        if (row.script == scriptKind) return row.event;
    return scriptKind;
}

const char16_t* GetScriptKindName(std::int32_t scriptKind) {
    // This kind has a name but no table row, so the two mappings pass 11 through unchanged.
    if (scriptKind == 11) return u"SHAPE";
    for (const KindRow& row : kKinds)
        if (row.script == scriptKind) return row.name;
    return u"Unknown!";
}

// Only the variables of the event's own kind are set; the others keep what an earlier event or the
// script left in them. Event.Chan likewise stays as it was for an event without a channel.
void LoadEventVariables(CStream*, const CEvent& event, ScriptScope* scope) {
    SetScriptVariable(scope, u"Event.Time", CScriptValue::kDword, static_cast<std::uint32_t>(event.GetTick()));
    SetInt(scope, u"Event.Kind", EventKindToScriptKind(event.GetKind()));
    if (event.IsChannelKind()) SetInt(scope, u"Event.Chan", event.GetChannel());
    switch (event.GetKind()) {
        case CEvent::NOTE:
            SetInt(scope, u"Note.Key", event.GetKey());
            SetInt(scope, u"Note.Vel", event.GetVelocity());
            SetLong(scope, u"Note.Dur", static_cast<std::int32_t>(DurationTicks(event) * GetRunTimebase() / 960));
            break;
        case CEvent::WAVE:
            SetInt(scope, u"Note.Vel", event.GetVelocity());
            break;
        case CEvent::KEYAFT:
            SetInt(scope, u"KeyAft.Key", event.GetKey());
            SetInt(scope, u"KeyAft.Val", event.GetPressure());
            break;
        case CEvent::CONTROL:
            SetInt(scope, u"Control.Num", event.GetControlNumber());
            SetInt(scope, u"Control.Val", event.GetControlValue());
            break;
        case CEvent::PATCH:
            // The number is taken as a signed byte, so 0xFF reaches the script as -1.
            SetInt(scope, u"Patch.Num", static_cast<std::int8_t>(event.GetPatchNumber()));
            SetInt(scope, u"Patch.Bank", event.GetBank());
            break;
        case CEvent::CHANAFT:
            SetInt(scope, u"ChanAft.Val", event.GetPressure());
            break;
        case CEvent::WHEEL:
            SetInt(scope, u"Wheel.Val", WheelValue(event));
            break;
        default:
            break;
    }
}

void StoreEventVariables(CEvent* event, ITimeConvert* converter, ScriptScope* scope) {
    // Only the low 32 bits count, read as signed. A dword that went below zero, such as 10 - 20 =
    // 4294967286, thus becomes -10 and is set to 0 below, in the variable as well as in the event.
    auto time = static_cast<std::int32_t>(static_cast<std::uint32_t>(ReadNumber(scope, u"Event.Time")));
    if (time < 0) {
        time = 0;
        SetScriptVariable(scope, u"Event.Time", CScriptValue::kDword, 0);
    }
    event->SetTick(time);
    const std::int32_t kind = ScriptKindToEventKind(static_cast<std::int32_t>(ReadNumber(scope, u"Event.Kind")));
    // The kind must be set before the channel and the data, because IsChannelKind and
    // StoreKindData go by the event's new kind. A body that changes the kind has to supply the new
    // kind's variables, or whatever they last held is used.
    event->SetKind(static_cast<std::uint8_t>(kind), converter);
    if (event->IsChannelKind())
        event->SetChannel(static_cast<std::uint8_t>(ReadRanged(scope, u"Event.Chan", 0, 15)));
    StoreKindData(event, scope);
}

// ---- the command ----

CCmdQemForEachEvent::~CCmdQemForEachEvent() = default;

// The collectors belong to g_loop and are freed here, after a merge as well as after a failure.
// Clearing the list makes repeated calls harmless.
void CCmdQemForEachEvent::DestroyInsertions() {
    for (const auto& [walked, collector] : g_loop.insertions) CStream::DestroyStream(collector);
    g_loop.insertions.clear();
}

BOOL CCmdQemForEachEvent::DoIt(CSelection* working) {
    // Each run starts without the failure or collectors of a previous one, since the walk's result
    // is judged by m_failed too.
    m_failed = false;
    DestroyInsertions();
    if (!working || !working->IsTrackEventSelection()) return FALSE;
    auto* events = static_cast<CTrkEvtSelection*>(working);
    // Working copies that still share their events with the project get their own first.
    for (CStream* stream : events->GetStreams()) stream->SplitSharingByProject();
    // A script error stops the walk from inside (Visit answers kStop), so no exception passes
    // through the selection's walk; the journal goes with the failure and the project never
    // sees a change.
    if (!events->ForEachSelectedEvent(this, FALSE, FALSE, 0) || m_failed) {
        // Collected events are thrown away unmerged, so a failed walk adds nothing to the streams.
        DestroyInsertions();
        return FALSE;
    }
    // Events are only appended to the walked stream here; their place in time comes from the
    // Resort below, which also covers events whose time the body changed.
    for (const auto& [walked, collector] : g_loop.insertions)
        walked->InsertEventsFrom(collector, collector->GetEventCount(), 0, true);
    DestroyInsertions();
    for (CStream* stream : events->GetStreams()) {
        if (stream->GetEventCount() > 0) {
            stream->Resort();
            continue;
        }
        // A stream the body emptied is removed. The journal and the selection must let go of it
        // before it is destroyed, or they would be left holding a dead pointer.
        JournalDropStream(stream);
        events->ForgetStream(stream);
        if (m_journal) m_journal->ForgetPrivateStream(stream);
        CStream::DestroyStream(stream);
    }
    return TRUE;
}

int CCmdQemForEachEvent::Visit(CSelection*, CStream* stream, std::int32_t index) {
    // Automation streams are passed over whole, so the body does not run for their events.
    if (stream->GetStreamClass() == CStream::kClassAutomation) return IForEachEvent::kSkipStream;
    try {
        return VisitEvent(stream, index);
    } catch (const CScriptError& error) {
        m_error = error;
    } catch (const std::bad_alloc&) {
        m_error = CScriptError{kErrNoMemory, CString()};
    }
    // The exception left VisitEvent before its own resets. Without these lines the built-ins would
    // still believe a body is running, and the next forEachEvent would be refused.
    SetInsideForEachEvent(false);
    g_loop.deleted = false;
    m_failed = true;
    return IForEachEvent::kStop;
}

int CCmdQemForEachEvent::VisitEvent(CStream* stream, std::int32_t index) {
    SetInsideForEachEvent(true);
    g_loop.stream = stream;
    g_loop.index = index;
    g_loop.trackId = stream->GetTrack() ? stream->GetTrack()->GetTrackId() : 0;
    g_loop.deleted = false;
    // The body works on variables loaded from this copy. The stream's event is replaced only after
    // every value has passed its check, so an error cannot leave it half written.
    CEvent copy;
    stream->GetEventAbs(&copy, index);
    LoadEventVariables(stream, copy, m_scope);
    const CScriptValue result = EvaluateScriptExpression(m_body, m_scope);
    // The body's value is not used, but a string result owns a run-heap block that has to be
    // released for each event.
    if (result.type == CScriptValue::kString) FreeRunHeap(reinterpret_cast<void*>(result.payload));
    // After a delete the following event has moved into this index: with event 5 gone, the old 6
    // is now 5. Writing the copy back would overwrite it, so the walk is told of the removal
    // instead.
    if (g_loop.deleted) {
        g_loop.deleted = false;
        SetInsideForEachEvent(false);
        return IForEachEvent::kRemoved;
    }
    StoreEventVariables(&copy, stream->GetConverter(), m_scope);
    stream->ReplaceEvent(index, copy);
    SetInsideForEachEvent(false);
    return IForEachEvent::kNext;
}

// Without a document or a selection the call quietly does nothing.
void RunForEachEvent(const char16_t* body, ScriptScope* scope) {
    IProjectDocument* document = scope ? scope->document : nullptr;
    CSelection* selection = document ? document->GetSelection() : nullptr;
    if (!selection) return;
    auto* command = new (std::nothrow) CCmdQemForEachEvent(body, scope);
    if (!command) return;
    command->Do(selection);
    if (command->Failed()) {
        // Error() refers to a member of the command, so it is copied out before the command is
        // deleted.
        const CScriptError error = command->Error();
        delete command;
        throw error;
    }
    // A successful Push hands the command over to the history; in every other case it is still
    // owned here and must be deleted.
    if (!command->IsDone() || !document->GetUndoHistory() || !document->GetUndoHistory()->Push(command))
        delete command;
}

// ---- built-ins ----

void BiForEachEvent(CScriptValue*, std::int32_t, char16_t** words, ScriptScope* scope) {
    // Inside a body the loop would walk the journal it is already part of.
    if (IsInsideForEachEvent()) ThrowScriptError(kErrCommandInLoop, words[0]);
    // The body is passed on as unevaluated text, because VisitEvent evaluates it afresh for each
    // event.
    RunForEachEvent(words[1], scope);
}

void BiIndex(CScriptValue* result, std::int32_t, char16_t**, ScriptScope*) {
    if (!IsInsideForEachEvent()) ThrowScriptError(kErrOutsideLoop, u"(index)");
    *result = CScriptValue{CScriptValue::kDword, static_cast<std::uint32_t>(g_loop.index)};
}

void BiDelete(CScriptValue*, std::int32_t, char16_t**, ScriptScope*) {
    if (!IsInsideForEachEvent()) ThrowScriptError(kErrOutsideLoop, u"(delete)");
    // Only the first delete in a body acts; a second would hit the event that moved into the same
    // index.
    if (!g_loop.deleted) g_loop.stream->DeleteEvents(g_loop.index, 1);
    g_loop.deleted = true;
}

void BiInsert(CScriptValue*, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count < 4) ThrowScriptError(kErrArgCount, words[0]);
    const std::uint32_t time = EvalDwordArg(words[1], scope, 0, 2147483647u);
    const std::int32_t channel = EvalIntArg(words[2], scope, 0, 15);
    // The kind is given as the event's kind byte, not as a script kind. Masking lets a
    // sign-extended byte through as well: -112 becomes 144.
    const std::int32_t kindArg = EvalIntArg(words[3], scope, -32768, 32767) & 0xFF;
    // The number of arguments without the built-in's own name; time, channel and kind are three of
    // them, so a note with key, velocity and duration needs 6.
    const std::int32_t n = count - 1;
    CEvent event;
    // A matching kind with the wrong number of arguments raises an error instead of trying the
    // next kind. On a match the event is made from kind and channel together: 0x90 with channel 3
    // gives 0x93.
    auto kindIs = [&](std::uint8_t kind, bool countOk) {
        if (kindArg != kind) return false;
        if (!countOk) ThrowScriptError(kErrArgCount, words[0]);
        event = CEvent(static_cast<std::uint8_t>(kind | channel));
        return true;
    };
    if (kindIs(CEvent::NOTE, n == 6)) {
        event.SetKey(static_cast<std::uint8_t>(EvalIntArg(words[4], scope, 0, 127)));
        event.SetVelocity(static_cast<std::uint8_t>(EvalIntArg(words[5], scope, 0, 127)));
        event.SetDuration(static_cast<std::int32_t>(EvalDwordArg(words[6], scope, 0, 2147483647u)));
    } else if (kindIs(CEvent::KEYAFT, n == 5)) {
        event.SetKey(static_cast<std::uint8_t>(EvalIntArg(words[4], scope, 0, 127)));
        event.SetPressure(static_cast<std::uint8_t>(EvalIntArg(words[5], scope, 0, 127)));
    } else if (kindIs(CEvent::CONTROL, n == 5)) {
        event.SetControlNumber(EvalIntArg(words[4], scope, 0, 127));
        event.SetControlValue(EvalIntArg(words[5], scope, 0, 127), 0);
    } else if (kindIs(CEvent::PATCH, n == 4 || n == 5)) {
        const std::int32_t patch = EvalIntArg(words[4], scope, 0, 127);
        // Without a bank argument the new event keeps the bank it was constructed with.
        const std::int32_t bank = n == 5 ? EvalIntArg(words[5], scope, -1, 16383) : event.GetBank();
        event.SetPatch(static_cast<std::uint8_t>(patch), event.GetPatchMethod(), static_cast<std::int16_t>(bank));
    } else if (kindIs(CEvent::CHANAFT, n == 4)) {
        event.SetPressure(static_cast<std::uint8_t>(EvalIntArg(words[4], scope, 0, 127)));
    } else if (kindIs(CEvent::WHEEL, n == 4)) {
        event.SetWheelValue(EvalIntArg(words[4], scope, -8192, 8191) + 8192);
    } else {
        ThrowScriptError(kErrOutOfRange, u"Event.Kind");
    }
    event.SetTick(static_cast<std::int32_t>(time));
    // Inside a body the event goes to the collector, at its end whatever its time. Outside, it is
    // inserted at once into the host's current track, and nothing happens if there is no host,
    // sequence or track.
    if (IsInsideForEachEvent()) {
        CStream* collector = InsertionStreamFor(g_loop.stream);
        if (!collector->AddEvent(collector->GetEventCount(), event)) ThrowScriptError(kErrNoMemory, words[0]);
        return;
    }
    IQemHost* host = GetQemHost();
    IProjectDocument* document = scope->document;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!host || !seq) return;
    CTrack* track = nullptr;
    if (FAILED(seq->GetTrackById(host->GetCurrentTrack(document), &track)) || !track) return;
    const CXTime at(seq->GetTimeServer(), static_cast<std::int32_t>(time));
    CStream* stream = track->FindStreamForTime(at, CStream::kClassMidi, FALSE, nullptr);
    // A stream is created only when the track has none that fits this time.
    if (!stream) stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    if (!stream) ThrowScriptError(kErrNoMemory, u"Creating stream");
    // The index is looked up by tick so that the event goes in at its place in time, as no Resort
    // follows on this path.
    const std::int32_t index = stream->FindEventIndexAtTick(static_cast<std::int32_t>(time), false);
    if (!CInsertEvent::Execute(stream, index, event, nullptr)) ThrowScriptError(kErrNoMemory, words[0]);
}

}  // namespace qem
