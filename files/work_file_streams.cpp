/*
 * Turns the event-bearing chunks of a WRK file into streams on the sequence's tracks. A reader
 * takes its fields through a WrkBodyReader inside InWrkChunk, and those that make streams do so
 * with StreamFill, which inserts events in bulk and sorts them once at the end. Failures go into
 * the context's result, which the event loops test before each round. Chunks depend on earlier
 * ones: the table of event kinds must be read before the events that use its codes, streams must
 * be registered by id before others repeat their data or add tablature, and clips must be in the
 * clip dictionary before their properties arrive. Loop settings carry no stream numbers at all, so
 * they rely on the tracks and streams standing in the order of the file.
 */
#include "files/work_file_streams.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/project_file.h"
#include "files/records/stream_records.h"
#include "files/work_file_markers.h"
#include "files/work_file_text.h"
#include "foundation/persist/file_stream.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/project_file_audio.h"
#include "midi/sysx/sysx_bank.h"
#include "midi/translate/bank_select.h"
#include "midi/translate/rpn_translator.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/legacy_automation.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/project/remote_control_mgr.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/streams/stream_persist.h"
#include "platform/system/text.h"

namespace {

using FileResult = CSeq::FileResult;

// One dictionary number serves registering and looking up alike. Clip segments, tablature and clip
// streams find each other's streams by id only because they all use it.
constexpr int kClipDictionary = 1;
// Marks a kind the file has not named. ReadWrkEvents compares codes only for statuses below 0x90,
// so 0xFF can never match one and the event is skipped by its length.
constexpr std::uint8_t kNoCode = 0xFF;
// Indexes of WrkLoadState::eventKinds.
constexpr int kMciCode = 0;
constexpr int kTextCode = 1;
constexpr int kLyricCode = 2;
constexpr int kWaveCode = 3;
// The smallest stored event of each generation, which bounds the size hint
// a damaged count can ask for.
constexpr std::uint64_t kFixedRecordBytes = 8;
// Four bytes of packed time and status plus at least one data byte, as for a patch change. Notes
// take eight, so the hint may come out high but never too low for what the chunk can hold.
constexpr std::uint64_t kSmallestEventBytes = 5;
// The longest message an event can carry itself. Anything longer is moved to a bank by
// LongSysxAsBank.
constexpr std::uint32_t kSysxDataLimit = CEvent::kMaxSysxLength;
// A refresh is requested only while this value stands, so a request made earlier in the load is
// not overwritten by a wave.
constexpr std::uint32_t kUnsetRefresh = 0;
constexpr std::uint32_t kRefreshAfterWave = 3;

// Storing the result is what stops the loops: they test Succeeded(context) each round, so a
// failing helper need not pass a reason back.
void Fail(WrkReadContext& context, FileResult result) {
    *context.result = result;
}

// Chunks kept only by files older than revision 10; newer files carry the
// same content in other chunks, so the body is stepped over.
template <class Body>
void InOlderWrkChunk(WrkReadContext& context, Body body) {
    // The revision is tested inside the callback, so the chunk is opened and closed by InWrkChunk
    // whichever revision the file has.
    InWrkChunk(context, [&](WrkBodyReader& in) {
        if (IsOlderWrkRevision())
            body(in);
    });
}

// A 16-bit track number from the file, mapped to the track it names; null
// when the number is cut off or names no track.
CTrack* ReadMappedTrack16(WrkReadContext& context, WrkBodyReader& in) {
    std::uint16_t number = 0;
    if (!in.U16(&number))
        return nullptr;
    return MapWrkTrack(context, number);
}

// Bytes of the chunk that a reader steps over.
bool SkipBytes(WrkBodyReader& in, std::uint32_t count) {
    // Checked before the file is moved, because a seek past the chunk would make the next fields
    // come from another chunk.
    if (in.Left() < count) {
        *in.Scope().result = kFileResultReadFailed;
        return false;
    }
    // The skip is an absolute seek from the current position. The sum is made in 64 bits, so a
    // large count does not wrap.
    std::uint64_t at = 0;
    CStreamFile* file = in.Scope().file;
    if (file->GetPosition(&at) != CStreamFile::Status::kOk ||
        file->Seek(static_cast<std::int64_t>(at + count), SEEK_SET, &at) != CStreamFile::Status::kOk) {
        *in.Scope().result = kFileResultReadFailed;
        return false;
    }
    return true;
}

// `count` bytes of 8-bit text, checked against the chunk before they are
// read; only the first kMaxWorkFileTextBytes are converted.
bool ReadText(WrkBodyReader& in, std::uint32_t count, std::u16string* text) {
    // Must come before the string is made: a damaged count could otherwise ask for gigabytes of
    // memory. With 20 bytes left, a count of 21 already fails.
    if (in.Left() < count) {
        *in.Scope().result = kFileResultReadFailed;
        return false;
    }
    std::string bytes(count, '\0');
    // A count of zero reads nothing and gives an empty text, which is a valid result.
    if (count && !in.Bytes(bytes.data(), count))
        return false;
    // The cut comes after all the bytes have been read, so the reader stands behind the whole text
    // and the next field is found where it belongs.
    if (bytes.size() > kMaxWorkFileTextBytes)
        bytes.resize(kMaxWorkFileTextBytes);
    *text = platform::text::fromAnsi(bytes);
    return true;
}

// A 32-bit byte count followed by the text itself. Some other chunks store their names with
// ShortString instead, and the two forms cannot be exchanged.
bool ReadCountedText(WrkBodyReader& in, std::u16string* text) {
    std::uint32_t count = 0;
    return in.U32(&count) && ReadText(in, count, text);
}

// One stream being filled by a chunk: made on its track, events added in
// bulk (stored as they come, sorted once at the end), controller runs
// folded into parameter events and bank selects into patches.
class StreamFill {
public:
    explicit StreamFill(WrkReadContext& context) : m_context(context) {}
    // Lets readers return from the middle of a chunk: the events added so far are still sorted and
    // the bulk insertion is still ended.
    ~StreamFill() { Finish(); }
    StreamFill(const StreamFill&) = delete;
    StreamFill& operator=(const StreamFill&) = delete;

    // The stream on the track, with a size hint no larger than the events
    // the rest of the chunk can hold. Failure: result 0.
    bool Create(CTrack* track, std::uint32_t count, std::uint64_t bytesLeft, std::uint64_t smallest) {
        // A count of 1,000,000 with 50 bytes left and 5 bytes per event gives a hint of 10. The
        // divisor must not be zero; it is a constant of at least 1 at each call here.
        const std::uint64_t hint = std::min<std::uint64_t>(count, bytesLeft / smallest);
        // The bulk insertion starts before the stream exists and lasts until Finish, so it covers
        // each Add in between.
        m_bulk.emplace();
        m_stream = CStream::CreateStream(track, static_cast<std::int32_t>(hint), CStream::kTrackStream);
        if (!m_stream)
            Fail(m_context, kFileResultNoAudioSide);
        return m_stream != nullptr;
    }
    // Null until Create has succeeded. Add uses the stream without testing it, so readers leave
    // when Create returns false.
    CStream* Stream() const { return m_stream; }

