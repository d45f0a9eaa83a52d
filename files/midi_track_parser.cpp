#include "files/midi_track_parser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "files/midi_file_options.h"
#include "files/project_file.h"
#include "foundation/settings/ui_hooks.h"
#include "interfaces/topology_manager.h"
#include "midi/sysx/sysx_bank.h"
#include "midi/sysx/sysx_bank_option.h"
#include "midi/translate/bank_select.h"
#include "midi/translate/rpn_translator.h"
#include "model/events/event.h"
#include "model/project/seq_bag.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/stream.h"
#include "model/streams/stream_imp.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/system/text.h"

namespace {

using FileResult = CSeq::FileResult;
constexpr std::int32_t kSlots = 16 * 128;
constexpr std::int32_t kNoChannel = 16;
constexpr std::int32_t kManyChannels = 17;
constexpr std::int32_t kNoPort = 255;
constexpr std::int32_t kNoTime = 0x7FFFFFFF;
constexpr std::int32_t kSameBeatFileTicks = 960;

MidiReadState g_midiReadState;

bool ReadVarLen(MidiByteSource& in, std::uint32_t* value, FileResult* result) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t b = 0;
        if (!in.ReadByte(&b)) {
            *result = kFileResultReadFailed;
            return false;
        }
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    // A quantity is at most four bytes; the rest is read as the next item.
    *value = v;
    return true;
}

bool ReadDataByte(MidiByteSource& in, std::uint8_t* value, FileResult* result) {
    if (!in.ReadByte(value)) {
        *result = kFileResultReadFailed;
        return false;
    }
    *value &= 0x7F;
    return true;
}

// A count followed by that many bytes, checked against what is left.
bool ReadCounted(MidiByteSource& in, std::size_t* start, std::uint32_t* length, FileResult* result) {
    if (!ReadVarLen(in, length, result))
        return false;
    *start = in.Position();
    if (*length > in.Left()) {
        *result = kFileResultReadFailed;
        return false;
    }
    in.Skip(*length);
    return true;
}