    // Adds one event at its (absolute) time. A refusal: result 0.
    bool Add(const CEvent& event, bool foldPatch) {
        // Success is counted differently below: the controller translator reports it with zero or
        // more, the insertions with exactly 1.
        bool added = false;
        std::int32_t tick = event.GetTick();
        // The current count is used as the index, so events are appended as they come. Their order
        // in time is left to the sort in Finish.
        const std::int32_t count = m_stream->GetEventCount();
        switch (event.GetKind()) {
            // Controllers go through the translator one at a time. It is a member because a
            // parameter change spans several controllers and its state has to last from one Add to
            // the next.
            case CEvent::CONTROL:
                added = m_rpn.FeedToStream(m_stream, count, tick, 0, event.GetChannel(),
                                           event.GetControlNumber(), event.GetControlValue()) >= 0;
                break;
            case CEvent::PATCH:
                // Folding joins a patch to bank selects already stored before it, so it depends on
                // the events arriving in order of time. Callers whose events may be out of order,
                // or whose patches carry their own bank, pass false.
                added = foldPatch ? FoldBankSelectIntoPatch(event, m_stream, count, true) == 1
                                  : m_stream->InsertEvent(count, event) == 1;
                break;
            default:
                added = m_stream->InsertEvent(count, event) == 1;
                break;
        }
        if (!added)
            Fail(m_context, kFileResultNoAudioSide);
        return added;
    }