std::u16string MetaTextFromAnsi(const std::uint8_t* bytes, std::uint32_t length) {
    return platform::text::fromAnsi(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

void AppendNotes(CSeq* seq, std::u16string_view text) {
    std::u16string notes = seq->GetText(kTextNotes).str();
    if (!notes.empty())
        notes += u"\r\n";
    notes += NormalizeMidiLineEnds(text);
    seq->SetText(kTextNotes, CString(notes.c_str()));
}

// Events added one at a time come after everything read before them.
bool AddEventAtEnd(CStream* stream, const CEvent& event) {
    return stream && g_midiReadState.queue->Flush() && stream->InsertEvent(stream->GetEventCount(), event) == 1;
}

CEvent TimedEvent(std::uint8_t kind, std::int32_t tick) {
    CEvent event(kind);
    event.SetTick(tick);
    return event;
}

// The record of a channel message holding only data bytes, written as the
// record's four 8-byte words (the layout CEvent documents): kind, flag 1 (as
// the list stores it), owner 0 and padding; the tick-form time; D0-D7 from the two words; no
// payload. Whole words, so that the record is stored without first being
// put together byte by byte.
inline CEvent* WriteChannelRecord(void* slot, std::uint8_t kindByte, std::int32_t tick, std::uint32_t w0,
                                  std::uint32_t w1) {
    static_assert(sizeof(CEvent) == 4 * sizeof(std::uint64_t));
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t kTickTag = 0xFFFF000000000000ULL;
    constexpr std::uint64_t kCountMask = 0x0000FFFFFFFFFFFFULL;
    const std::uint64_t head = std::uint64_t{kindByte} | (std::uint64_t{1} << 8);
    const std::uint64_t time = (static_cast<std::uint64_t>(std::int64_t{tick} * 65536) & kCountMask) | kTickTag;
    const std::uint64_t data = std::uint64_t{w0} | (std::uint64_t{w1} << 32);
    const std::uint64_t payload = 0;
    auto* bytes = static_cast<std::byte*>(slot);
    // One store per word, each from its register.
    std::memcpy(bytes, &head, 8);
    std::memcpy(bytes + 8, &time, 8);
    std::memcpy(bytes + 16, &data, 8);
    std::memcpy(bytes + 24, &payload, 8);
    return static_cast<CEvent*>(slot);
}

// D0 and D1 as the low bytes of a data word.
std::uint32_t DataWord(std::uint32_t d0, std::uint32_t d1) {
    return d0 | (d1 << 8);
}

// As BuildMidiChannelRecord.
inline CEvent* BuildChannelRecord(void* slot, std::uint8_t kindByte, std::int32_t tick, std::uint8_t first,
                                  std::uint8_t second) {
    switch (kindByte & 0xF0) {
        case CEvent::NOTE:
        case CEvent::KEYAFT:
            // Key and velocity or pressure keep to seven bits; a note's
            // duration (W1) is 0 until its note-off.
            return WriteChannelRecord(slot, kindByte, tick, DataWord(first & 0x7Fu, second & 0x7Fu), 0);
        case CEvent::CONTROL:
            return WriteChannelRecord(slot, kindByte, tick, DataWord(first, second), 0);
        case CEvent::CHANAFT:
            return WriteChannelRecord(slot, kindByte, tick, first, 0);
        case CEvent::WHEEL: {
            const std::uint32_t value = std::uint32_t{first} | (std::uint32_t{second} << 7);
            return WriteChannelRecord(slot, kindByte, tick, DataWord(value & 0x7F, (value >> 7) & 0x7F), 0);
        }
        default: {
            CEvent* event = new (slot) CEvent(kindByte);
            event->SetTick(tick);
            event->SetFlag(1);
            return event;
        }
    }
}

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The state of one track chunk.
class TrackChunkParser {
public:
    TrackChunkParser(MidiByteSource& in, CSeq* seq, std::int32_t chunk, std::int32_t* banks, std::int32_t format,
                     std::uint32_t length, FileResult* result)
        : m_in(in),
          m_seq(seq),
          m_chunk(chunk),
          m_banks(banks),
          m_format(format),
          m_end(in.Position() + length),
          m_result(result),
          m_options(GetMidiFileOptions()),
          m_reset(m_options.forceGmSystem != 0) {
        m_queue.StartChunk(in.Position(), std::min(m_end, in.Size()));
    }
    ~TrackChunkParser() { ReleaseRoom(); }

    std::int32_t Run();

private:
    bool Fail(FileResult result) {
        if (*m_result == kFileSuccess)
            *m_result = result;
        return false;
    }
    // Hands the waiting events to their streams, before anything reads or
    // changes a stream another way.
    bool Settle() { return m_queue.Flush() || Fail(kFileResultFailed); }
    bool AtChunkEnd() const { return m_in.Position() >= m_end && (m_endOfTrack || IsAtTrackChunkEnd(m_in)); }
    bool Event();
    // Out of line: its loop, alone in a function, keeps the run's state in
    // registers instead of sharing them with the general way's many steps.
    [[gnu::noinline]] bool ChannelRun();
    bool SystemExclusive();
    bool ContinuationPacket();
    bool Meta();
    bool ChannelMessage(std::uint8_t first);
    bool Controller(CTrack* track, CStream* stream, std::int32_t tick, std::int32_t channel, std::int32_t number,
                    std::int32_t value);
    bool Patch(CTrack* track, CStream* stream, std::int32_t tick, std::int32_t channel, std::int32_t program);
    bool StoreGroup();
    // Nothing for StoreGroup to store or reset.
    bool NoGroup() const {
        return m_group.empty() && m_openMessage == std::string::npos && m_groupTime == kNoTime && !m_grouped;
    }
    bool Text(std::int32_t type, std::int32_t tick, const std::uint8_t* bytes, std::uint32_t length);
    bool Lyric(std::int32_t tick, const std::uint8_t* bytes, std::uint32_t length);
    bool Marker(std::int32_t tick, const std::u16string& text);
    bool TextEvent(std::uint8_t kind, std::int32_t tick, const std::u16string& text);
    bool Unhandled(std::int32_t tick, std::size_t from, std::size_t to);
    bool Finish();
    void SoundingFrom(std::int32_t tick) { m_firstNote = std::min(m_firstNote, tick); }
    CTrack* ChunkTrack(bool create) { return GetOrCreateTrack(m_seq, std::max(m_chunk, 0), create); }
    bool ChunkTick(std::int32_t* tick) {
        // A whole scale (every file of ticks per quarter that divides the
        // internal unit) multiplies in place; the rest goes the general way.
        if (m_tickScale > 0 && m_time >= 0) {
            const std::int64_t value = m_time * m_tickScale;
            if (value <= std::numeric_limits<std::int32_t>::max()) {
                *tick = static_cast<std::int32_t>(value);
                return true;
            }
        }
        return FileTicksToTicks(m_time, tick) || Fail(kFileResultFailed);
    }
    void MoveLeadingTexts();
    // Holds a newly found stream's list at its capacity until the chunk's
    // events are all stored, for the queue to give it room as they come.
    void MakeRoom(CStream* stream);
    // Ends the holds of MakeRoom, the unused room given back.
    void ReleaseRoom();

    MidiByteSource& m_in;
    CSeq* m_seq;
    std::int32_t m_chunk;
    std::int32_t* m_banks;
    std::int32_t m_format;
    std::size_t m_end;
    FileResult* m_result;
    const MidiFileOptions& m_options;
    CMidiFileEventQueue& m_queue = *g_midiReadState.queue;
    const std::int64_t m_tickScale = g_midiReadState.tickDen > 0 ? g_midiReadState.tickScale : 0;

    std::int64_t m_time = 0;
    std::uint8_t m_running = 0;
    std::int32_t m_channels = kNoChannel;
    std::int32_t m_port = kNoPort;
    bool m_setup = true;
    bool m_reset;
    std::vector<std::uint8_t> m_group;
    std::int64_t m_groupTime = kNoTime;
    bool m_grouped = false;
    // Where a message of the group that waits for its 0xF7 packets starts.
    std::size_t m_openMessage = std::string::npos;
    std::int32_t m_firstNote = kNoTime;
    std::int32_t m_firstPatch = -1;
    CStream* m_lastLyricStream = nullptr;
    std::int32_t m_lastLyric = -1;
    bool m_endOfTrack = false;
    std::int32_t m_lastTick = 0;
    CRpnTranslator m_rpn;
    CTrack* m_channelTracks[16] = {};
    CStream* m_channelStreams[16] = {};
    // Streams whose room for this chunk's events was made at once, with the
    // hold on their capacity they had before.
    std::vector<std::pair<CStream*, std::uint32_t>> m_held;
};

std::int32_t TrackChunkParser::Run() {
    while (*m_result == kFileSuccess) {
        if (AtChunkEnd())
            break;
        // Runs of plain channel messages are decoded in one loop, each event
        // it leaves the general way. A failed read leaves the streams holding
        // what was read before the failure.
        if (!ChannelRun() || (!AtChunkEnd() && !Event())) {
            m_queue.Flush();
            ReleaseRoom();
            return 0;
        }
    }
    if (*m_result != kFileSuccess) {
        m_queue.Flush();
        ReleaseRoom();
        return 0;
    }
    const bool ok = StoreGroup() && Finish();
    ReleaseRoom();
    return ok ? 1 : 0;
}

void TrackChunkParser::MakeRoom(CStream* stream) {
    CStreamImp* data = stream->GetData();
    if (!data || data->GetOwners().GetCount() != 1)
        return;
    for (const auto& held : m_held)
        if (held.first == stream)
            return;
    // Small lists (a chunk too short for a capacity step of events) grow as
    // they always do.
    if (m_end - std::min(m_end, m_in.Position()) < 2 * std::size_t{CStreamImp::kCapacityStep})
        return;
    m_held.emplace_back(stream, data->GetHoldCapacity());
    data->SetHoldCapacity(1);
    m_queue.PlanRoom(stream);
}

void TrackChunkParser::ReleaseRoom() {
    m_queue.EndChunk();
    for (const auto& [stream, hold] : m_held)
        stream->SetHoldCapacity(hold);
    m_held.clear();
}

bool TrackChunkParser::Event() {
    m_queue.SetPosition(m_in.Position());
    std::uint32_t delta = 0;
    if (!ReadVarLen(m_in, &delta, m_result))
        return false;
    m_time += delta;
    if (m_time > std::numeric_limits<std::int32_t>::max())
        return Fail(kFileResultFailed);
    if (!m_options.generalMidiFiles && m_time != 0)
        m_setup = false;
    std::int32_t tick = 0;
    if (!ChunkTick(&tick))
        return false;
    m_lastTick = tick;
    std::uint8_t status = 0;
    if (!m_in.ReadByte(&status))
        return Fail(kFileResultReadFailed);
    if (status == 0xF0)
        return SystemExclusive();
    if (status == 0xF7)
        return ContinuationPacket();
    if (status == 0xFF)
        return StoreGroup() && Settle() && Meta();
    if (!NoGroup() && !StoreGroup())
        return false;
    std::uint8_t first = status;
    if (status >= 0x80 && status <= 0xEF) {
        m_running = status;
        const std::int32_t channel = status & 0x0F;
        if (m_channels == kNoChannel)
            m_channels = channel;
        else if (m_channels != channel)
            m_channels = kManyChannels;
        if (!m_in.ReadByte(&first))
            return Fail(kFileResultReadFailed);
    } else if (status >= 0xF1) {
        return true;  // system common and real-time bytes carry nothing here
    }
    if (first >= 0x80 || m_running == 0)
        return true;  // a message without its data is dropped
    return ChannelMessage(first);
}

// The events Event and ChannelMessage would take the plain way (notes,
// pressure, wheel moves, controllers that pass through) decoded one after
// another with the read position, time and running status in registers. It
// stops, the position at that event's start and nothing of it taken, at the
// first event that needs more: anything but a channel message, a message
// that breaks off, a patch, a set-up mix controller, a parameter controller
// the translator takes, a channel whose stream is not found yet, a time out
// of range, or an event that may reach within a few bytes of the chunk's end
// (the run reads without checking each byte against it). False only when
// the queue refused an event.
bool TrackChunkParser::ChannelRun() {
    if (m_tickScale <= 0 || !NoGroup())
        return true;
    const std::uint8_t* const bytes = m_in.At(0);
    // The longest event the run takes (a four-byte quantity, a status and two
    // data bytes) starts before this.
    constexpr std::size_t kLongestEvent = 7;
    const std::size_t end = std::min(m_end, m_in.Size());
    const std::size_t stop = end > kLongestEvent ? end - kLongestEvent : 0;
    CPendingNoteTable& pending = *g_midiReadState.pending;
    const bool setupEndsWithTime = !m_options.generalMidiFiles;
    const bool recordHook = static_cast<bool>(GetRecordPathHook());
    // The parser's state lives in locals for the run and goes back at its
    // end: the records are written through untyped room, which the compiler
    // must take as possibly any member, so members would be read again and
    // written back for every event.
    const std::int64_t tickScale = m_tickScale;
    std::int64_t runTime = m_time;
    std::uint8_t runRunning = m_running;
    bool runSetup = m_setup;
    std::int32_t runLastTick = m_lastTick;
    std::int32_t runFirstNote = m_firstNote;
    CStream* streams[16];
    std::copy(std::begin(m_channelStreams), std::end(m_channelStreams), streams);
    // The running status's kind, channel and stream, the stream null while
    // the run cannot take messages of that status (none yet, a patch, a
    // channel whose stream is not found yet): a message in running status
    // finds them as the one before it left them.
    std::uint8_t kind = runRunning & 0xF0;
    std::int32_t channel = runRunning & 0x0F;
    CStream* stream = runRunning != 0 && kind != 0xC0 ? streams[channel] : nullptr;
    std::size_t p = m_in.Position();
    bool ok = true;
    // The run writes into one stream's batch at a time, its counts in the
    // cursor.
    CMidiFileEventQueue::Cursor cursor;
    while (p < stop) {
        const std::size_t start = p;
        std::uint32_t delta = 0;
        for (int i = 0;;) {
            const std::uint8_t b = bytes[p++];
            delta = (delta << 7) | (b & 0x7F);
            if (!(b & 0x80) || ++i == 4)
                break;
        }
        const std::int64_t time = runTime + delta;
        // The scale is whole: no later than the time itself.
        const std::int64_t scaled = time * tickScale;
        std::uint8_t status = bytes[p];
        if (status >= 0xF0 || scaled > std::numeric_limits<std::int32_t>::max()) {
            p = start;
            break;
        }
        ++p;
        std::uint8_t first = status;
        if (status >= 0x80) {
            // Should the run stop at this message, the general way takes
            // the same status as its running status.
            runRunning = status;
            kind = status & 0xF0;
            channel = status & 0x0F;
            stream = kind != 0xC0 ? streams[channel] : nullptr;
            first = bytes[p++];
        }
        if (first >= 0x80 || !stream) {
            p = start;
            break;
        }
        const std::uint8_t second = kind != 0xD0 ? bytes[p++] & 0x7F : 0;
        const bool setup = runSetup && !(setupEndsWithTime && time != 0);
        if (kind == 0xB0 &&
            ((setup && (first == 7 || first == 10 || first == 91 || first == 93)) ||
             !m_rpn.PassesThrough(channel, first) || (recordHook && stream->GetRecordFlag() == 1))) {
            p = start;
            break;
        }
        // The event is taken.
        const auto tick = static_cast<std::int32_t>(scaled);
        runTime = time;
        runLastTick = tick;
        runSetup = setup;
        // A channel's first message went the general way, which keeps count
        // of the chunk's channels.
        std::uint8_t kindByte = runRunning;
        bool on = false;
        if (kind == 0x80 || kind == 0x90) {
            runSetup = false;
            runFirstNote = std::min(runFirstNote, tick);
            on = kind == 0x90 && second != 0;
            if (!on && pending.NoteOff(cursor, tick, channel, first))
                continue;
            kindByte = static_cast<std::uint8_t>(CEvent::NOTE | channel);
        }
        std::int32_t index = 0;
        void* slot = m_queue.Append(cursor, stream, &index, tick, kind == 0xB0 || kind == 0xE0, start);
        if (!slot) {
            ok = Fail(kFileResultFailed);
            break;
        }
        // Both data bytes have seven bits: every kind here stores them as
        // D0 and D1 (a wheel's value split in two is its two bytes again).
        WriteChannelRecord(slot, kindByte, tick, DataWord(first, second), 0);
        // The room ahead is written next: its lines are asked for early.
        __builtin_prefetch(static_cast<const std::byte*>(slot) + 16 * sizeof(CEvent), 1);
        if (on)
            pending.NoteOn(stream, channel, first, index, tick);
    }
    m_queue.Settle(cursor);
    m_time = runTime;
    m_running = runRunning;
    m_setup = runSetup;
    m_lastTick = runLastTick;
    m_firstNote = runFirstNote;
    m_in.Seek(p);
    return ok;
}

bool TrackChunkParser::SystemExclusive() {
    std::size_t start = 0;
    std::uint32_t length = 0;
    if (!ReadCounted(m_in, &start, &length, m_result))
        return false;
    // A message still waiting for its continuation is never finished.
    if (m_openMessage != std::string::npos) {
        m_group.resize(m_openMessage);
        m_openMessage = std::string::npos;
        if (m_group.empty())
            m_groupTime = kNoTime;
    }
    const bool joins =
        m_groupTime != kNoTime &&
        (m_options.bankSysxInSameBeat ? m_time - m_groupTime < kSameBeatFileTicks : m_time == m_groupTime);
    if (joins) {
        m_grouped = true;
    } else {
        if (!StoreGroup())
            return false;
        m_groupTime = m_time;
    }
    const std::size_t messageStart = m_group.size();
    m_group.push_back(0xF0);
    m_group.insert(m_group.end(), m_in.At(start), m_in.At(start) + length);
    if (length == 0 || *m_in.At(start + length - 1) != 0xF7)
        m_openMessage = messageStart;
    return true;
}

bool TrackChunkParser::ContinuationPacket() {
    std::size_t start = 0;
    std::uint32_t length = 0;
    if (!ReadCounted(m_in, &start, &length, m_result))
        return false;
    if (m_openMessage == std::string::npos)
        return StoreGroup();  // a packet of its own: skipped
    m_group.insert(m_group.end(), m_in.At(start), m_in.At(start) + length);
    if (length > 0 && *m_in.At(start + length - 1) == 0xF7)
        m_openMessage = std::string::npos;
    return true;
}

bool TrackChunkParser::StoreGroup() {
    if (m_openMessage != std::string::npos) {
        m_group.resize(m_openMessage);
        m_openMessage = std::string::npos;
    }
    if (m_group.empty()) {
        m_groupTime = kNoTime;
        m_grouped = false;
        return true;
    }
    if (!Settle())
        return false;
    std::int32_t tick = 0;
    if (!FileTicksToTicks(m_groupTime, &tick))
        return Fail(kFileResultFailed);
    const std::int32_t channel = m_running ? (m_running & 0x0F) : 0;
    const auto length = static_cast<std::uint32_t>(m_group.size());
    const bool asData = length < 255 && !m_grouped && !GetAlwaysUseSysxBanks() &&
                        !(m_setup && m_options.sysxBanksInSetup && m_groupTime == 0);
    bool ok = true;
    if (asData) {
        CEvent event = TimedEvent(CEvent::SYSXDATA, tick);
        event.SetSysxData(m_group.data(), length);
        ok = AddEventAtEnd(GetStreamForChannel(m_seq, m_format, m_chunk, channel, true), event);
        if (ok) {
            m_setup = false;
            SoundingFrom(tick);
        }
    } else if (*m_banks < ISysxBank::kSysxBankLimit) {
        CSysxBank* bank = CSysxBank::CreateInSeq(m_seq, *m_banks);
        ok = bank && bank->AppendData(m_group.data(), length);
        if (ok) {
            ++*m_banks;
            if (IsSystemResetBank(bank, true) && m_options.generalMidiFiles)
                m_reset = true;
            if (m_setup && (m_groupTime == 0 || m_reset)) {
                bank->SetAutoSend(true);
            } else {
                bank->SetAutoSend(false);
                CEvent reference(CEvent::SYSX, bank->GetNumber());
                reference.SetTick(tick);
                ok = AddEventAtEnd(GetStreamForChannel(m_seq, m_format, m_chunk, channel, true), reference);
                if (ok) {
                    m_setup = false;
                    SoundingFrom(tick);
                }
            }
            if (ok && m_port < kNoPort)
                bank->SetPort(m_port);
        }
    }
    m_group.clear();
    m_groupTime = kNoTime;
    m_grouped = false;
    return ok || Fail(kFileResultFailed);
}

bool TrackChunkParser::ChannelMessage(std::uint8_t first) {
    const std::uint8_t kind = m_running & 0xF0;
    const std::int32_t channel = m_running & 0x0F;
    std::uint8_t second = 0;
    const bool twoBytes = kind != 0xC0 && kind != 0xD0;
    if (twoBytes && !ReadDataByte(m_in, &second, m_result))
        return false;
    // A channel's track and stream, once found, stay for the rest of the
    // chunk: only the chunk's end destroys streams.
    CTrack*& track = m_channelTracks[channel];
    CStream*& stream = m_channelStreams[channel];
    if (!stream) {
        track = GetTrackForChannel(m_seq, m_format, m_chunk, channel, true);
        stream = track ? GetFirstStream(track, true) : nullptr;
        if (!stream)
            return Fail(kFileResultFailed);
        MakeRoom(stream);
    }
    // The event's time, as Event found it.
    const std::int32_t tick = m_lastTick;
    CPendingNoteTable& pending = *g_midiReadState.pending;
    const std::uint8_t kindByte = static_cast<std::uint8_t>(kind | channel);
    // The messages below wait in the queue and reach the stream in batches.
    switch (kind) {
        case 0x80:
        case 0x90: {
            m_setup = false;
            SoundingFrom(tick);
            const bool on = kind == 0x90 && second != 0;
            if (!on && pending.NoteOff(tick, channel, first))
                return true;
            std::int32_t index = 0;
            void* slot = m_queue.Append(stream, &index, tick, false, m_in.Position());
            if (!slot)
                return Fail(kFileResultFailed);
            BuildChannelRecord(slot, static_cast<std::uint8_t>(CEvent::NOTE | channel), tick, first, second);
            if (on)
                pending.NoteOn(stream, channel, first, index, tick);
            return true;
        }
        case 0xB0:
            return Controller(track, stream, tick, channel, first, second);
        case 0xC0:
            return Settle() && Patch(track, stream, tick, channel, first);
        default: {
            // Key and channel pressure, wheel moves.
            std::int32_t index = 0;
            void* slot = m_queue.Append(stream, &index, tick, kind == 0xE0, m_in.Position());
            if (!slot)
                return Fail(kFileResultFailed);
            BuildChannelRecord(slot, kindByte, tick, first, second);
            return true;
        }
    }
}

bool TrackChunkParser::Controller(CTrack* track, CStream* stream, std::int32_t tick, std::int32_t channel,
                                  std::int32_t number, std::int32_t value) {
    const bool mixController = number == 7 || number == 10 || number == 91 || number == 93;
    if (m_setup && mixController) {
        auto& taken = g_midiReadState.controlsTaken;
        const std::pair<CTrack*, std::int32_t> key{track, number};
        // The control may be missing (no connection set): then this read
        // remembers that it took the setting.
        if (track->IsMidiControllerGroupEnabled(number) != S_OK &&
            std::find(taken.begin(), taken.end(), key) == taken.end()) {
            track->EnableMidiControllerGroup(number);
            taken.push_back(key);
            const double level = value / 127.0;
            CStrip& strip = track->GetStrip();
            if (number == 7)
                strip.SetVolume(level);
            else if (number == 10)
                strip.SetPan(level);
            else
                track->SetMixParam(kSendLevelCode, number == 91 ? 1 : 0, static_cast<float>(level));
            return true;
        }
    }
    // A plain controller waits in the queue as the translator would have
    // stored it; a parameter run, or a stream that records, takes the
    // translator's own way.
    if (m_rpn.PassesThrough(channel, number) && !(stream->GetRecordFlag() == 1 && GetRecordPathHook())) {
        std::int32_t index = 0;
        void* slot = m_queue.Append(stream, &index, tick, true, m_in.Position());
        if (!slot)
            return Fail(kFileResultFailed);
        BuildChannelRecord(slot, static_cast<std::uint8_t>(CEvent::CONTROL | channel), tick,
                               static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(value));
        return true;
    }
    if (!Settle())
        return false;
    const int fed = m_rpn.FeedToStream(stream, stream->GetEventCount(), tick, 0, channel, number, value);
    return fed >= 0 || Fail(kFileResultFailed);
}

bool TrackChunkParser::Patch(CTrack* track, CStream* stream, std::int32_t tick, std::int32_t channel,
                             std::int32_t program) {
    CEvent patch = TimedEvent(static_cast<std::uint8_t>(CEvent::PATCH | channel), tick);
    patch.SetPatch(static_cast<std::uint8_t>(program), kBankMethodController0And32, -1);
    const bool nonePending = g_midiReadState.pending->GetCount() == 0;
    if (!FoldBankSelectIntoPatch(patch, stream, stream->GetEventCount(), nonePending))
        return Fail(kFileResultFailed);
    CStrip& strip = track->GetStrip();
    if (!m_setup || strip.patch != -1)
        return true;
    // The folded patch is the last event at its time.
    std::int32_t index = stream->GetEventCount() - 1;
    while (index >= 0) {
        std::int32_t at = 0;
        const CEvent* event = stream->GetEventAndTick(index, &at);
        if (event->GetKind() == CEvent::PATCH && event->GetChannel() == channel && at == tick)
            break;
        --index;
    }
    if (index < 0)
        return true;
    const CEvent folded(*stream->GetEvent(index));
    strip.SetBankSelectMethod(folded.GetBankMethod());
    strip.SetBank(folded.GetBank());
    strip.SetPatch(folded.GetPatchNumber());
    if (m_format == 0 && nonePending)
        stream->DeleteEvents(index, 1);
    else
        m_firstPatch = index;
    return true;
}

bool TrackChunkParser::Meta() {
    std::uint8_t type = 0;
    const std::size_t eventStart = m_in.Position() - 1;
    if (!m_in.ReadByte(&type))
        return Fail(kFileResultReadFailed);
    std::size_t start = 0;
    std::uint32_t length = 0;
    if (!ReadCounted(m_in, &start, &length, m_result))
        return false;
    const std::uint8_t* data = m_in.At(start);
    std::int32_t tick = 0;
    if (!ChunkTick(&tick))
        return false;
    const bool conductor = m_chunk < 0;
    switch (type) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x06:
        case 0x07:
            return Text(type, tick, data, length);
        case 0x05:
            return Lyric(tick, data, length);
        case 0x20:
        case 0x21:
            if (length >= 1) {
                m_port = data[0];
                if (type == 0x21 && m_time == 0 && m_format != 0) {
                    CTrack* track = ChunkTrack(true);
                    if (!track)
                        return Fail(kFileResultFailed);
                    track->SetOutputPort(m_port);
                }
            }
            return true;
        case 0x2F:
            m_endOfTrack = true;
            return true;
        case 0x51: {
            if (length < 3 || g_midiReadState.frameTimed)
                return true;
            const std::uint32_t micros = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
            if (micros == 0)
                return true;
            CTempoEntry entry;
            entry.tick = tick;
            entry.tempo = std::clamp(MicrosPerQuarterToTempo(micros), 800, 100000);
            return m_seq->GetTempoMap()->InsertEntry(m_seq, entry, nullptr) || Fail(kFileResultFailed);
        }
        case 0x54:
            if (!conductor)
                break;
            if (length >= 4) {
                CTempoMap* tempo = m_seq->GetTempoMap();
                tempo->SetSmpteFormat((data[0] >> 5) & 0x03);
                tempo->SetSmpteOffset(tempo->HmsfToFrames(data[0] & 0x1F, data[1], data[2], data[3], true));
            }
            return true;
        case 0x58:
        case 0x59: {
            CMeterMap* meters = m_seq->GetMeterMap();
            if (length < 2 || !meters)
                return true;
            const int at = meters->FindEntryByTick(tick);
            const CMeterEntry* current = meters->GetEntry(std::max(at, 0));
            CMeterEntry entry = current ? *current : CMeterEntry{};
            entry.measure = meters->TicksToMeasure(tick);
            if (type == 0x58) {
                entry.beats = data[0];
                entry.denominatorCode = data[1];
            } else {
                entry.key = static_cast<std::int8_t>(data[0]);
            }
            // A signature the map cannot hold is left out.
            if (CMeterMap::IsValidEntry(entry))
                meters->InsertEntry(entry);
            return true;
        }
        case 0x7F:
            if (length == 9 && data[0] == 0x00 && data[1] == 0x01 && data[2] == 0x21 && data[3] == 0x10 &&
                data[4] == 0x03) {
                SetMidiFileLoopInfo(1, ((data[5] & 0x7F) << 7) | (data[6] & 0x7F), data[7] & 0x01, data[8] & 0x0F);
                return true;
            }
            if (length == 3 && data[0] == 0x00 && data[1] == 0x00 && data[2] == 0x41) {
                m_seq->SetMidiFileFormat(1);
                return true;
            }
            break;
        default:
            break;
    }
    return Unhandled(tick, eventStart, start + length);
}

bool TrackChunkParser::Text(std::int32_t type, std::int32_t tick, const std::uint8_t* bytes, std::uint32_t length) {
    std::u16string text = MetaTextFromAnsi(bytes, length);
    const bool conductor = m_chunk < 0;
    switch (type) {
        case 0x01:
            if (tick == 0) {
                AppendNotes(m_seq, text);
                return true;
            }
            return conductor ? Marker(tick, text) : TextEvent(CEvent::TEXT, tick, text);
        case 0x02: {
            if (IsJapaneseUI()) {
                const std::size_t sign = text.find(u'\u00A9');
                if (sign != std::u16string::npos)
                    text.replace(sign, 1, u"(C)");
                m_seq->SetCopyrightConverted(1);
            }
            std::u16string copyright = m_seq->GetText(kTextCopyright).str();
            if (!copyright.empty())
                copyright += u' ';
            copyright += text;
            m_seq->SetText(kTextCopyright, CString(copyright.c_str()));
            return true;
        }
        case 0x03:
            if (conductor) {
                if (!g_midiReadState.titleTaken) {
                    m_seq->SetText(kTextTitle, CString(text.c_str()));
                    g_midiReadState.titleTaken = true;
                } else if (m_seq->GetText(kTextSubtitle).IsEmpty()) {
                    m_seq->SetText(kTextSubtitle, CString(text.c_str()));
                } else {
                    AppendNotes(m_seq, text);
                }
                return true;
            }
            if (CTrack* track = ChunkTrack(true)) {
                const CString name(text.c_str());
                track->SetName(name);
                if (CStream* stream = GetFirstStream(track, true))
                    stream->SetName(name);
                return true;
            }
            return Fail(kFileResultFailed);
        default:
            return conductor ? Marker(tick, text) : TextEvent(CEvent::TEXT, tick, text);
    }
}

bool TrackChunkParser::Marker(std::int32_t tick, const std::u16string& text) {
    CMarkerMap* markers = m_seq->GetMarkerMap();
    CMarker marker;
    // A musical marker keeps a tick-form time value, tag included.
    marker.time = static_cast<std::int64_t>(CXTime(nullptr, std::int64_t{tick} << 16).GetRawValue());
    marker.kind = CMarker::kMusical;
    marker.name = CString(text.c_str());
    return (markers && markers->AddMarker(marker)) || Fail(kFileResultFailed);
}

bool TrackChunkParser::TextEvent(std::uint8_t kind, std::int32_t tick, const std::u16string& text) {
    CEvent event(kind, text.c_str());
    event.SetTick(tick);
    return AddEventAtEnd(GetFirstStream(ChunkTrack(true), true), event) || Fail(kFileResultFailed);
}

bool TrackChunkParser::Lyric(std::int32_t tick, const std::uint8_t* bytes, std::uint32_t length) {
    std::u16string text = MetaTextFromAnsi(bytes, length);
    if (m_options.rolandStyleLyrics) {
        std::erase(text, u'-');
        if (!text.empty()) {
            const char16_t last = text.back();
            if (last == u'\r')
                text.back() = u'\n';
            else if (last == u' ')
                text.pop_back();
            else if (last != u'\n')
                text += u'-';
        }
    }
    if (text == u"\r" || text == u"\n") {
        if (!m_lastLyricStream || m_lastLyric < 0 || m_lastLyric >= m_lastLyricStream->GetEventCount())
            return true;
        CEvent joined(*m_lastLyricStream->GetEvent(m_lastLyric));
        const std::u16string before = joined.GetText().str();
        joined.SetText((before + text).c_str());
        m_lastLyricStream->SetEventAt(m_lastLyric, joined);
        return true;
    }
    std::int32_t position = std::max(m_chunk, 0);
    if (m_chunk < 0)
        position = m_format == 0 ? std::min(m_options.lyricTrack, 15) : 0;
    CStream* stream = GetFirstStream(GetOrCreateTrack(m_seq, position, true), true);
    CEvent event(CEvent::LYRIC, text.c_str());
    event.SetTick(tick);
    const std::int32_t index = stream ? stream->GetEventCount() : -1;
    if (!AddEventAtEnd(stream, event))
        return Fail(kFileResultFailed);
    m_lastLyricStream = stream;
    m_lastLyric = index;
    return true;
}

bool TrackChunkParser::Unhandled(std::int32_t tick, std::size_t from, std::size_t to) {
    const auto length = static_cast<std::uint32_t>(to - from);
    if (m_chunk < 0) {
        auto& kept = g_midiReadState.unhandled;
        PutBigEndian32(kept, static_cast<std::uint32_t>(tick));
        PutBigEndian32(kept, length);
        kept.insert(kept.end(), m_in.At(from), m_in.At(to));
        return true;
    }
    CEvent event = TimedEvent(CEvent::kRawMidi, tick);
    event.SetRawData(m_in.At(from), length);
    return AddEventAtEnd(GetFirstStream(ChunkTrack(true), true), event) || Fail(kFileResultFailed);
}

bool TrackChunkParser::Finish() {
    if (!Settle())
        return false;
    // The events are all stored: what is left of the room goes back before
    // any stream may be destroyed below.
    ReleaseRoom();
    CPendingNoteTable& pending = *g_midiReadState.pending;
    auto settle = [&](CTrack* track, CStream* stream, std::int32_t channel) {
        const bool empty = stream->GetEventCount() == 0;
        track->GetStrip().ChangeStatusFlags(empty ? 0x01 : 0x00, empty ? 0x00 : 0x01);
        if (channel >= 0)
            track->GetStrip().SetChannel(channel);
        return empty;
    };
    if (m_format == 0) {
        for (std::int32_t channel = 0; channel < 16; ++channel) {
            CTrack* track = GetOrCreateTrack(m_seq, channel, false);
            CStream* stream = track ? GetFirstStream(track, false) : nullptr;
            if (!stream)
                continue;
            pending.CloseChannel(channel, m_lastTick);
            if (settle(track, stream, channel))
                CStream::DestroyStream(stream);
        }
    } else if (CTrack* track = ChunkTrack(false)) {
        if (CStream* stream = GetFirstStream(track, false)) {
            for (std::int32_t channel = 0; channel < 16; ++channel)
                pending.CloseChannel(channel, m_lastTick);
            const bool one = m_channels < kNoChannel;
            const bool empty = settle(track, stream, one ? m_channels : -1);
            CStrip& strip = track->GetStrip();
            if (one) {
                // The strip sends the set-up patch from now on.
                if (m_firstPatch >= 0 && m_firstPatch < stream->GetEventCount() &&
                    stream->GetEvent(m_firstPatch)->GetKind() == CEvent::PATCH)
                    stream->DeleteEvents(m_firstPatch, 1);
            } else {
                strip.SetBankSelectMethod(0);
                strip.SetBank(-1);
                strip.SetPatch(-1);
            }
            if (empty)
                CStream::DestroyStream(stream);
        }
    }
    if (m_firstNote > 0)
        MoveLeadingTexts();
    if (m_chunk < 0 && FlushUnhandledMidiEvents(m_seq) == 0)
        return Fail(kFileResultFailed);
    return true;
}

// Texts (and lyrics well before the music) at the very start of any track
// belong to the project's notes.
void TrackChunkParser::MoveLeadingTexts() {
    const std::int32_t timebase = m_seq->GetTimebase();
    for (CTrack* track : g_midiReadState.tracks) {
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream)
                continue;
            std::int32_t i = 0;
            while (i < stream->GetEventCount()) {
                std::int32_t at = 0;
                const CEvent* event = stream->GetEventAndTick(i, &at);
                if (at != 0)
                    break;
                const bool moves = event->GetKind() == CEvent::TEXT ||
                                   (event->GetKind() == CEvent::LYRIC &&
                                    std::int64_t{m_firstNote} > std::int64_t{at} + timebase);
                if (!moves) {
                    ++i;
                    continue;
                }
                std::u16string notes = m_seq->GetText(kTextNotes).str();
                if (!notes.empty() && notes.back() != u'\n' && notes.back() != u'\r')
                    notes += u"\r\n";
                notes += NormalizeMidiLineEnds(event->GetText().str());
                m_seq->SetText(kTextNotes, CString(notes.c_str()));
                if (stream == m_lastLyricStream && i <= m_lastLyric)
                    m_lastLyric = i == m_lastLyric ? -1 : m_lastLyric - 1;
                stream->DeleteEvents(i, 1);
            }
        }
    }
}

}  // namespace