    // Ends the bulk insertion and sorts the events.
    void Finish() {
        // Empty when Create was never reached or when Finish has already run. This lets
        // ReadWrkClipStream finish early and the destructor call it again without a second sort.
        if (!m_bulk)
            return;
        // The bulk scope has to end before the events are sorted.
        m_bulk.reset();
        if (m_stream)
            m_stream->Resort();
    }

private:
    WrkReadContext& m_context;
    // Not owned: the stream belongs to its track, and it stays there when the chunk ends early.
    CStream* m_stream = nullptr;
    CRpnTranslator m_rpn;
    // Holds a value from Create to Finish, and so also records whether there is still something to
    // finish.
    std::optional<CImportNestingScope> m_bulk;
};

// A system-exclusive message too long for an event of its own goes into a
// new bank (the lowest free number), which an event at its time refers to.
bool LongSysxAsBank(WrkReadContext& context, std::int32_t tick, const std::vector<std::uint8_t>& data,
                    CEvent* event) {
    // Numbers are tried upwards from zero. With banks 0, 1 and 3 in use the message goes to bank
    // 2.
    for (std::int32_t number = 0; number < ISysxBank::kSysxBankLimit; ++number) {
        if (context.seq->FindSysxBank(number))
            continue;
        CSysxBank* bank = CSysxBank::CreateInSeq(context.seq, number);
        // A bank that cannot be made or filled ends the search. It is removed again and no further
        // number is tried, since the number was not the problem.
        if (!bank || !bank->AppendData(data.data(), static_cast<std::uint32_t>(data.size()))) {
            CSysxBank::DeleteFromSeq(bank);
            break;
        }
        bank->SetAutoSend(false);
        *event = CEvent(CEvent::SYSX, number);
        // Callers that compute the time later pass 0 here and overwrite it, as ReadClipEvent does.
        event->SetTick(tick);
        return true;
    }
    // Reached both when every number is taken and when the bank could not be filled.
    Fail(context, kFileResultNoAudioSide);
    return false;
}

// The MIDI data bytes after a variable-length head's status.
bool ReadMidiBody(WrkBodyReader& in, std::int32_t tick, std::uint8_t status, CEvent* event) {
    // The number of bytes depends on the status: a note has key, velocity and a 16-bit duration,
    // key pressure, controllers and wheel have two bytes, and the rest have one. Reading the wrong
    // number would shift all the events that follow.
    std::uint8_t data1 = 0, data2 = 0;
    std::uint16_t duration = 0;
    // The low four bits are left out of the choice, so 0x93 is read as a note just like 0x90. The
    // full status still goes on to the event.
    const std::uint8_t high = status & 0xF0;
    if (high == 0x90) {
        if (!in.U8(&data1) || !in.U8(&data2) || !in.U16(&duration))
            return false;
    } else if (high == 0xA0 || high == 0xB0 || high == 0xE0) {
        if (!in.U8(&data1) || !in.U8(&data2))
            return false;
    } else if (!in.U8(&data1)) {
        return false;
    }
    // A status that gives no event has no known length either, so reading cannot go on behind it
    // and the chunk ends as a read failure.
    if (!WrkMidiRecordToEvent(tick, status, data1, data2, duration, event)) {
        *in.Scope().result = kFileResultReadFailed;
        return false;
    }
    return true;
}

// The non-MIDI event bodies of the named streams and clip segments. False
// ends the chunk (the result says why); *made false for a body that gives
// no event.
bool ReadKindBody(WrkReadContext& context, WrkBodyReader& in, std::int32_t tick, std::uint8_t kind,
                  bool segment, CEvent* event, bool* made) {
    *made = true;
    // The kinds that succeed leave the switch with break and get their time below it. Long
    // system-exclusive data and skipped kinds return directly.
    switch (kind) {
        case CEvent::TEXT:
        case CEvent::LYRIC:
        case CEvent::MCI: {
            std::u16string text;
            if (!ReadCountedText(in, &text))
                return false;
            *event = CEvent(kind, text.c_str());
            break;
        }
        case CEvent::WAVE: {
            // The audio side reads this body from the file itself, and is given the end of the
            // chunk as its limit.
            IProjectFileAudio* audio = GetProjectFileAudio();
            WrkChunkScope& scope = in.Scope();
            CEvent wave(CEvent::WAVE);
            const HRESULT hr = audio ? audio->ReadWorkFileAudioEvent(context.seq, scope.file, scope.end, &wave)
                                     : E_NOTIMPL;
            if (FAILED(hr)) {
                // Without its audio the event's size is unknown: the stream
                // ends here, and the file is reported as read with losses.
                if (hr == E_NOTIMPL)
                    CurrentProjectLoadFlags().workFileWarning = 1;
                else
                    Fail(context, kFileResultReadFailed);
                return false;
            }
            // The wave was read past the WrkBodyReader, so its bounds are checked afterwards.
            // Ending exactly at the chunk's end is allowed.
            std::uint64_t at = 0;
            if (scope.file->GetPosition(&at) != CStreamFile::Status::kOk || at > scope.end) {
                Fail(context, kFileResultReadFailed);
                return false;
            }
            *event = wave;
            break;
        }
        case CEvent::EXPRESSION: {
            // Read only to reach the text behind it.
            std::uint16_t unused = 0;
            std::u16string text;
            if (!in.U16(&unused) || !ReadCountedText(in, &text))
                return false;
            *event = CEvent(kind, text.c_str());
            break;
        }
        case CEvent::HAIRPIN: {
            // All four fields are read although two are dropped, because the next event starts
            // after them. Any crescendo value other than zero counts as true.
            std::uint16_t crescendo = 0, duration = 0, unused1 = 0, unused2 = 0;
            if (!in.U16(&crescendo) || !in.U16(&duration) || !in.U16(&unused1) || !in.U16(&unused2))
                return false;
            *event = CEvent(kind);
            event->SetCrescendo(crescendo != 0);
            event->SetDuration(duration);
            break;
        }
        case CEvent::CHORD: {
            std::u16string name;
            std::uint8_t count = 0;
            if (!ReadCountedText(in, &name) || !in.U8(&count))
                return false;
            *event = CEvent(kind, name.c_str());
            // The entries must exist before the loop below can fill them. A refusal ends the
            // chunk.
            if (!event->SetChordSize(count)) {
                Fail(context, kFileResultNoAudioSide);
                return false;
            }
            // The file keeps each pair with the second value in front of the first.
            for (std::int32_t i = 0; i < count; ++i) {
                std::int8_t second = 0, first = 0;
                if (!in.I8(&second) || !in.I8(&first))
                    return false;
                event->SetChordEntrySecond(i, second);
                event->SetChordEntryFirst(i, first);
            }
            break;
        }
        case CEvent::SYSXDATA: {
            std::uint16_t length = 0;
            if (!in.U16(&length))
                return false;
            // A 16-bit length limits this to 65,535 bytes, so the buffer may be made before the
            // length is compared with the chunk.
            std::vector<std::uint8_t> data(length);
            if (in.Left() < length || (length && !in.Bytes(data.data(), length))) {
                *in.Scope().result = kFileResultReadFailed;
                return false;
            }
            // Returns at once because LongSysxAsBank already gives the event its time.
            if (length > kSysxDataLimit)
                return LongSysxAsBank(context, tick, data, event);
            *event = CEvent(kind, data.data(), length);
            break;
        }
        // The same kind byte has two layouts. In a clip segment it is a reference to a
        // system-exclusive bank; in a named stream it falls through to the kinds that are skipped
        // by their length.
        case CEvent::kValue16:
            if (segment) {
                std::uint32_t form = 0;
                std::uint16_t bank = 0;
                if (!in.U32(&form))
                    return false;
                // Form 2, with a 16-bit bank number behind it, is the only one accepted. Another
                // form has an unknown size, so the chunk ends.
                if (form != 2) {
                    Fail(context, kFileResultReadFailed);
                    return false;
                }
                if (!in.U16(&bank))
                    return false;
                *event = CEvent(CEvent::SYSX, std::int32_t{bank});
                break;
            }
            [[fallthrough]];
        default: {
            // Kinds not handled above store their length first, so they can be passed over and the
            // events after them still load.
            std::uint32_t length = 0;
            *made = false;
            return in.U32(&length) && SkipBytes(in, length);
        }
    }
    // Set here once because building the event above replaces the whole object, which would lose a
    // time set earlier.
    event->SetTick(tick);
    return true;
}

// The events of a named stream or clip segment. With `foldUntilDisorder`
// bank selects join patches only while the times never went back.
void ReadTableEvents(WrkReadContext& context, WrkBodyReader& in, StreamFill& fill, std::uint32_t count,
                     bool segment, bool foldUntilDisorder) {
    bool ordered = true;
    std::int32_t last = 0;
    // The result is tested each round as well as the count, so a damaged count ends with the first
    // read that fails.
    for (std::uint32_t i = 0; i < count && Succeeded(context); ++i) {
        std::uint32_t head = 0;
        if (!in.U32(&head))
            return;
        // The low 24 bits are the time and the high 8 the status. 0x90000780 gives tick 0x780,
        // which is 1920, and status 0x90, a note.
        const auto tick = static_cast<std::int32_t>(head & 0xFFFFFF);
        const auto status = static_cast<std::uint8_t>(head >> 24);
        // Once cleared, this stays cleared. With times 0, 480, 240 and 960 the patches from the
        // third event on keep to themselves, even though 960 is in order again.
        if (tick < last)
            ordered = false;
        last = tick;
        CEvent event;
        bool made = true;
        // From 0x90 up the byte is a MIDI status with its channel; below that it is the kind of a
        // non-MIDI event.
        if (status >= 0x90) {
            if (!ReadMidiBody(in, tick, status, &event))
                return;
        } else if (!ReadKindBody(context, in, tick, status, segment, &event, &made)) {
            return;
        }
        // Without foldUntilDisorder patches are folded whatever the order of the times. Only
        // events that were really made are added.
        if (made && !fill.Add(event, !foldUntilDisorder || ordered))
            return;
    }
}

// Wave data kept inside the file after a chunk-18 event: imported by the
// audio side from the file's own path; its problems are kept as the load's
// warnings.
bool ReadEmbeddedWave(WrkReadContext& context, WrkBodyReader& in, StreamFill& fill, std::int32_t tick) {
    std::uint32_t length = 0;
    if (!in.U32(&length))
        return false;
    // Tested before the importer is called, because it is given just the position and the length
    // and knows nothing of the chunk's end.
    if (in.Left() < length) {
        Fail(context, kFileResultReadFailed);
        return false;
    }
    CStreamFile* file = in.Scope().file;
    // The first byte of the wave data. It tells the importer where to read and later serves to
    // find the end of the data.
    std::uint64_t position = 0;
    if (file->GetPosition(&position) != CStreamFile::Status::kOk) {
        Fail(context, kFileResultReadFailed);
        return false;
    }
    // Cleared before the import so that an error left by earlier work is not taken for one of this
    // wave.
    SetSeqLastError(S_OK);
    IProjectFileAudio* audio = GetProjectFileAudio();
    CEvent wave(CEvent::WAVE);
    // Stays in place when there is no audio side, so that case and an importer that does not
    // support the call take the same path below.
    HRESULT hr = E_NOTIMPL;
    if (audio)
        hr = audio->ImportWorkFileWave(context.seq, file->GetFilePath().u16string(), position, length, &wave);
    FileResult result = kFileSuccess;
    if (hr == E_NOTIMPL) {
        // No audio side: the wave is left out and the load says so.
        CurrentProjectLoadFlags().workFileWarning = 1;
    } else if (FAILED(hr)) {
        result = kFileResultReadFailed;
    } else if (hr == S_OK) {
        // Only S_OK adds an event. Another success code leaves the wave out, and the chunk goes on
        // after its data.
        wave.SetTick(tick);
        if (!fill.Add(wave, false))
            return false;
    }
    if (result == kFileSuccess) {
        // The importer may have moved the file: the chunk goes on after the
        // wave data wherever it stopped.
        std::uint64_t at = 0;
        // With the data at 1000 and a length of 500 the next event is read at 1500, however much
        // of it the importer used.
        if (file->Seek(static_cast<std::int64_t>(position + length), SEEK_SET, &at) !=
            CStreamFile::Status::kOk) {
            Fail(context, kFileResultReadFailed);
            return false;
        }
        std::int32_t mapped = kFileSuccess;
        MapAudioErrorToFileResult(&mapped, FALSE);
        result = mapped;
    }
    *context.result = context.seq->AddFileResult(result);
    // Requested only when nothing is pending, so a file with many waves asks once and an earlier
    // request keeps its value.
    if (context.seq->GetPendingRefresh() == kUnsetRefresh)
        context.seq->SetPendingRefresh(kRefreshAfterWave);
    // The answer comes from the combined result rather than from this wave alone, so it also
    // covers what AddFileResult made of it.
    return Succeeded(context);
}


// A GUID as the file keeps it (fields little-endian, as in memory here).
bool ReadGuid(WrkBodyReader& in, GUID* guid) {
    return in.Bytes(guid, sizeof *guid);
}

// Older track-volume envelopes of the numbered outputs are moved through the
// temporary connection that the output rebuild re-targets.
void RetargetLegacyOutputVolume(const GUID& kind, const GUID& category, GUID* parameter,
                                std::uint32_t number) {
    // All the conditions must hold; a parameter of another container, category or type stays as
    // the file gives it. So does one whose number is 0xFFFFFFFF, which stands for no number.
    if (kind == CONTAINER_LEGACY_OUTPUT && category == CATEGORY_MIXER &&
        *parameter == kBusVolumeParameter && number != 0xFFFFFFFFu)
        *parameter = kReparentingParameterType;
}

// Gives the clip its automatable parameters in the project's audio
// document. A project without audio, or a document that makes no parameter
// collections, leaves the clip as it is: its envelope still loads.
void BindClipToAudioDocument(WrkReadContext& context, CClip* clip) {
    // The document and its host are each tested for null, and the clip as well, so callers can
    // pass what GetClipPtr returns.
    IAudioDocument* document = context.seq->GetAudioDocument();
    IClipAutomationHost* host = document ? document->GetClipAutomationHost() : nullptr;
    if (clip && host)
        clip->CreateAutomationTargets(host);
}

// One chunk-89 event: its absolute time, the kind byte and the kind's
// fields. False ends the chunk; *made false for a kind that gives no event.
bool ReadClipEvent(WrkReadContext& context, WrkBodyReader& in, CStream* stream, CEvent* event,
                   bool* made) {
    std::uint64_t raw = 0;
    std::uint8_t kindByte = 0;
    {
        std::uint8_t bytes[8];
        if (!in.Bytes(bytes, 8) || !in.U8(&kindByte))
            return false;
        // The lowest byte comes first in the file, so the loop starts with the last one. The bytes
        // 80 07 followed by six zeros give 0x780, which is 1920.
        for (int i = 7; i >= 0; --i)
            raw = (raw << 8) | bytes[i];
    }
    // Tested before any field is read, because the value is put into a time unchecked at the end.
    if (!CXTime::IsSoundRawValue(raw)) {
        Fail(context, kFileResultReadFailed);
        return false;
    }
    *made = true;
    // The masked kind only selects the case. Channel events are built from the full byte, which
    // keeps the bits that the mask removes.
    const std::uint8_t kind = CEvent::MaskKind(kindByte);
    // Seven is the largest number of fields a case asks for, namely a note. A case that reads more
    // needs a larger array.
    std::uint32_t f[7] = {};
    // Reads the first n 32-bit fields in file order and stops at the first one cut off. Each use
    // overwrites what was there, as the chord entries rely on.
    const auto fields = [&](int n) {
        for (int i = 0; i < n; ++i)
            if (!in.U32(&f[i]))
                return false;
        return true;
    };
    switch (kind) {
        // Stored as flags, key, velocity, duration, automatic tablature, string and fret. The
        // flags come first in the file although they are set later here.
        case CEvent::NOTE:
            if (!fields(7))
                return false;
            *event = CEvent(kindByte);
            event->SetKey(static_cast<std::uint8_t>(f[1]));
            event->SetVelocity(static_cast<std::uint8_t>(f[2]));
            event->SetDuration(static_cast<std::int32_t>(f[3]));
            event->SetNoteFlags(static_cast<std::uint8_t>(f[0]));
            event->SetNoteTabAuto(f[4] != 0);
            event->SetNoteString(static_cast<std::uint8_t>(f[5]));
            event->SetNoteFret(static_cast<std::uint8_t>(f[6]));
            break;
        // Only the low seven bits of both values are kept, so a stored 200 becomes 72.
        case CEvent::KEYAFT:
            if (!fields(3))
                return false;
            *event = CEvent(kindByte, static_cast<std::int32_t>(f[1] & 0x7F), static_cast<std::int32_t>(f[2] & 0x7F));
            event->SetNoteFlags(static_cast<std::uint8_t>(f[0]));
            break;
        case CEvent::CONTROL:
            if (!fields(2))
                return false;
            *event = CEvent(kindByte, static_cast<std::int32_t>(f[0] & 0x7F), static_cast<std::int32_t>(f[1] & 0x7F));
            break;
        // The bank comes first, then the patch, then the bank method. A bank of 0xFFFF becomes -1
        // as a signed 16-bit value, the same value WrkMidiRecordToEvent gives to a patch without a
        // bank.
        case CEvent::PATCH:
            if (!fields(3))
                return false;
            *event = CEvent(kindByte);
            event->SetPatch(static_cast<std::uint8_t>(f[1]), static_cast<std::uint8_t>(f[2]),
                            static_cast<std::int16_t>(f[0] & 0xFFFF));
            break;
        case CEvent::CHANAFT:
            if (!fields(1))
                return false;
            *event = CEvent(kindByte, static_cast<std::int32_t>(f[0] & 0xFF));
            break;
        // The wheel is one 14-bit value here, from 0 to 16383, and not two 7-bit halves as in the
        // older records.
        case CEvent::WHEEL:
            if (!fields(1))
                return false;
            *event = CEvent(kindByte, static_cast<std::int32_t>(f[0] & 0x3FFF));
            break;
        // The channel is taken from the low four bits of the first field and not from the kind
        // byte.
        case CEvent::RPN:
        case CEvent::NRPN:
            if (!fields(3))
                return false;
            *event = CEvent(static_cast<std::uint8_t>(kind | (f[0] & 0x0F)), static_cast<std::int32_t>(f[1]),
                            static_cast<std::int32_t>(f[2]));
            break;
        case CEvent::TEXT:
        case CEvent::LYRIC:
        case CEvent::MCI:
        case CEvent::EXPRESSION: {
            std::string text;
            if (!in.ShortString(&text))
                return false;
            *event = CEvent(kind, platform::text::fromAnsi(text).c_str());
            break;
        }
        case CEvent::WAVE: {
            IProjectFileAudio* audio = GetProjectFileAudio();
            WrkChunkScope& scope = in.Scope();
            CEvent wave(CEvent::WAVE);
            const HRESULT hr =
                audio ? audio->ReadWorkFileAudioEvent(context.seq, scope.file, scope.end, &wave) : E_NOTIMPL;
            // As with the older wave events, the audio side moves the file itself, so the position
            // is checked against the chunk's end after a successful read.
            std::uint64_t at = 0;
            if (hr == E_NOTIMPL)
                CurrentProjectLoadFlags().workFileWarning = 1;
            else if (FAILED(hr) || scope.file->GetPosition(&at) != CStreamFile::Status::kOk || at > scope.end)
                Fail(context, kFileResultReadFailed);
            // Missing audio support also counts as a failed code, so the chunk ends in both cases.
            // Only the reported outcome differs: a warning there, a read failure otherwise.
            if (FAILED(hr) || !Succeeded(context))
                return false;
            *event = wave;
            break;
        }
        case CEvent::HAIRPIN:
            if (!fields(2))
                return false;
            *event = CEvent(kind);
            event->SetCrescendo(f[0] != 0);
            event->SetDuration(static_cast<std::int32_t>(f[1]));
            break;
        case CEvent::CHORD: {
            std::string name;
            std::uint32_t count = 0;
            if (!in.ShortString(&name) || !in.U32(&count))
                return false;
            // Each entry takes two 32-bit fields, so 40 bytes left allow at most 5 entries. The
            // test keeps a damaged count from sizing the chord.
            if (count > in.Left() / 8) {
                Fail(context, kFileResultReadFailed);
                return false;
            }
            *event = CEvent(kind, platform::text::fromAnsi(name).c_str());
            if (!event->SetChordSize(static_cast<std::int32_t>(count))) {
                Fail(context, kFileResultNoAudioSide);
                return false;
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!fields(2))
                    return false;
                event->SetChordEntrySecond(static_cast<std::int32_t>(i), static_cast<std::int8_t>(f[0]));
                event->SetChordEntryFirst(static_cast<std::int32_t>(i), static_cast<std::int8_t>(f[1]));
            }
            break;
        }
        case CEvent::SYSXDATA: {
            std::uint32_t length = 0;
            if (!in.U32(&length))
                return false;
            // The length has 32 bits here, so it has to be checked before the buffer is made.
            if (in.Left() < length) {
                Fail(context, kFileResultReadFailed);
                return false;
            }
            std::vector<std::uint8_t> data(length);
            if (length && !in.Bytes(data.data(), length))
                return false;
            if (length > kSysxDataLimit) {
                // The time passed is 0 because the common end of this function sets the real one.
                CEvent reference;
                if (!LongSysxAsBank(context, 0, data, &reference))
                    return false;
                *event = reference;
            } else {
                *event = CEvent(kind, data.data(), length);
            }
            break;
        }
        // The bank number fills a 32-bit field, of which the low 16 bits are used. No form number
        // precedes it, unlike in a clip segment.
        case CEvent::kValue16:
            if (!fields(1))
                return false;
            *event = CEvent(CEvent::SYSX, static_cast<std::int32_t>(f[0] & 0xFFFF));
            break;
        case CEvent::SHAPE: {
            // The shape record reads itself from the file, so its end is compared with the
            // chunk's. Its own start and duration must also be sound raw times when it has a body.
            CFileStream file(in.Scope().file);
            stream_records::ShapeRecord record;
            std::uint64_t at = 0;
            if (FAILED(stream_records::ReadShapeRecord(&file, &record)) ||
                in.Scope().file->GetPosition(&at) != CStreamFile::Status::kOk || at > in.Scope().end ||
                (record.hasBody && (!CXTime::IsSoundRawValue(record.start.value) ||
                                    !CXTime::IsSoundRawValue(record.duration.value)))) {
                Fail(context, kFileResultReadFailed);
                return false;
            }
            CShapeEvent shape(stream->GetConverter());
            // A record without a body still gives an event, with the shape as it was constructed.
            if (record.hasBody) {
                shape.SetStartRawValue(raw);
                CXTime duration(stream->GetConverter(), std::int64_t{0});
                duration.SetRawValue(record.duration.value);
                shape.SetDuration(duration);
                shape.SetStartValue(record.startValue);
                shape.SetEndValue(record.endValue);
                shape.SetCurveKind(record.curve);
                shape.SetTag(static_cast<std::int32_t>(record.flags));
            }
            *event = CEvent(shape);
            break;
        }
        // Kinds not listed take no bytes beyond the kind byte: reading goes on with the next
        // event's time.
        default:
            *made = false;
            return true;
    }
    // Events keep times measured from the stream's origin.
    CXTime time(stream->GetConverter(), std::int64_t{0});
    time.SetRawValue(raw);
    // An event stored at 1920 in a stream whose offset is 960 gets the time 960. The stream's
    // offset must therefore be settled before its events are read.
    time -= stream->GetAbsOffset();
    event->SetTime(time);
    return true;
}
}  // namespace