bool MidiByteSource::Seek(std::size_t position) {
    if (position > m_size)
        return false;
    m_pos = position;
    return true;
}

bool MidiByteSource::Skip(std::uint64_t count) {
    if (count > Left())
        return false;
    m_pos += static_cast<std::size_t>(count);
    return true;
}

bool MidiByteSource::Read(void* out, std::size_t count) {
    if (count > Left())
        return false;
    std::memcpy(out, m_data + m_pos, count);
    m_pos += count;
    return true;
}

CMidiFileEventQueue::~CMidiFileEventQueue() {
    for (Entry& entry : m_entries) {
        std::destroy_n(entry.Events(), entry.count);
        // Slots past a list's end are kept zero.
        if (entry.window)
            std::memset(static_cast<void*>(entry.window), 0, sizeof(CEvent) * static_cast<std::size_t>(entry.count));
    }
}

std::int32_t CMidiFileEventQueue::Count(CStream* stream) const {
    const Entry* entry = Find(stream);
    if (entry && entry->count > 0)
        return entry->base + entry->count;
    return stream->GetEventCount();
}

bool CMidiFileEventQueue::Flush() {
    bool ok = true;
    for (Entry& entry : m_entries)
        ok = HandOver(entry) && ok;
    return ok;
}

const CMidiFileEventQueue::Entry* CMidiFileEventQueue::FindOther(const CStream* stream) const {
    for (const Entry& entry : m_entries) {
        if (entry.stream == stream) {
            m_last = &entry;
            return &entry;
        }
    }
    return nullptr;
}

void CMidiFileEventQueue::StartChunk(std::size_t begin, std::size_t end) {
    m_begin = begin;
    m_end = std::max(begin, end);
    m_position = begin;
}

void CMidiFileEventQueue::PlanRoom(CStream* stream) {
    EntryOf(stream).planned = true;
}

void CMidiFileEventQueue::EndChunk() {
    for (Entry& entry : m_entries) {
        entry.planned = false;
        entry.rated = false;
    }
}

CMidiFileEventQueue::Entry& CMidiFileEventQueue::EntryOf(CStream* stream) {
    if (Entry* entry = Find(stream))
        return *entry;
    // Entries stay for the read; one that outlived its stream holds no
    // events and takes a new stream's base when events come.
    Entry& entry = m_entries.emplace_back();
    entry.stream = stream;
    entry.room = std::make_unique_for_overwrite<std::byte[]>(kBatch * sizeof(CEvent));
    entry.SetWindow(nullptr);
    m_last = &entry;
    return entry;
}

void CMidiFileEventQueue::PlanFor(Entry& entry, std::int64_t records) {
    CStreamImp* data = entry.planned ? entry.stream->GetData() : nullptr;
    if (!data || data->GetHoldCapacity() != 1 || data->GetOwners().GetCount() != 1 || records <= 0)
        return;
    entry.rated = true;
    // The records still to come at the rate so far.
    const std::size_t at = std::clamp(m_position, m_begin, m_end);
    const auto read = static_cast<std::int64_t>(std::max<std::size_t>(at - m_begin, 1));
    const auto left = static_cast<std::int64_t>(m_end - at);
    const std::int64_t more = records * left / read;
    if (records + more <= data->GetCapacity())
        return;
    // An eighth more, and a step while bytes are left, for a rate that
    // changes on the way; a list that still runs out grows by half again.
    const std::int64_t want = records + more + more / 8 + (left > 0 ? CStreamImp::kCapacityStep : 0);
    data->ReserveAppend(want - data->GetCount());
}