// Builds one event from the fields shared by the fixed records and the variable-length events. The
// event is written only for a known status; on false it keeps its former content.
bool WrkMidiRecordToEvent(std::int32_t tick, std::uint8_t status, std::uint8_t data1,
                          std::uint8_t data2, std::uint16_t duration, CEvent* event) {
    const std::uint8_t high = status & 0xF0;
    // The top bits of the two data bytes hold the note's flags. For 0xBC and 0x64 the flags are 2,
    // the key is 60 and the velocity 100. The masks below keep these bits out of key and velocity.
    const std::uint8_t noteFlags = static_cast<std::uint8_t>(((data1 >> 7) << 1) | (data2 >> 7));
    switch (high) {
        case CEvent::NOTE:
            *event = CEvent(status);
            event->SetKey(data1 & 0x7F);
            event->SetVelocity(data2 & 0x7F);
            event->SetDuration(duration);
            event->SetNoteFlags(noteFlags);
            break;
        case CEvent::KEYAFT:
            *event = CEvent(status, data1 & 0x7F, data2 & 0x7F);
            event->SetNoteFlags(noteFlags);
            break;
        case CEvent::CONTROL:
            *event = CEvent(status, std::int32_t{data1}, std::int32_t{data2});
            break;
        case CEvent::PATCH:
            *event = CEvent(status);
            // The record has no bank, so -1 is passed. A bank select read before it can still be
            // joined to the patch when StreamFill folds it.
            event->SetPatch(data1, kBankMethodController0And32, -1);
            break;
        case CEvent::CHANAFT:
            *event = CEvent(status, std::int32_t{data1});
            break;
        // The first byte is the low half and the second the high half. The bytes 0x00 and 0x40
        // give 8192, the middle of the range.
        case CEvent::WHEEL:
            *event = CEvent(status, std::int32_t{data1 & 0x7F} | (std::int32_t{data2 & 0x7F} << 7));
            break;
        // The data byte is the number of the bank that the event refers to, not part of a message.
        case CEvent::SYSX:
            *event = CEvent(CEvent::SYSX, std::int32_t{data1});
            break;
        default:
            return false;
    }
    event->SetTick(tick);
    return true;
}