CMidiFileEventQueue::Entry* CMidiFileEventQueue::RoomSlow(CStream* stream, Entry* entry) {
    if (!entry)
        entry = &EntryOf(stream);
    if (entry->count >= entry->limit && !HandOver(*entry))
        return nullptr;
    if (entry->count == 0) {
        entry->base = stream->GetEventCount();
        entry->controllers = 0;
        entry->latestEnd = 0;
        // The next batch is built in the list itself where it has the room,
        // else in the queue's own.
        std::int32_t room = 0;
        if (entry->planned && entry->rated) {
            const CStreamImp* data = stream->GetData();
            if (data && data->GetCapacity() - data->GetCount() < static_cast<std::int32_t>(kBatch))
                PlanFor(*entry, entry->base);
        }
        entry->SetWindow(entry->planned && !entry->rated
                             ? nullptr
                             : stream->EventRoomAtEnd(static_cast<std::int32_t>(kBatch), &room));
        entry->limit = entry->window ? room : static_cast<std::int32_t>(kBatch);
    }
    return entry;
}

bool CMidiFileEventQueue::Reopen(Cursor& cursor, CStream* stream, std::size_t position) {
    Settle(cursor);
    Entry* entry = Room(stream, position);
    if (!entry)
        return false;
    cursor.stream = stream;
    cursor.entry = entry;
    cursor.events = entry->Events();
    cursor.next = cursor.events + entry->count;
    cursor.stop = cursor.events + entry->limit;
    cursor.base = entry->base;
    cursor.controllers = entry->controllers;
    cursor.latestEnd = entry->latestEnd;
    return true;
}

bool CMidiFileEventQueue::HandOver(Entry& entry) {
    if (entry.count == 0) {
        entry.SetWindow(nullptr);
        return true;
    }
    int taken = 0;
    if (entry.window) {
        taken = entry.stream->AdoptEventsAtEnd(CStream::BuiltRecords{entry.count, entry.controllers, entry.latestEnd});
        // Refused (it cannot be, within the room), the records go and their
        // slots are zero again.
        if (taken != 1) {
            std::destroy_n(entry.window, entry.count);
            std::memset(static_cast<void*>(entry.window), 0, sizeof(CEvent) * static_cast<std::size_t>(entry.count));
        }
        entry.SetWindow(nullptr);
    } else {
        // A planned list takes its room before the batch, which the list's
        // own growth would otherwise have to carry.
        if (entry.planned)
            PlanFor(entry, std::int64_t{entry.stream->GetEventCount()} + entry.count);
        // Taken or not, the records come back empty: there is nothing left
        // for their destructors to do, and the room is simply reused.
        taken = entry.stream->TakeEventsAtEnd(entry.Events(), entry.count);
    }
    entry.count = 0;
    return taken == 1;
}

CPendingNoteTable::CPendingNoteTable(CMidiFileEventQueue* queue) : m_queue(queue), m_slots(kSlots) {}