// Reads the events stored as records of eight bytes, all on one track. They need no table of
// kinds, as they hold only what WrkMidiRecordToEvent knows.
void ReadWrkFixedEvents(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t number = 0, count = 0;
        // A track without events gets no stream, and this is not an error.
        if (!in.U16(&number) || !in.U16(&count) || count == 0)
            return;
        CTrack* track = MapWrkTrack(context, number);
        StreamFill fill(context);
        if (!track || !fill.Create(track, count, in.Left(), kFixedRecordBytes))
            return;
        for (std::uint32_t i = 0; i < count && Succeeded(context); ++i) {
            // Three bytes of time, the status, two data bytes and two of duration. The duration is
            // there for every status, though only notes use it.
            std::uint8_t record[8];
            if (!in.Bytes(record, 8))
                return;
            // The bytes 80 07 00 give 1920. With 24 bits the time reaches at most 16,777,215 and
            // is never negative.
            const std::int32_t tick = record[0] | (record[1] << 8) | (record[2] << 16);
            const auto duration = static_cast<std::uint16_t>(record[6] | (record[7] << 8));
            CEvent event;
            if (!WrkMidiRecordToEvent(tick, record[3], record[4], record[5], duration, &event)) {
                Fail(context, kFileResultReadFailed);
                return;
            }
            if (!fill.Add(event, true))
                return;
        }
    });
}