void CPendingNoteTable::CloseStored(const Pending& note, std::int32_t duration) {
    CEvent closed(*note.stream->GetEvent(note.index));
    closed.SetDuration(duration);
    note.stream->SetEventAt(note.index, closed);
}

void CPendingNoteTable::CloseChannel(std::int32_t channel, std::int32_t tick) {
    for (std::int32_t key = 0; key < 128; ++key)
        while (NoteOff(tick, channel, key)) {
        }
}

std::unique_ptr<CPendingNoteTable> CreatePendingNoteTable(CMidiFileEventQueue* queue) {
    return std::make_unique<CPendingNoteTable>(queue);
}

CEvent* BuildMidiChannelRecord(void* slot, std::uint8_t kindByte, std::int32_t tick, std::uint8_t first,
                               std::uint8_t second) {
    return BuildChannelRecord(slot, kindByte, tick, first, second);
}

MidiReadState& GetMidiReadState() {
    return g_midiReadState;
}

bool StartMidiRead(CSeq* seq, std::uint16_t division) {
    g_midiReadState = MidiReadState{};
    if (division & 0x8000) {
        // Frames per second (24, 25, 29.97, 30) and parts of a frame; such a
        // file is placed at 120 beats per minute, 1920 ticks a second.
        const std::int32_t fps = -static_cast<std::int8_t>(division >> 8);
        const std::int32_t parts = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || parts == 0)
            return false;
        g_midiReadState.tickNum = fps == 29 ? 1920 * 1001 : 1920;
        g_midiReadState.tickDen = fps == 29 ? std::int64_t{30000} * parts : std::int64_t{fps} * parts;
        g_midiReadState.frameTimed = true;
    } else {
        if (division == 0)
            return false;
        g_midiReadState.tickDen = division;
    }
    g_midiReadState.queue = std::make_unique<CMidiFileEventQueue>();
    g_midiReadState.tickScale = g_midiReadState.tickNum % g_midiReadState.tickDen == 0
                                    ? g_midiReadState.tickNum / g_midiReadState.tickDen
                                    : 0;
    g_midiReadState.pending = CreatePendingNoteTable(g_midiReadState.queue.get());
    if (seq) {
        // The project's order of tracks, or their ids when the audio side
        // keeps no order.
        std::vector<std::int32_t> ids;
        if (FAILED(seq->GetTrackIds(&ids, FALSE)) ||
            static_cast<std::int32_t>(ids.size()) != seq->GetTrackCount(FALSE))
            ids = seq->GetAllTrackIds();
        for (const std::int32_t id : ids) {
            CTrack* track = nullptr;
            if (SUCCEEDED(seq->GetTrackById(id, &track)) && track)
                g_midiReadState.tracks.push_back(track);
        }
    }
    return true;
}