// Reads events of varying length, telling non-MIDI kinds apart by the codes the file gave them.
// Four kinds are known by name; the others are skipped.
void ReadWrkEvents(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t number = 0;
        std::uint32_t count = 0;
        if (!in.U16(&number) || !in.U32(&count) || count == 0)
            return;
        CTrack* track = MapWrkTrack(context, number);
        StreamFill fill(context);
        if (!track || !fill.Create(track, count, in.Left(), kSmallestEventBytes))
            return;
        // The codes come from ReadWrkEventKinds, so that chunk has to stand before this one for
        // them to count.
        const std::uint8_t* codes = CurrentWrkLoadState().eventKinds;
        for (std::uint32_t i = 0; i < count && Succeeded(context); ++i) {
            std::uint32_t head = 0;
            if (!in.U32(&head))
                return;
            const auto tick = static_cast<std::int32_t>(head & 0xFFFFFF);
            const auto status = static_cast<std::uint8_t>(head >> 24);
            CEvent event;
            if (status >= 0x90) {
                if (!ReadMidiBody(in, tick, status, &event) || !fill.Add(event, true))
                    return;
                continue;
            }
            // Zero means that none of the three text kinds matched. The wave code and unknown
            // codes are sorted out below.
            std::uint8_t kind = 0;
            if (status == codes[kTextCode])
                kind = CEvent::TEXT;
            else if (status == codes[kLyricCode])
                kind = CEvent::LYRIC;
            else if (status == codes[kMciCode])
                kind = CEvent::MCI;
            if (kind != 0) {
                std::u16string text;
                if (!ReadCountedText(in, &text))
                    return;
                event = CEvent(kind, text.c_str());
                event.SetTick(tick);
                if (!fill.Add(event, false))
                    return;
            } else if (status == codes[kWaveCode]) {
                // Returns false only when the chunk cannot go on. A wave left out for want of an
                // audio side returns true once the file stands behind its data.
                if (!ReadEmbeddedWave(context, in, fill, tick))
                    return;
            } else {
                // Kinds the table does not name, or names unknown here, carry their length and
                // cost only themselves.
                std::uint32_t length = 0;
                if (!in.U32(&length) || !SkipBytes(in, length))
                    return;
            }
        }
    });
}

// Fills the table that ReadWrkEvents uses to recognise non-MIDI events, since the file chooses the
// code of each kind itself.
void ReadWrkEventKinds(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint8_t* codes = CurrentWrkLoadState().eventKinds;
        // All four codes are reset first, so a kind missing from this chunk does not keep a code
        // from an earlier one.
        std::fill(codes, codes + 4, kNoCode);
        std::uint16_t count = 0;
        if (!in.U16(&count))
            return;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string name;
            std::uint8_t code = 0;
            // A chunk cut off here keeps the codes already stored.
            if (!in.ShortString(&name) || !in.U8(&code))
                return;
            // Names must match exactly. Other names are ignored, and their events are later
            // skipped by length.
            if (name == "MCICmd")
                codes[kMciCode] = code;
            else if (name == "Text")
                codes[kTextCode] = code;
            else if (name == "Lyric")
                codes[kLyricCode] = code;
            else if (name == "Wave")
                codes[kWaveCode] = code;
        }
    });
}

// Reads a stream with a name and its events. Its kind bytes are fixed, so it does not depend on
// the table of kinds.
void ReadWrkNamedStream(WrkReadContext& context) {
    InOlderWrkChunk(context, [&](WrkBodyReader& in) {
        CTrack* track = ReadMappedTrack16(context, in);
        std::string name;
        std::uint32_t count = 0;
        if (!track || !in.ShortString(&name) || !in.U32(&count) || count == 0)
            return;
        StreamFill fill(context);
        if (!fill.Create(track, count, in.Left(), kSmallestEventBytes))
            return;
        SetNameFromAnsiB(fill.Stream(), name.c_str());
        // Not a segment, so the 16-bit value kind is skipped by its length, and patches are folded
        // only while the times do not go back.
        ReadTableEvents(context, in, fill, count, false, true);
    });
}

// Reads a stream that carries its own events, or one that repeats a segment loaded before under
// the same id.
void ReadWrkClipSegment(WrkReadContext& context) {
    InOlderWrkChunk(context, [&](WrkBodyReader& in) {
        CTrack* track = ReadMappedTrack16(context, in);
        std::uint32_t start = 0, id = 0, hasData = 0;
        if (!track || !in.U32(&start) || !in.U32(&id) || !in.U32(&hasData))
            return;
        if (hasData == 0) {
            // The segment repeats one read before, at its own start.
            CStream* source = LookupLoadedStream(id, kClipDictionary);
            // An id that was not loaded leaves the segment out without an error.
            if (!source)
                return;
            CStream* copy = source->Clone(track, CStream::kCloneShared, 1, nullptr);
            if (!copy) {
                Fail(context, kFileResultNoAudioSide);
                return;
            }
            // The start is in ticks and the time keeps 16 bits below them, so tick 960 becomes
            // 62,914,560. The start is used only here; a segment with its own events takes its
            // times from them.
            copy->SetStart(CXTime(copy->GetConverter(), static_cast<std::int64_t>(start) << 16));
            return;
        }
        std::string name;
        std::uint32_t attribute = 0, unused = 0, count = 0;
        if (!in.ShortString(&name) || !in.U32(&attribute))
            return;
        // Four fields without a use here, read so that the event count behind them is found.
        for (int i = 0; i < 4; ++i)
            if (!in.U32(&unused))
                return;
        // Without events no stream is made and the id stays unregistered, so later repeats of it
        // are left out too.
        if (!in.U32(&count) || count == 0)
            return;
        StreamFill fill(context);
        if (!fill.Create(track, count, in.Left(), kSmallestEventBytes))
            return;
        // Registered so that later segments can repeat the stream and the tablature chunk can find
        // it.
        RegisterLoadedStream(id, fill.Stream(), kClipDictionary);
        SetNameFromAnsiB(fill.Stream(), name.c_str());
        fill.Stream()->SetDataAttribute(static_cast<std::int32_t>(attribute));
        ReadTableEvents(context, in, fill, count, true, false);
    });
}

// Adds string and fret to the events of a clip segment loaded earlier, found by its id.
void ReadWrkNoteTablature(WrkReadContext& context) {
    InOlderWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t id = 0;
        if (!in.U32(&id))
            return;
        CStream* stream = LookupLoadedStream(id, kClipDictionary);
        std::uint32_t count = 0;
        if (!stream || !in.U32(&count))
            return;
        for (std::uint32_t i = 0; i < count && Succeeded(context); ++i) {
            // Counts positions in the sorted stream. It fits because StreamFill has already sorted
            // the segment when its own chunk ended.
            std::uint32_t index = 0;
            std::uint16_t packed = 0;
            if (!in.U32(&index) || !in.U16(&packed))
                return;
            // An index from the file outside the stream is passed over.
            if (index >= static_cast<std::uint32_t>(stream->GetEventCount()))
                continue;
            const auto at = static_cast<std::int32_t>(index);
            CEvent event;
            stream->GetEventAbs(&event, at);
            // Bits 0 to 3 are the string, bit 4 turns automatic tablature off and bits 5 to 10 are
            // the fret. A value of 0x00A3 gives string 3, fret 5 and automatic tablature on.
            event.SetNoteString(static_cast<std::uint8_t>(packed & 0x0F));
            event.SetNoteFret(static_cast<std::uint8_t>((packed >> 5) & 0x3F));
            event.SetNoteTabAuto(((packed >> 4) & 1) == 0);
            stream->ReplaceEvent(at, event);
        }
    });
}

// Reads a clip stream in the order its parts depend on each other: base record, envelope target,
// clip, and last the events or a share in those of an earlier stream.
void ReadWrkClipStream(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t number = 0;
        if (!in.U32(&number))
            return;
        CTrack* track = MapWrkTrack(context, static_cast<std::int32_t>(number));
        if (!track)
            return;
        StreamFill fill(context);
        // The number of events comes much later in the chunk, so the size hint is simply 1.
        if (!fill.Create(track, 1, 1, 1))
            return;
        CStream* stream = fill.Stream();
        WrkChunkScope& scope = in.Scope();
        {
            // The base record reads itself; it may not reach past the chunk.
            CFileStream file(scope.file);
            stream_records::StreamBaseRecord record;
            std::uint64_t at = 0;
            const HRESULT hr = stream_records::ReadStreamBaseRecord(&file, &record);
            if (scope.file->GetPosition(&at) != CStreamFile::Status::kOk || at > scope.end) {
                Fail(context, kFileResultReadFailed);
                return;
            }
            if (FAILED(hr))
                Fail(context, kFileResultReadFailed);
            else
                stream->ApplyBaseRecord(record);
        }
        std::uint32_t id = 0, workValue = 0;
        GUID connection{};
        if (!in.U32(&id) || !in.U32(&workValue) || !ReadGuid(in, &connection))
            return;
        stream->SetWorkFileValue(workValue);

        GUID kind{}, containerGuid{}, category{}, categoryClass{}, parameter{}, unusedGuid{};
        std::uint32_t containerNum = 0, parameterNum = 0;
        platform::com::ComPtr<IParamConnectionEnvelope> envelope;
        // Attach takes over the reference that GetEnvelopeConnection returns. A hidden connection
        // leaves the pointer null, and then the target fields below are not read.
        if (connection != CONNTYPE_HIDDEN)
            envelope.Attach(stream->GetEnvelopeConnection());
        if (envelope) {
            // The name is counted in 16-bit units and skipped. The doubling is done in 64 bits and
            // limited, so that 0x80000000 units become a skip that fails and not one of zero
            // bytes.
            std::uint32_t nameUnits = 0;
            if (!ReadGuid(in, &kind) || !in.U32(&containerNum) || !ReadGuid(in, &containerGuid) ||
                !ReadGuid(in, &category) || !ReadGuid(in, &categoryClass) || !ReadGuid(in, &parameter) ||
                !in.U32(&parameterNum) || !in.U32(&nameUnits) ||
                !SkipBytes(in, static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{nameUnits} * 2,
                                                                                 0xFFFFFFFFu))) ||
                !ReadGuid(in, &unusedGuid))
                return;
            // A target on the clip has to wait until the clip is known further down. An empty kind
            // has no target to set.
            if (kind != GUID_NULL && kind != CONTAINER_CLIP) {
                RetargetLegacyOutputVolume(kind, category, &parameter, parameterNum);
                // A target that cannot be found yet does not fail the load; the stream is put on
                // the sequence's pending list.
                if (FAILED(stream->SetEnvelopeTarget(kind, static_cast<std::int32_t>(containerNum),
                                                     containerGuid, parameter, parameterNum, category,
                                                     categoryClass, true)))
                    context.seq->AddPendingStream(stream);
            }
        }

        GUID clipGuid{};
        if (!ReadGuid(in, &clipGuid))
            return;
        // Streams with the same clip GUID share one clip. The first stream lends its own clip,
        // which takes the GUID from the file and enters the dictionary; later ones are moved to
        // that clip.
        CClip* known = nullptr;
        if (context.seq->GetClipDict()->Lookup(clipGuid, &known) && known) {
            if (known != stream->GetClipPtr())
                stream->SetClip(known);
        } else if (CClip* own = stream->GetClipPtr()) {
            own->RestoreGuid(clipGuid);
            context.seq->GetClipDict()->SetAt(clipGuid, own);
        }
        // Comes after the clip was looked up, because the stream may just have been given another
        // clip and the envelope must be tied to the final one.
        if (envelope && kind == CONTAINER_CLIP) {
            // The clip's own automation targets must exist before the
            // envelope can find them; an envelope of the unbound kind keeps
            // the clip away from the audio document.
            if (parameter != kUnboundClipParameterType)
                BindClipToAudioDocument(context, stream->GetClipPtr());
            if (FAILED(stream->SetEnvelopeTarget(CONTAINER_CLIP, kNoContainer, GUID_NULL, parameter,
                                                 parameterNum, CATEGORY_MIXER, GUID_NULL, true)))
                context.seq->AddPendingStream(stream);
        }

        std::uint32_t hasData = 0;
        if (!in.U32(&hasData))
            return;
        if (hasData == 0) {
            // An unknown id leaves the stream empty, so it ends up on the pending list below. A
            // known one lends its data, and no events follow in the chunk.
            CStream* owner = LookupLoadedStream(id, kClipDictionary);
            if (owner && !stream->ShareDataWith(owner)) {
                Fail(context, kFileResultNoAudioSide);
                return;
            }
        } else {
            std::uint32_t attribute = 0, unused = 0, count = 0;
            if (!in.U32(&attribute))
                return;
            stream->SetDataAttribute(static_cast<std::int32_t>(attribute));
            for (int i = 0; i < 4; ++i)
                if (!in.U32(&unused))
                    return;
            if (!in.U32(&count))
                return;
            // Registered under its id before the events are read, so later streams with no data of
            // their own can share these.
            RegisterLoadedStream(id, stream, kClipDictionary);
            for (std::uint32_t i = 0; i < count && Succeeded(context); ++i) {
                CEvent event;
                bool made = false;
                if (!ReadClipEvent(context, in, stream, &event, &made))
                    return;
                // Patches are not folded, since ReadClipEvent has already given them their own
                // bank.
                if (made && !fill.Add(event, false))
                    return;
            }
        }
        // Ends the bulk insertion and sorts now, since the length must be worked out from the
        // finished stream and not when the destructor runs.
        fill.Finish();
        stream->FixLengthAfterLoad();
        // A clip stream that ends without events is dropped after the load.
        if (stream->GetEventCount() == 0)
            context.seq->AddPendingStream(stream);
    });
}