void SetMidiFileLoopInfo(std::int32_t present, std::int32_t beats, std::int32_t bitSetting,
                         std::int32_t fourBitSetting) {
    g_midiReadState.loop = MidiLoopInfo{present, beats & 0x3FFF, bitSetting, fourBitSetting};
}

std::int32_t HasMidiFileLoopInfo() {
    return g_midiReadState.loop.present;
}

bool FileTicksToTicks(std::int64_t fileTicks, std::int32_t* ticks) {
    if (fileTicks < 0 || g_midiReadState.tickDen <= 0)
        return false;
    const std::int64_t value = g_midiReadState.tickScale > 0
                                   ? fileTicks * g_midiReadState.tickScale
                                   : fileTicks * g_midiReadState.tickNum / g_midiReadState.tickDen;
    if (value > std::numeric_limits<std::int32_t>::max())
        return false;
    *ticks = static_cast<std::int32_t>(value);
    return true;
}

std::int32_t ReadMidiChunkHeader(MidiByteSource& in, std::uint32_t* length, CSeq::FileResult* result) {
    std::uint8_t head[8];
    if (!in.Read(head, sizeof head)) {
        *result = kFileResultReadFailed;
        return kMidiChunkOther;
    }
    *length = (std::uint32_t{head[4]} << 24) | (std::uint32_t{head[5]} << 16) | (std::uint32_t{head[6]} << 8) | head[7];
    if (std::memcmp(head, "MThd", 4) == 0)
        return kMidiChunkHeader;
    if (std::memcmp(head, "MTrk", 4) == 0)
        return kMidiChunkTrack;
    return kMidiChunkOther;
}

CTrack* GetOrCreateTrack(CSeq* seq, std::int32_t position, bool create) {
    auto& tracks = g_midiReadState.tracks;
    if (!seq || position < 0)
        return nullptr;
    if (static_cast<std::size_t>(position) < tracks.size())
        return tracks[static_cast<std::size_t>(position)];
    if (!create)
        return nullptr;
    while (tracks.size() <= static_cast<std::size_t>(position)) {
        ITopologyManager* topology = seq->GetTopology();
        std::uint32_t id = 0;
        if (!topology || FAILED(topology->AllocNodeId(&id, TRUE)))
            return nullptr;
        CTrack* track = CTrack::CreateTrack(seq, static_cast<std::int32_t>(id), 0, 1);
        if (!track)
            return nullptr;
        tracks.push_back(track);
    }
    return tracks[static_cast<std::size_t>(position)];
}

CStream* GetFirstStream(CTrack* track, bool create) {
    if (!track)
        return nullptr;
    if (track->GetStreamCount() > 0)
        return track->GetStreamAt(0);
    return create ? CStream::CreateStream(track, 0, CStream::kTrackStream) : nullptr;
}

CTrack* GetTrackForChannel(CSeq* seq, std::int32_t format, std::int32_t chunk, std::int32_t channel, bool create) {
    if (format == 0)
        return channel >= 0 && channel < 16 ? GetOrCreateTrack(seq, channel, create) : nullptr;
    return GetOrCreateTrack(seq, std::max(chunk, 0), create);
}

CStream* GetStreamForChannel(CSeq* seq, std::int32_t format, std::int32_t chunk, std::int32_t channel,
                             bool create) {
    return GetFirstStream(GetTrackForChannel(seq, format, chunk, channel, create), create);
}

bool IsAtTrackChunkEnd(const MidiByteSource& in) {
    const std::size_t left = in.Left();
    if (left == 0 || (left == 1 && (in.Position() & 1)))
        return true;
    if (left < 8 || std::memcmp(in.At(in.Position()), "MTrk", 4) != 0)
        return false;
    const std::uint8_t* l = in.At(in.Position() + 4);
    const std::uint32_t length = (std::uint32_t{l[0]} << 24) | (std::uint32_t{l[1]} << 16) | (std::uint32_t{l[2]} << 8) | l[3];
    return length <= left - 8;
}

std::int32_t ParseMidiTrack(MidiByteSource& in, CSeq* seq, std::int32_t chunk, std::int32_t* bankCounter,
                            std::int32_t format, std::uint32_t chunkLength, CSeq::FileResult* result) {
    if (!seq || !bankCounter || !result || !g_midiReadState.pending || !g_midiReadState.queue) {
        if (result)
            *result = kFileResultFailed;
        return 0;
    }
    TrackChunkParser parser(in, seq, chunk, bankCounter, format, chunkLength, result);
    return parser.Run();
}

std::int32_t FlushUnhandledMidiEvents(CSeq* seq) {
    auto& kept = g_midiReadState.unhandled;
    CSeqBagSet* bags = seq ? seq->GetBagSet() : nullptr;
    if (kept.empty())
        return 1;
    if (!bags)
        return 0;
    const char16_t* name = u"UnhandledMIDIEvents_-1";
    std::vector<std::uint8_t> data;
    CSeqBag* old = nullptr;
    if (bags->FindBag(name, &old) && old) {
        data.assign(old->GetData(), old->GetData() + old->GetSize());
        bags->RemoveBag(name, TRUE);
    }
    data.insert(data.end(), kept.begin(), kept.end());
    kept.clear();
    CSeqBag* bag = CSeqBag::Create();
    if (!bag)
        return 0;
    bag->SetName(name);
    if (!bag->SetData(data.data(), static_cast<std::uint32_t>(data.size())) || !bags->AddBag(bag)) {
        CSeqBag::Delete(bag);
        return 0;
    }
    return 1;
}

std::u16string NormalizeMidiLineEnds(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\r' && c != u'\n') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n') && text[i + 1] != c)
            ++i;
        out += u"\r\n";
    }
    return out;
}