namespace {

// The low half comes first. A low half of 1 and a high half of 1 give 4,294,967,297.
bool ReadWrkU64(WrkBodyReader& in, std::uint64_t* value) {
    std::uint32_t low = 0, high = 0;
    if (!in.U32(&low) || !in.U32(&high))
        return false;
    *value = (std::uint64_t{high} << 32) | low;
    return true;
}

// One stream's loop settings; false when the chunk ran short. Counts come
// from the file, so their entries are read one by one up to the chunk end
// rather than reserved ahead.
bool ReadWrkLoopSettings(WrkBodyReader& in, CStreamLoopRemix* loop) {
    std::uint32_t enabled = 0, value = 0;
    if (!in.U32(&enabled) || !in.U32(&value))
        return false;
    // Any value other than zero is stored as 1.
    loop->SetEnabled(enabled != 0 ? 1 : 0);
    loop->SetValue(static_cast<std::int32_t>(value));
    CStreamLoopRemix::WorkFileFields& fields = loop->WorkFile();
    std::uint32_t rangeStart = 0, rangeEnd = 0;
    // The order of reading is the order in the file and must not be rearranged: the eighth field
    // stands before the seventh, which has 64 bits, and the range lies before the ninth.
    if (!in.U32(&fields.third) || !in.U32(&fields.fourth) || !in.U32(&fields.fifth) ||
        !in.U32(&fields.sixth) || !in.U32(&fields.eighth) || !ReadWrkU64(in, &fields.seventh) ||
        !in.U32(&rangeStart) || !in.U32(&rangeEnd) || !in.U32(&fields.ninth) || !in.U32(&fields.tenth))
        return false;
    loop->SetRange(rangeStart, rangeEnd);

    std::uint32_t count = 0;
    if (!in.U32(&count))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        // A transient is a sample position and a 4-byte float strength.
        std::uint32_t position = 0, strength = 0;
        if (!in.U32(&position) || !in.U32(&strength))
            return false;
        // The strength is read as an integer and its bits are taken over as a float, so 0x3F800000
        // becomes 1.0.
        loop->Transients().push_back({static_cast<std::int32_t>(position), std::bit_cast<float>(strength)});
    }
    if (!in.U32(&count))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        // A marker takes 32 bytes: four 32-bit fields, of which the third is dropped, and two
        // 64-bit positions.
        std::uint32_t deleted = 0, replaces = 0, unused = 0, kind = 0;
        std::uint64_t position = 0, replacedPosition = 0;
        if (!in.U32(&deleted) || !in.U32(&replaces) || !in.U32(&unused) || !in.U32(&kind) ||
            !ReadWrkU64(in, &position) || !ReadWrkU64(in, &replacedPosition))
            return false;
        loop->GetMarkerManager().InsertMarker(kind, static_cast<std::int64_t>(position), deleted, replaces,
                                              static_cast<std::int64_t>(replacedPosition));
    }
    return true;
}

}  // namespace

// Hands the settings out by walking the tracks and their streams, then places the streams anew and
// tells the audio side.
void ReadWrkLoopClipSettings(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        bool anyLoop = false;
        ForEachCountedTrack(context, [&](CTrack* track) {
            for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
                CStream* stream = track->GetStreamAt(i);
                if (!stream)
                    continue;
                // Each stream has this field, even one without loop settings. There is no number
                // to check against, so a stream too many or too few would shift all the settings
                // after it.
                std::uint32_t present = 0;
                if (!in.U32(&present))
                    return false;
                if (present == 0)
                    continue;
                // The settings object is made only for streams that have settings in the file.
                CStreamLoopRemix* loop = stream->EnsureLoopRemix();
                if (!loop) {
                    Fail(context, kFileResultNoAudioSide);
                    return false;
                }
                anyLoop = true;
                if (!ReadWrkLoopSettings(in, loop))
                    return false;
                // The repetitions of a looping stream are its loop's events
                // played again: the count of one repetition stands in for
                // the rendered count the file left open.
                if (loop->IsEnabled() && loop->WorkFile().sixth == 0)
                    loop->WorkFile().sixth = static_cast<std::uint32_t>(loop->GetEventCountAt(1));
                // Comes after all the loop fields are set, including the count filled in above.
                stream->SyncDataRange();
            }
            return true;
        });
        // Every stream takes its start again, now that loops can change
        // how it is placed.
        ForEachCountedTrack(context, [&](CTrack* track) {
            for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
                if (CStream* stream = track->GetStreamAt(i)) {
                    // The start is copied out first and then set to the same value: the call is
                    // made for the placing it does, not for a new position.
                    const CXTime start = stream->GetStart();
                    stream->SetStart(start);
                }
            return true;
        });
        // The audio side is told once for the whole chunk, and not at all when no stream has loop
        // settings.
        if (anyLoop)
            if (IProjectFileAudio* audio = GetProjectFileAudio())
                audio->RefreshAfterLoopSettings(context.seq);
    });
}

// Gives clips their trim and range. The clips are found by the GUIDs that ReadWrkClipStream put
// into the dictionary.
void ReadWrkClipProperties(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        // The chunk has no count; entries follow one another up to its end.
        while (in.Left() > 0 && Succeeded(context)) {
            GUID guid{};
            if (!ReadGuid(in, &guid))
                return;
            CClip* clip = nullptr;
            // An unknown clip is a read failure here, whereas an unknown stream id elsewhere is
            // passed over.
            if (!context.seq->GetClipDict()->Lookup(guid, &clip) || !clip) {
                Fail(context, kFileResultReadFailed);
                return;
            }
            CClip::WorkFileTrim trim;
            std::uint32_t rangeStart = 0, rangeEnd = 0, unused = 0;
            if (!in.U32(&trim.trimStart) || !in.U32(&trim.trimEnd) || !in.U32(&rangeStart) ||
                !in.U32(&rangeEnd) || !in.U32(&trim.start))
                return;
            // Three fields without a use here; an entry is 48 bytes long with its GUID.
            for (int i = 0; i < 3; ++i)
                if (!in.U32(&unused))
                    return;
            // Nothing is applied until the whole entry has been read, so an entry cut off leaves
            // its clip unchanged.
            clip->SetWorkFileTrim(trim);
            clip->SetRange(static_cast<std::int32_t>(rangeStart), static_cast<std::int32_t>(rangeEnd));
        }
    });
}
