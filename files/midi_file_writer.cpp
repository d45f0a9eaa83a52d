/*
 * Writes a project as a Standard MIDI File of format 0 or 1, bare or wrapped in a RIFF "RMID"
 * form. StartWrite fills a WriteContext and an export copy. Tracks are merged into that copy and
 * sorted, and a TrackChunkWriter then turns it into one chunk, merging maps, note-offs, events and
 * lyrics by tick. All bytes pass through MidiFileOut, which buffers them and patches the lengths
 * in once they are known. Everything shares one result value: it must be success before a
 * MidiFileOut is made, and as soon as it is anything else, buffered bytes are dropped and the
 * loops stop.
 */
#include "files/midi_file_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "files/midi_export_copy.h"
#include "files/midi_file_options.h"
#include "files/project_file.h"
#include "interfaces/engine_state.h"
#include "midi/sysx/sysx_bank.h"
#include "model/events/event.h"
#include "model/project/seq_bag.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/tempo_map.h"
#include "platform/system/text.h"

namespace {

using FileResult = CSeq::FileResult;
constexpr FileResult kNotExported = 0;
// Ticks are 32-bit, so the end of a note, summed in 64 bits, is capped here before it is queued.
constexpr std::int32_t kLastTick = 0x7FFFFFFF;
// A bank event carries a 16-bit number; from this value up it is not looked up and the event
// writes nothing.
constexpr std::int32_t kBankNumberLimit = 8192;
constexpr std::size_t kLyricSyllableLimit = 255;
// One less than 255, since a newline is added to each line after the cut.
constexpr std::size_t kNotesLineLimit = 254;

// The bytes of one write, buffered ahead of the file. A refused write,
// seek or position sets the result to 5 once; everything after is dropped.
class MidiFileOut {
public:
    // Output starts at the file's current position, so Position and the patch offsets are absolute
    // file offsets even when something was written before. The file and the result must outlive
    // this object, because the destructor still uses both.
    MidiFileOut(CStreamFile* file, FileResult* result) : m_file(file), m_result(result) {
        m_buffer.resize(kCapacity);
        if (file->GetPosition(&m_base) != CStreamFile::Status::kOk)
            Fail();
    }
    // The last buffered bytes reach the file only here or through a patch. A caller that lets
    // another writer continue in the same file must end this object's scope first.
    ~MidiFileOut() { Flush(); }
    MidiFileOut(const MidiFileOut&) = delete;
    MidiFileOut& operator=(const MidiFileOut&) = delete;

    // Reads the caller's result rather than a state of its own, so a refusal set outside, such as
    // kNotExported, also stops the output and discards what is still buffered.
    bool Ok() const { return *m_result == kFileSuccess; }
    // Counts the buffered bytes too, so an offset can be noted before its bytes are in the file.
    std::uint64_t Position() const { return m_base + m_used; }

    void Byte(std::uint8_t b) {
        if (m_used == kCapacity)
            Flush();
        m_buffer[m_used++] = b;
    }
    // Copies in pieces that fit the buffer, so a block larger than the whole buffer, such as a
    // long system exclusive dump, is split over several flushes.
    void Bytes(const void* data, std::size_t count) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        while (count > 0) {
            if (m_used == kCapacity)
                Flush();
            const std::size_t n = std::min(count, kCapacity - m_used);
            std::memcpy(m_buffer.data() + m_used, p, n);
            m_used += n;
            p += n;
            count -= n;
        }
    }
    void Text(const char* four) { Bytes(four, 4); }
    void BigEndian16(std::uint32_t v) {
        Byte(static_cast<std::uint8_t>(v >> 8));
        Byte(static_cast<std::uint8_t>(v));
    }
    void BigEndian32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            Byte(static_cast<std::uint8_t>(v >> shift));
    }
    void LittleEndian32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            Byte(static_cast<std::uint8_t>(v >> shift));
    }
    // A variable-length quantity: 7 bits a byte, high first; the largest a
    // file can hold is 0x0FFFFFFF.
    void VarLen(std::uint32_t value) { Commit(PutVarLen(Room(4), value)); }

    // Room for `count` more bytes (at most the buffer's size) written
    // through the pointer and handed back with Commit: a run of small
    // fields then costs one check instead of one per byte.
    std::uint8_t* Room(std::size_t count) {
        // Flush empties the buffer even when the write is refused, so after it there is room for
        // any count up to kCapacity and the pointer stays inside the buffer.
        if (kCapacity - m_used < count)
            Flush();
        return m_buffer.data() + m_used;
    }
    // The end pointer must come from the last Room call, with no other output in between: the fill
    // level is computed from it alone.
    void Commit(const std::uint8_t* end) {
        m_used = static_cast<std::size_t>(end - m_buffer.data());
    }
    // Writes one to four bytes, each but the last with its top bit set. For example 480 gives 480
    // >> 7 = 3 and 480 & 0x7F = 0x60, so the bytes are 83 60. The cap keeps value >> 21 within 7
    // bits and the length within the four bytes callers reserve.
    static std::uint8_t* PutVarLen(std::uint8_t* at, std::uint32_t value) {
        value = std::min<std::uint32_t>(value, 0x0FFFFFFF);
        if (value >= 1u << 21)
            *at++ = static_cast<std::uint8_t>(0x80 | (value >> 21));
        if (value >= 1u << 14)
            *at++ = static_cast<std::uint8_t>(0x80 | ((value >> 14) & 0x7F));
        if (value >= 1u << 7)
            *at++ = static_cast<std::uint8_t>(0x80 | ((value >> 7) & 0x7F));
        *at++ = static_cast<std::uint8_t>(value & 0x7F);
        return at;
    }

    bool Flush() {
        // After a failure the buffer is emptied without writing, so callers can go on storing
        // bytes without running past its end.
        if (!Ok()) {
            m_used = 0;
            return false;
        }
        if (m_used == 0)
            return true;
        std::uint32_t put = 0;
        const bool ok = m_file->Write(m_buffer.data(), static_cast<std::uint32_t>(m_used), &put) ==
                        CStreamFile::Status::kOk;
        m_base += m_used;
        m_used = 0;
        if (!ok)
            Fail();
        return ok;
    }
    // Overwrites four bytes at an earlier position and comes back to the end.
    void Patch(std::uint64_t at, const std::uint8_t bytes[4]) {
        // The field to patch may still lie in the buffer, so everything is written out first.
        // After that m_base is the end of the output, the place to return to.
        if (!Flush())
            return;
        const std::uint64_t end = m_base;
        std::uint64_t moved = 0;
        std::uint32_t put = 0;
        if (m_file->Seek(static_cast<std::int64_t>(at), SEEK_SET, &moved) !=
                CStreamFile::Status::kOk ||
            m_file->Write(bytes, 4, &put) != CStreamFile::Status::kOk ||
            m_file->Seek(static_cast<std::int64_t>(end), SEEK_SET, &moved) !=
                CStreamFile::Status::kOk)
            Fail();
    }
    void PatchBigEndian32(std::uint64_t at, std::uint32_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24),
                                   static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        Patch(at, b);
    }
    void PatchLittleEndian32(std::uint64_t at, std::uint32_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 24)};
        Patch(at, b);
    }
    // Keeps the first result that is not success, so a refusal set earlier is not turned into a
    // write failure.
    void Fail() {
        if (*m_result == kFileSuccess)
            *m_result = kFileResultWriteFailed;
    }

private:
    // Also the largest count Room can serve.
    static constexpr std::size_t kCapacity = 1 << 16;
    CStreamFile* m_file;
    FileResult* m_result;
    std::uint64_t m_base = 0;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_used = 0;
};

std::string Ansi(const CString& text) {
    return platform::text::toAnsi(text.str());
}

// Note-offs still owed, earliest first; equal ticks in the order queued.
// Most come due in the order they are queued (notes that do not overlap
// much): those wait in a plain queue, and only one due before the queue's
// last goes to a heap.
class NoteOffQueue {
public:
    // The status is that of the note-on: a note-off goes out as the same message with velocity 0,
    // which lets running status carry on across both. The order number settles equal ticks.
    struct Entry {
        std::uint64_t order;
        std::int32_t tick;
        std::uint8_t key;
        std::uint8_t status;
    };
    [[gnu::always_inline]] void Push(std::int32_t tick, std::uint8_t key, std::uint8_t status) {
        const std::uint64_t order = m_next++;
        // The plain queue stays sorted because it takes only ticks not before its last one.
        // Pushing 480, 960 and 720 puts 720 in the heap, and Pop then yields 480, 720, 960.
        if (QueueEmpty() || tick >= m_queue[m_tail - 1].tick) {
            // Slots already popped are not reused until the queue runs empty, so the storage grows
            // with the longest stretch in which some note-off was waiting.
            if (m_tail == m_queue.size())
                m_queue.resize(std::max<std::size_t>(64, m_queue.size() * 2));
            Entry& entry = m_queue[m_tail++];
            entry.order = order;
            entry.tick = tick;
            entry.key = key;
            entry.status = status;
        } else {
            m_heap.push(Entry{order, tick, key, status});
        }
    }
    bool Empty() const { return QueueEmpty() && m_heap.empty(); }
    // The earliest tick; only while not empty.
    std::int32_t NextTick() const { return FromQueue() ? m_queue[m_head].tick : m_heap.top().tick; }
    // Call only while not empty: with nothing in the queue it reads the top of the heap unchecked.
    Entry Pop() {
        if (!FromQueue()) {
            Entry e = m_heap.top();
            m_heap.pop();
            return e;
        }
        Entry e = m_queue[m_head++];
        if (QueueEmpty()) {
            // Starting over at the front reuses the storage already allocated.
            m_head = 0;
            m_tail = 0;
        }
        return e;
    }

private:
    struct Later {
        // The priority queue keeps its greatest element on top, so "later" counts as greater to
        // bring the earliest tick, then the lowest order, to the top.
        bool operator()(const Entry& a, const Entry& b) const {
            return a.tick != b.tick ? a.tick > b.tick : a.order > b.order;
        }
    };
    bool QueueEmpty() const { return m_head == m_tail; }
    bool FromQueue() const {
        // The queue's head is taken when the heap is empty or its top comes later. Order numbers
        // are unique, so the two can't compare equal.
        return !QueueEmpty() && (m_heap.empty() || Later()(m_heap.top(), m_queue[m_head]));
    }
    // Entries m_head..m_tail of m_queue are waiting.
    std::vector<Entry> m_queue;
    std::size_t m_head = 0;
    std::size_t m_tail = 0;
    std::priority_queue<Entry, std::vector<Entry>, Later> m_heap;
    std::uint64_t m_next = 0;
};

// The conductor's kept meta events: (tick, bytes from 0xFF on).
struct UnhandledMeta {
    // In the project's internal unit; converted to file ticks when written.
    std::int32_t tick;
    std::vector<std::uint8_t> bytes;
};

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Each record in the bag is a big-endian 32-bit tick, a big-endian 32-bit length and that many
// bytes. A project without the bag gives an empty list. The records keep the bag's order, and the
// merge looks only at the first one not yet written.
std::vector<UnhandledMeta> LoadUnhandledMidiEvents(CSeq* seq) {
    std::vector<UnhandledMeta> out;
    CSeqBagSet* bags = seq->GetBagSet();
    CSeqBag* bag = nullptr;
    if (!bags || !bags->FindBag(u"UnhandledMIDIEvents_-1", &bag) || !bag || !bag->GetData())
        return out;
    const std::uint8_t* p = bag->GetData();
    const std::size_t size = bag->GetSize();
    std::size_t at = 0;
    // A record cut short ends the list.
    while (size - at >= 8) {
        const std::uint32_t tick = ReadBigEndian32(p + at);
        const std::uint32_t length = ReadBigEndian32(p + at + 4);
        at += 8;
        // The length is compared with what remains rather than added to the offset, so a huge
        // value can't wrap around. Since at never passes size, size - at can't wrap either.
        if (length > size - at || tick > 0x7FFFFFFF)
            break;
        out.push_back(
            {static_cast<std::int32_t>(tick), std::vector<std::uint8_t>(p + at, p + at + length)});
        at += length;
    }
    return out;
}

// What one write keeps for all its chunks.
struct WriteContext {
    // Filled by StartWrite and then read through a reference by each chunk writer, so it has to
    // outlive them.
    CSeq* seq = nullptr;
    std::int32_t timebase = 960;
    // When 960 is the time base times a power of two, a time is scaled by
    // a shift (that power) instead of a division; -1 otherwise.
    std::int32_t timeShift = 0;
    bool cablePorts = false;
    bool rolandLyrics = true;
    // Room left before the music for reset messages sent at the start.
    bool leadIn = false;
    // In internal ticks. ComputeResetLeadIn leaves it alone when no room is needed, so the initial
    // 0 is what makes the no-shift case work.
    std::int32_t leadTicks = 0;
    std::vector<UnhandledMeta> unhandled;
};

// One track chunk being written.
class TrackChunkWriter {
public:
    // Keeps references only, and its running status, previous time and note-offs belong to a
    // single chunk. Use a new writer for each chunk, as a delta in a track counts from that
    // track's own start.
    TrackChunkWriter(MidiFileOut& out, const WriteContext& context, const CMidiExportCopy& copy)
        : m_out(out), m_context(context), m_copy(copy) {}

    void Write(bool conductor, CStream* loopClip);

private:
    // Turns an internal tick into a file tick. With a time base of 480 the shift is 1, so tick
    // 1921 becomes 960. Negative ticks and time bases without such a shift go through the general
    // conversion.
    std::int64_t FileTime(std::int32_t tick) const {
        if (m_context.timeShift >= 0 && tick >= 0)
            return tick >> m_context.timeShift;
        return TicksToFileTicks(tick, m_context.timebase);
    }
    // The delta to a file time, never negative; the time becomes the
    // previous one.
    void Delta(std::int64_t fileTime) {
        // An event due before the last written time is written with delta 0, at that last time,
        // because a file can't step back.
        const std::int64_t delta = std::max<std::int64_t>(fileTime - m_previous, 0);
        m_out.VarLen(static_cast<std::uint32_t>(std::min<std::int64_t>(delta, 0x0FFFFFFF)));
        m_previous += delta;
    }
    // A delta counted from the previous event, not from a time.
    void RelativeDelta(std::uint32_t delta) {
        // Moves the previous time on as well, so a later event given by its absolute time gets a
        // correspondingly smaller delta.
        m_out.VarLen(delta);
        m_previous += delta;
    }
    // A meta event ends running status, so the next channel message must spell out its status byte
    // again.
    void Meta(std::uint8_t type, const void* data, std::size_t length) {
        m_out.Byte(0xFF);
        m_out.Byte(type);
        m_out.VarLen(static_cast<std::uint32_t>(length));
        m_out.Bytes(data, length);
        m_running = 0;
    }
    void TextMeta(std::uint8_t type, const std::string& text) {
        Meta(type, text.data(), text.size());
    }
    // Returns whether the meta event was written and has thereby used up the delta. On false
    // nothing was written, and the caller must give the delta to its next event.
    bool PortMeta(std::int32_t port, std::uint32_t delta) {
        if (!m_context.cablePorts)
            return false;
        RelativeDelta(delta);
        const std::uint8_t b = static_cast<std::uint8_t>(port);
        Meta(0x21, &b, 1);
        return true;
    }
    void SysxPackets(const std::uint8_t* data, std::size_t length, std::uint32_t delta);
    void BankEvent(std::int64_t fileTime, std::int32_t number);
    // Leaves the status byte out when it equals the last one written. The delta must already have
    // been written.
    void Status(std::uint8_t status) {
        if (status != m_running)
            m_out.Byte(status);
        m_running = status;
    }
    // A channel message of one or two data bytes at a file time, with
    // running status, written as one run of bytes.
    [[gnu::always_inline]] void ChannelMessage(std::int64_t fileTime, std::uint8_t status,
                                               std::uint8_t first, std::uint8_t second,
                                               bool twoBytes) {
        const std::int64_t delta = std::max<std::int64_t>(fileTime - m_previous, 0);
        m_previous += delta;
        // Seven bytes at most: four of delta, one status and two of data.
        std::uint8_t* at = m_out.Room(8);
        at = MidiFileOut::PutVarLen(
            at, static_cast<std::uint32_t>(std::min<std::int64_t>(delta, 0x0FFFFFFF)));
        if (status != m_running)
            *at++ = status;
        m_running = status;
        *at++ = first;
        if (twoBytes)
            *at++ = second;
        m_out.Commit(at);
    }
    void OpeningEvents(bool conductor, CStream* loopClip);
    void NotesLines(const std::u16string& notes);
    void AutoSendBanks();
    void WriteMeter(std::size_t index);
    void WriteEvent(const MidiExportEvent& item);
    // The next item of the maps: 0 meter, 1 tempo, 2 kept meta, 3 marker.
    void WriteMapItem(int source, std::size_t& meter, std::size_t& tempo, std::size_t& kept,
                      std::size_t& marker);
    void WriteLyric(std::int64_t fileTime, const CString& text);
    // The events of a track chunk whose own events stay in their stream:
    // note-offs, listed events and in-place events, in that order on a tie.
    void WriteWithInPlace();
    // The end of track, and the chunk's length patched in.
    void Finish(std::uint64_t lengthAt);

    MidiFileOut& m_out;
    const WriteContext& m_context;
    const CMidiExportCopy& m_copy;
    // File time of the last event written, in file ticks, not internal ones.
    std::int64_t m_previous = 0;
    // Zero means no running status, as no channel message has that status byte.
    std::uint8_t m_running = 0;
    NoteOffQueue m_noteOffs;
    std::int32_t m_lastBeats = -1;
    std::int32_t m_lastDenominator = -1;
    std::int32_t m_lastKey = std::numeric_limits<std::int32_t>::min();
};

// Splits the data into its F0..F7 messages and writes each as one event with a length that leaves
// out the F0: F0 41 F7 becomes F0 02 41 F7. The first takes the delta and the rest follow at 0.
// Writing stops at the first byte that is not F0 where a message should start, or at a message
// without F7. If no message is found, not even the delta is written, so the time stays unchanged.
void TrackChunkWriter::SysxPackets(const std::uint8_t* data, std::size_t length,
                                   std::uint32_t delta) {
    std::size_t at = 0;
    bool first = true;
    while (at < length && data[at] == 0xF0) {
        const void* end = std::memchr(data + at, 0xF7, length - at);
        if (!end)
            break;
        const std::size_t stop =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data) + 1;
        RelativeDelta(first ? delta : 0);
        first = false;
        m_out.Byte(0xF0);
        m_out.VarLen(static_cast<std::uint32_t>(stop - at - 1));
        m_out.Bytes(data + at + 1, stop - at - 1);
        m_running = 0;
        at = stop;
    }
}

void TrackChunkWriter::BankEvent(std::int64_t fileTime, std::int32_t number) {
    CSysxBank* bank =
        number < kBankNumberLimit ? FindSysxBankByNumber(m_context.seq, number) : nullptr;
    if (!bank)
        return;
    // The delta is worked out before any output, since either the port event or the first packet
    // may carry it, but not both.
    const std::int64_t delta = std::max<std::int64_t>(fileTime - m_previous, 0);
    const auto rest = static_cast<std::uint32_t>(std::min<std::int64_t>(delta, 0x0FFFFFFF));
    const bool ported = PortMeta(bank->GetPort(), rest);
    SysxPackets(bank->GetData(), bank->GetSize(), ported ? 0 : rest);
    // Goes back to port 0 after a bank sent elsewhere, so what follows in the chunk doesn't
    // inherit the bank's port.
    if (bank->GetPort() >= 1)
        PortMeta(0, 0);
}

void TrackChunkWriter::NotesLines(const std::u16string& notes) {
    // A leading '@' is not written as part of the text.
    std::size_t at = !notes.empty() && notes[0] == u'@' ? 1 : 0;
    while (at < notes.size()) {
        const std::size_t stop = notes.find_first_of(u"\r\n", at);
        const std::size_t end = stop == std::u16string::npos ? notes.size() : stop;
        // What exceeds the limit on a line is dropped, not carried over to another event.
        std::u16string line = notes.substr(at, std::min(end - at, kNotesLineLimit));
        line += u'\n';
        RelativeDelta(0);
        TextMeta(0x01, platform::text::toAnsi(line));
        // Skips a whole run of line ends, so blank lines between texts vanish: "@a\r\n\r\nb" gives
        // the two events "a\n" and "b\n".
        at = notes.find_first_not_of(u"\r\n", end);
        if (at == std::u16string::npos)
            break;
    }
}

// Sends the auto-send banks in ascending number, the first at delta 0 and the others one file tick
// apart. A port event is written only where the port changes, and then takes the bank's delta.
// With port events on, banks on ports 0, 0 and 1 give port 0, bank, bank one tick later, port 1
// another tick later with its bank, and finally port 0 one tick after that.
void TrackChunkWriter::AutoSendBanks() {
    CSeq* seq = m_context.seq;
    bool first = true;
    bool portWritten = false;
    std::int32_t lastPort = std::numeric_limits<std::int32_t>::min();
    // Numbers may have gaps, so the search runs over the numbers and ends early once as many banks
    // were found as the project has.
    for (std::int32_t n = 0, seen = 0;
         n < ISysxBank::kSysxBankLimit && seen < seq->GetSysxBankCount(); ++n) {
        CSysxBank* bank = FindSysxBankByNumber(seq, n);
        if (!bank)
            continue;
        ++seen;
        if (!bank->IsAutoSend())
            continue;
        std::uint32_t delta = first ? 0 : 1;
        first = false;
        if (bank->GetPort() != lastPort) {
            lastPort = bank->GetPort();
            if (PortMeta(lastPort, delta)) {
                portWritten = true;
                delta = 0;
            }
        }
        SysxPackets(bank->GetData(), bank->GetSize(), delta);
    }
    if (portWritten && lastPort > 0)
        PortMeta(0, 1);
}

// Writes what stands before the merged events. A plain track gets its port and name, and the
// conductor gets the project's texts, offset and banks. These use relative deltas, so the one-tick
// steps between banks move the previous time on and events due earlier than that follow with delta
// 0.
void TrackChunkWriter::OpeningEvents(bool conductor, CStream* loopClip) {
    CSeq* seq = m_context.seq;
    if (!conductor) {
        // A track without MIDI output (any negative port) names no port.
        if (m_copy.GetPort() >= 0)
            PortMeta(m_copy.GetPort(), 0);
        if (!m_copy.GetTrackName().IsEmpty()) {
            RelativeDelta(0);
            TextMeta(0x03, Ansi(m_copy.GetTrackName()));
        }
        return;
    }
    if (loopClip) {
        CStreamLoopRemix* remix = loopClip->GetLoopRemix();
        if (remix && remix->IsLoopClip() && loopClip->GetStreamClass() != CStream::kClassAudio) {
            // The beat count is stored as two 7-bit halves, hence the cap at 0x3FFF. For 200 beats
            // the bytes are 1 and 72.
            const std::uint32_t beats = std::min<std::uint32_t>(remix->GetBeats(), 0x3FFF);
            const std::uint8_t data[9] = {
                0x00,
                0x01,
                0x21,
                0x10,
                0x03,
                static_cast<std::uint8_t>(beats >> 7),
                static_cast<std::uint8_t>(beats & 0x7F),
                static_cast<std::uint8_t>(remix->GetFollowPitch() ? 1 : 0),
                static_cast<std::uint8_t>(remix->GetRootNote() & 0x0F)};
            RelativeDelta(0);
            Meta(0x7F, data, sizeof data);
        }
    }
    // Title and subtitle both become track name events, so their order is what tells them apart.
    for (const std::int32_t index : {kTextTitle, kTextSubtitle}) {
        const CString text = seq->GetText(index);
        if (!text.IsEmpty()) {
            RelativeDelta(0);
            TextMeta(0x03, Ansi(text));
        }
    }
    const std::pair<std::int32_t, std::uint8_t> texts[] = {
        {kTextCopyright, 0x02}, {kTextAuthor, 0x01}, {kTextInstructions, 0x01}};
    for (const auto& [index, type] : texts) {
        const CString text = seq->GetText(index);
        if (!text.IsEmpty()) {
            RelativeDelta(0);
            TextMeta(type, Ansi(text));
        }
    }
    NotesLines(seq->GetText(kTextNotes).str());
    // An offset of 0 frames is not written. The frame rate code shares the first byte with the
    // hour, which keeps only the low five bits.
    if (const CTempoMap* tempo = seq->GetTempoMap(); tempo && tempo->GetSmpteOffset() != 0) {
        std::int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
        tempo->FramesToHmsf(tempo->GetSmpteOffset(), &hours, &minutes, &seconds, &frames);
        const std::uint8_t data[5] = {
            static_cast<std::uint8_t>(tempo->GetMtcRateCode() | (hours & 0x1F)),
            static_cast<std::uint8_t>(minutes), static_cast<std::uint8_t>(seconds),
            static_cast<std::uint8_t>(frames), 0};
        RelativeDelta(0);
        Meta(0x54, data, sizeof data);
    }
    if (seq->GetMidiFileFormat()) {
        const std::uint8_t mark[3] = {0x00, 0x00, 0x41};
        RelativeDelta(0);
        Meta(0x7F, mark, sizeof mark);
    }
    AutoSendBanks();
}

// One map entry holds both time signature and key, and each is written only when it differs from
// the last one written. The first entry writes both whatever their values. When both are written,
// the second Delta comes out as 0, so they fall on the same time.
void TrackChunkWriter::WriteMeter(std::size_t index) {
    const MidiExportMeter& meter = m_copy.GetMeters()[index];
    const bool first = index == 0;
    const std::int64_t at = FileTime(meter.tick);
    if (first || meter.beats != m_lastBeats || meter.denominatorCode != m_lastDenominator) {
        // The denominator is a power of two, and the third data byte is the number of MIDI clocks
        // per metronome click: code 2, a quarter, gives 96 >> 2 = 24, and code 3 gives 12. The
        // clamp keeps the shift valid and its result at 1 or more.
        const std::int32_t code = std::clamp(meter.denominatorCode, 0, 6);
        const std::uint8_t data[4] = {static_cast<std::uint8_t>(meter.beats),
                                      static_cast<std::uint8_t>(meter.denominatorCode),
                                      static_cast<std::uint8_t>(96 >> code), 8};
        Delta(at);
        Meta(0x58, data, sizeof data);
        m_lastBeats = meter.beats;
        m_lastDenominator = meter.denominatorCode;
    }
    if (first || meter.key != m_lastKey) {
        const std::uint8_t data[2] = {
            static_cast<std::uint8_t>(static_cast<std::int8_t>(meter.key)), 0};
        Delta(at);
        Meta(0x59, data, sizeof data);
        m_lastKey = meter.key;
    }
}

void TrackChunkWriter::WriteLyric(std::int64_t fileTime, const CString& text) {
    const std::u16string& whole = text.str();
    // Without the Roland style the whole text goes into one lyric event, line ends included.
    if (!m_context.rolandLyrics) {
        Delta(fileTime);
        TextMeta(0x05, platform::text::toAnsi(whole));
        return;
    }
    // The syllable ends at the first NUL, line end, space or hyphen. The explicit length of 5 is
    // needed because the set itself begins with a NUL. When none is found, the minimum turns the
    // search result into the text's size.
    const std::size_t stop =
        std::min(whole.find_first_of(std::u16string_view(u"\0\r\n -", 5)), whole.size());
    std::u16string syllable = whole.substr(0, std::min(stop, kLyricSyllableLimit));
    // A hyphen means the word goes on, so no space is added: "Hel-" is written as "Hel", and "lo"
    // as "lo ".
    if (stop >= whole.size() || whole[stop] != u'-')
        syllable += u' ';
    Delta(fileTime);
    TextMeta(0x05, platform::text::toAnsi(syllable));
    bool firstBreak = true;
    for (std::size_t i = stop; i < whole.size(); ++i) {
        if (whole[i] != u'\r' && whole[i] != u'\n')
            continue;
        RelativeDelta(0);
        // Of the text behind the syllable only the line ends are written, each as its own event at
        // the same time. The first becomes "\r" and later ones "\n", whichever character stood
        // there, so "lo\r\n" gives "lo ", "\r" and "\n".
        TextMeta(0x05, firstBreak ? "\r" : "\n");
        firstBreak = false;
    }
}

// Kinds that carry their own framing are handled in the first switch, and plain channel messages
// in the second. A kind with no case in either writes nothing, not even a delta, so timing is
// unaffected.
void TrackChunkWriter::WriteEvent(const MidiExportEvent& item) {
    const CEvent& event = *item.event;
    const std::int64_t at = FileTime(item.tick);
    const std::uint8_t kind = item.Kind();
    switch (kind) {
        case CEvent::SYSX:
            // The bank number is stored low byte first.
            BankEvent(at, event.GetData()[0] | (event.GetData()[1] << 8));
            return;
        case CEvent::SYSXDATA: {
            const std::int64_t delta = std::max<std::int64_t>(at - m_previous, 0);
            SysxPackets(event.GetSysxData(), event.GetSysxLength(),
                        static_cast<std::uint32_t>(std::min<std::int64_t>(delta, 0x0FFFFFFF)));
            return;
        }
        case CEvent::kRawMidi:
            Delta(at);
            m_out.Bytes(event.GetRawData(), event.GetRawDataLength());
            // The raw bytes may hold a status of their own, so running status can't be relied on
            // after them.
            m_running = 0;
            return;
        case CEvent::TEXT:
            Delta(at);
            TextMeta(0x01, Ansi(event.GetText()));
            return;
        case CEvent::RPN:
        case CEvent::NRPN: {
            const std::uint8_t status =
                static_cast<std::uint8_t>(CEvent::CONTROL | (item.kindByte & 0x0F));
            const std::int32_t number = event.GetControlNumber();
            const std::int32_t value = event.GetControlValue();
            const bool rpn = kind == CEvent::RPN;
            // Parameter number first, high half then low half, and the value after it: a receiver
            // applies data entry (6 and 38) to the parameter selected last. Each 14-bit number is
            // split in two, so a value of 8192 is sent as 64 and 0.
            const std::uint8_t pairs[4][2] = {{static_cast<std::uint8_t>(rpn ? 101 : 99),
                                               static_cast<std::uint8_t>((number >> 7) & 0x7F)},
                                              {static_cast<std::uint8_t>(rpn ? 100 : 98),
                                               static_cast<std::uint8_t>(number & 0x7F)},
                                              {6, static_cast<std::uint8_t>((value >> 7) & 0x7F)},
                                              {38, static_cast<std::uint8_t>(value & 0x7F)}};
            // The four messages take one file tick each, and start early so that the last falls on
            // the event's own time: for 960 they are at 957 to 960. They can't start before the
            // previous event, so at time 0 they run from 0 to 3 and later events due before 3 move
            // there.
            const std::int64_t start = std::max(at - 3, m_previous);
            for (int i = 0; i < 4; ++i) {
                Delta(start + i);
                Status(status);
                m_out.Byte(pairs[i][0]);
                m_out.Byte(pairs[i][1]);
            }
            return;
        }
        default:
            break;
    }
    const std::uint8_t status = item.kindByte;
    switch (kind) {
        case CEvent::NOTE: {
            const std::uint8_t key = item.key & 0x7F;
            ChannelMessage(at, status, key, item.velocity & 0x7F, true);
            // The end is kept in internal ticks and converted only when written, so note-offs
            // compare directly with event ticks. A negative duration counts as 0.
            const std::int64_t off = std::int64_t{item.tick} + std::max(item.duration, 0);
            m_noteOffs.Push(static_cast<std::int32_t>(std::min<std::int64_t>(off, kLastTick)), key,
                            status);
            break;
        }
        case CEvent::KEYAFT:
            ChannelMessage(at, status, event.GetKey() & 0x7F, event.GetPressure() & 0x7F, true);
            break;
        case CEvent::CONTROL:
            ChannelMessage(at, status, static_cast<std::uint8_t>(event.GetControlNumber() & 0x7F),
                           static_cast<std::uint8_t>(event.GetControlValue() & 0x7F), true);
            break;
        case CEvent::PATCH:
            // A program change has one data byte; the 0 passed as the second is not written.
            ChannelMessage(at, status, event.GetPatchNumber() & 0x7F, 0, false);
            break;
        case CEvent::CHANAFT:
            ChannelMessage(at, status, event.GetPressure() & 0x7F, 0, false);
            break;
        case CEvent::WHEEL:
            // The wheel's low seven bits come first, then the high ones, as in the message itself.
            ChannelMessage(at, status, event.GetData()[0] & 0x7F, event.GetData()[1] & 0x7F, true);
            break;
        default:
            break;
    }
}

// Writes the item under the cursor of the chosen map and moves only that cursor on. The source
// numbers must match the order of the tick array in Write.
void TrackChunkWriter::WriteMapItem(int source, std::size_t& meter, std::size_t& tempo,
                                    std::size_t& kept, std::size_t& marker) {
    const auto& tempos = m_copy.GetTempos();
    const auto& markers = m_copy.GetMarkers();
    const auto& unhandled = m_context.unhandled;
    switch (source) {
        case 0:
            WriteMeter(meter++);
            break;
        case 1: {
            // The file holds microseconds per quarter note in three bytes, hence the cap at
            // 0xFFFFFF. 120 beats per minute is 500000, written as 07 A1 20.
            const std::uint32_t micros = static_cast<std::uint32_t>(
                std::min<std::int64_t>(TempoToMicrosPerQuarter(tempos[tempo].tempo), 0xFFFFFF));
            const std::uint8_t data[3] = {static_cast<std::uint8_t>(micros >> 16),
                                          static_cast<std::uint8_t>(micros >> 8),
                                          static_cast<std::uint8_t>(micros)};
            Delta(FileTime(tempos[tempo].tick));
            Meta(0x51, data, sizeof data);
            ++tempo;
            break;
        }
        case 2:
            Delta(FileTime(unhandled[kept].tick));
            // The kept bytes already include the 0xFF, type and length, so they go out unchanged
            // after the delta.
            m_out.Bytes(unhandled[kept].bytes.data(), unhandled[kept].bytes.size());
            m_running = 0;
            ++kept;
            break;
        default: {
            const std::int64_t at = FileTime(markers[marker].tick);
            Delta(at);
            TextMeta(0x06, Ansi(markers[marker].name));
            m_previous = at;
            ++marker;
            break;
        }
    }
}

void TrackChunkWriter::WriteWithInPlace() {
    const CMidiExportCopy& copy = m_copy;
    // A copy of its own: the loop's byte stores cannot alias it, so its
    // fields stay in registers.
    const MidiExportInPlace inPlace = copy.GetInPlace();
    const std::size_t listed = copy.GetEventCount();
    std::size_t next = 0;
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    // Writes the note-offs and listed events due up to `tick` (note-offs
    // first on a tie); kNone writes them all.
    auto writeDue = [&](std::int64_t tick) {
        while (m_out.Ok()) {
            const std::int64_t offTick = m_noteOffs.Empty() ? kNone : m_noteOffs.NextTick();
            const std::int64_t listTick = next < listed ? copy.GetEvent(next).tick : kNone;
            // The test against kNone is what ends the final call: there the limit itself is kNone,
            // which an exhausted source would otherwise meet.
            if (offTick <= listTick && offTick <= tick && offTick != kNone) {
                const NoteOffQueue::Entry off = m_noteOffs.Pop();
                ChannelMessage(FileTime(off.tick), off.status, off.key, 0, true);
            } else if (listTick <= tick && listTick != kNone) {
                WriteEvent(copy.GetEvent(next++));
            } else {
                return;
            }
        }
    };
    // The in-place events set the pace: before each one, whatever is due up to its tick is
    // written. This relies on their standing in tick order, as nothing here sorts them.
    for (std::int32_t index = 0; index < inPlace.count && m_out.Ok(); ++index) {
        const CEvent& event = inPlace.events[index];
        std::int32_t tick = 0;
        if (!inPlace.Tick(event, &tick))
            continue;
        if (next == listed) {
            // Once the listed events are written only note-offs can be due.
            while (!m_noteOffs.Empty() && m_noteOffs.NextTick() <= tick) {
                const NoteOffQueue::Entry off = m_noteOffs.Pop();
                ChannelMessage(FileTime(off.tick), off.status, off.key, 0, true);
            }
        } else if ((!m_noteOffs.Empty() && m_noteOffs.NextTick() <= tick) ||
                   copy.GetEvent(next).tick <= tick) {
            writeDue(tick);
        }
        const std::uint8_t status = inPlace.KindByte(event);
        switch (CEvent::MaskKind(status)) {
            case CEvent::NOTE: {
                std::uint8_t key = 0;
                std::uint8_t velocity = 0;
                std::int32_t duration = 0;
                inPlace.Note(event, &key, &velocity, &duration);
                ChannelMessage(FileTime(tick), status, key, velocity, true);
                const std::int64_t off = std::int64_t{tick} + duration;
                // Queued after its note-on is written, so even a note of length 0 gets its
                // note-off behind it. Ends past the last tick are capped to it.
                m_noteOffs.Push(static_cast<std::int32_t>(std::min<std::int64_t>(off, kLastTick)),
                                key, status);
                break;
            }
            case CEvent::CONTROL: {
                // A controller's number and value are its first two data bytes.
                const std::uint8_t* data = event.GetData();
                ChannelMessage(FileTime(tick), status, data[0] & 0x7F, data[1] & 0x7F, true);
                break;
            }
            // Kinds other than notes and controllers are first turned into a list-style item, so
            // WriteEvent handles them as it does listed ones. An event for which no item is made
            // is skipped.
            default: {
                MidiExportEvent item;
                if (copy.InPlaceEvent(index, &item))
                    WriteEvent(item);
                break;
            }
        }
    }
    // Notes may sound past the last in-place event, and listed events may follow it.
    writeDue(kNone);
}

void TrackChunkWriter::Write(bool conductor, CStream* loopClip) {
    m_out.Text("MTrk");
    // The length isn't known yet, so its place is noted before the four zero bytes that Finish
    // overwrites.
    const std::uint64_t lengthAt = m_out.Position();
    m_out.BigEndian32(0);
    OpeningEvents(conductor, loopClip);
    // In-place events are written by their own loop, which knows neither maps nor lyrics. The
    // conductor therefore always takes the general path below.
    if (!conductor && m_copy.GetInPlace().count > 0) {
        WriteWithInPlace();
        Finish(lengthAt);
        return;
    }

    const CMidiExportCopy& stream = m_copy;
    const auto& meters = m_copy.GetMeters();
    const auto& tempos = m_copy.GetTempos();
    const auto& markers = m_copy.GetMarkers();
    const auto& unhandled = m_context.unhandled;
    std::size_t meter = 0, tempo = 0, kept = 0, marker = 0;
    // Lyrics and other events share one list but have a cursor each. This finds the next item of
    // the wanted sort from a position on, or the event count when there is none.
    auto nextOf = [&](std::size_t from, bool lyric) {
        while (from < stream.GetEventCount() &&
               (stream.GetEvent(from).Kind() == CEvent::LYRIC) != lyric)
            ++from;
        return from;
    };
    std::size_t event = nextOf(0, false);
    std::size_t lyric = nextOf(0, true);
    const std::size_t count = stream.GetEventCount();
    // Without lyrics every item is an event: no search for the next one.
    const bool anyLyric = lyric < count;
    // Wider than any tick, so that an item at the last tick is written too.
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    while (m_out.Ok()) {
        const std::int64_t offTick = m_noteOffs.Empty() ? kNone : m_noteOffs.NextTick();
        const std::int64_t eventTick = event < count ? stream.GetEvent(event).tick : kNone;
        const std::int64_t lyricTick = lyric < count ? stream.GetEvent(lyric).tick : kNone;
        // On equal ticks the maps come first (meter, tempo, kept metas,
        // markers), then note-offs, events and lyrics.
        if (conductor) {
            const std::array<std::int64_t, 4> ticks = {
                meter < meters.size() ? meters[meter].tick : kNone,
                tempo < tempos.size() ? tempos[tempo].tick : kNone,
                kept < unhandled.size() ? unhandled[kept].tick : kNone,
                marker < markers.size() ? markers[marker].tick : kNone,
            };
            // Yields the first of equal smallest ticks, so the array's order decides ties: a time
            // signature comes before a tempo at the same tick.
            const auto best = std::min_element(ticks.begin(), ticks.end());
            if (*best != kNone && *best <= std::min({offTick, eventTick, lyricTick})) {
                WriteMapItem(static_cast<int>(best - ticks.begin()), meter, tempo, kept, marker);
                continue;
            }
        }
        // Note-offs win ties, so a key struck again on the tick where its earlier note ends is
        // released first and then sounds anew.
        if (offTick != kNone && offTick <= eventTick && offTick <= lyricTick) {
            const NoteOffQueue::Entry off = m_noteOffs.Pop();
            ChannelMessage(FileTime(off.tick), off.status, off.key, 0, true);
        } else if (eventTick != kNone && eventTick <= lyricTick) {
            WriteEvent(stream.GetEvent(event));
            // The search skips lyrics, which have their own cursor.
            event = anyLyric ? nextOf(event + 1, false) : event + 1;
        } else if (lyricTick != kNone) {
            WriteLyric(FileTime(stream.GetEvent(lyric).tick),
                       stream.GetEvent(lyric).event->GetText());
            lyric = nextOf(lyric + 1, true);
        } else {
            break;
        }
    }
    Finish(lengthAt);
}

// Ends the track directly after its last event and fills in the length, which counts neither the
// "MTrk" code nor the length field. In a file starting at 0, an empty first chunk has its length
// at 18 and ends at 26, so 26 - 18 - 4 = 4 is stored: just the end-of-track event with its delta.
void TrackChunkWriter::Finish(std::uint64_t lengthAt) {
    if (!m_out.Ok())
        return;
    m_out.VarLen(0);
    m_out.Byte(0xFF);
    m_out.Byte(0x2F);
    m_out.Byte(0);
    const std::uint64_t end = m_out.Position();
    m_out.PatchBigEndian32(lengthAt, static_cast<std::uint32_t>(end - lengthAt - 4));
}

// The time base must lie in 1..0x7FFF: a set top bit would mark the division as frame-based. The
// track count has 16 bits and is capped to fit.
void WriteHeader(MidiFileOut& out, std::int32_t format, std::int32_t tracks,
                 std::int32_t timebase) {
    out.Text("MThd");
    out.BigEndian32(6);
    out.BigEndian16(static_cast<std::uint32_t>(format));
    out.BigEndian16(static_cast<std::uint32_t>(std::min(tracks, 0xFFFF)));
    out.BigEndian16(static_cast<std::uint32_t>(timebase));
}

// The start both formats share: the options, the time base, the refusal to
// switch projects under a playing engine, and the export copy with its maps
// moved by the reset lead-in. Null (result 0) when nothing may be written.
bool EnginePlays() {
    // No engine at all counts as not playing.
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsPlaying();
}

// Must run before a MidiFileOut is created: when it returns null, the caller leaves without having
// put anything in the file.
std::unique_ptr<CMidiExportCopy> StartWrite(CSeq* seq, WriteContext* context, FileResult* result) {
    ReadMidiFileOptions();
    std::unique_ptr<CMidiExportCopy> copy;
    if (!EnginePlays())
        copy = CMidiExportCopy::Create(seq);
    if (!copy) {
        *result = kNotExported;
        return nullptr;
    }
    context->seq = seq;
    const std::int32_t timebase = seq->GetTimebase();
    // A division the header cannot hold (or that times nothing) keeps the
    // internal unit instead.
    context->timebase = timebase > 0 && timebase <= 0x7FFF ? timebase : 960;
    context->timeShift = -1;
    // Finds the power of two that leads from the time base to 960: 480 gives 1, 120 gives 3, and
    // 384 has none and keeps -1. FileTime may use the shift only when this matches exactly.
    for (std::int32_t shift = 0; shift < 8; ++shift) {
        if (context->timebase << shift == 960)
            context->timeShift = shift;
    }
    context->cablePorts = GetUseCableMetaEvents() != 0;
    context->rolandLyrics = GetMidiFileOptions().rolandStyleLyrics != 0;
    std::int32_t measures = 0;
    // The lead-in has to be known before the maps are copied, and the same ticks are later passed
    // to MergeTrack, so that maps and events move together.
    context->leadIn = ComputeResetLeadIn(seq, &context->leadTicks, &measures) != 0;
    copy->CopyMaps(context->leadTicks, measures);
    return copy;
}

// Merges all tracks into the one copy and writes it as a single conductor chunk, so maps, events
// and lyrics are interleaved in one track.
void WriteFormat0(CStreamFile* file, CSeq* seq, FileResult* result) {
    WriteContext context;
    std::unique_ptr<CMidiExportCopy> copy = StartWrite(seq, &context, result);
    if (!copy)
        return;
    MidiFileOut out(file, result);
    WriteHeader(out, 0, 1, context.timebase);
    copy->ClearStream();
    for (CTrack* track : GetExportTracks(seq)) {
        // At this point only the 14 header bytes are buffered. With the result no longer success
        // they are dropped when out is destroyed, and the file gets none of this write.
        if (!copy->MergeTrack(track, false, context.leadIn, context.leadTicks)) {
            *result = kNotExported;
            return;
        }
    }
    // Tracks are merged one after another, while the chunk writer needs the events in tick order.
    copy->SortStream();
    context.unhandled = LoadUnhandledMidiEvents(seq);
    // The header announces one chunk: a project without tracks still gets
    // its conductor.
    TrackChunkWriter(out, context, *copy).Write(true, nullptr);
}

// Writes a conductor chunk with the maps and texts, then one chunk per export track. One copy
// serves them all: its maps feed the conductor, and its stream is cleared and refilled for each
// track.
void WriteFormat1(CStreamFile* file, CSeq* seq, std::int32_t loopInfo, FileResult* result) {
    WriteContext context;
    std::unique_ptr<CMidiExportCopy> copy = StartWrite(seq, &context, result);
    if (!copy)
        return;
    const std::vector<CTrack*> tracks = GetExportTracks(seq);
    MidiFileOut out(file, result);
    // Announces the conductor as well, hence one more than the tracks.
    WriteHeader(out, 1, 1 + static_cast<std::int32_t>(tracks.size()), context.timebase);
    CStream* loopClip = nullptr;
    // Loop information describes a single clip, so it is considered only when the first track
    // holds exactly one.
    if (loopInfo && !tracks.empty() && tracks.front()->GetStreamCount() == 1)
        loopClip = tracks.front()->GetStreamAt(0);
    context.unhandled = LoadUnhandledMidiEvents(seq);
    TrackChunkWriter(out, context, *copy).Write(true, loopClip);
    // Kept meta events are written by the conductor alone, so their memory can go before the
    // tracks are handled.
    context.unhandled.clear();
    for (CTrack* track : tracks) {
        if (*result != kFileSuccess)
            break;
        copy->ClearStream();
        // By now the chunks before this track may already be in the file, as finishing a chunk
        // flushes it. A refusal here stops the export but doesn't take them back.
        if (!copy->MergeTrack(track, true, context.leadIn, context.leadTicks, true)) {
            *result = kNotExported;
            break;
        }
        copy->SortStream();
        TrackChunkWriter(out, context, *copy).Write(false, nullptr);
    }
}

// Sets the result to success, which MidiFileOut needs to write anything at all. Without a result
// pointer nothing can be reported, and the call does nothing.
bool CheckArguments(CStreamFile* file, CSeq* seq, FileResult* result) {
    if (!result)
        return false;
    if (!file || !seq) {
        *result = kNotExported;
        return false;
    }
    *result = kFileSuccess;
    return true;
}

}  // namespace

void WriteMidiFileFormat0(CStreamFile* file, CSeq* seq, CSeq::FileResult* result) {
    if (CheckArguments(file, seq, result))
        WriteFormat0(file, seq, result);
}

void WriteMidiFileFormat1(CStreamFile* file, CSeq* seq, std::int32_t loopInfo,
                          CSeq::FileResult* result) {
    if (CheckArguments(file, seq, result))
        WriteFormat1(file, seq, loopInfo, result);
}

void WriteRiffMidiFile(CStreamFile* file, CSeq* seq, std::int32_t format,
                       CSeq::FileResult* result) {
    if (!CheckArguments(file, seq, result))
        return;
    // The engine is checked here as well as in StartWrite, because by then the RIFF header would
    // already be in the file.
    if ((format != 0 && format != 1) || EnginePlays()) {
        *result = kNotExported;
        return;
    }
    std::uint64_t riffAt = 0;
    std::uint64_t dataAt = 0;
    {
        // The block ends this buffer's life so the header is in the file before the MIDI writer,
        // with a buffer of its own, takes the file's position as its start. Both lengths are 0
        // until the end.
        MidiFileOut out(file, result);
        out.Text("RIFF");
        riffAt = out.Position();
        out.LittleEndian32(0);
        out.Text("RMID");
        out.Text("data");
        dataAt = out.Position();
        out.LittleEndian32(0);
    }
    if (*result != kFileSuccess)
        return;
    if (format == 0)
        WriteFormat0(file, seq, result);
    else
        WriteFormat1(file, seq, 0, result);
    if (*result != kFileSuccess)
        return;
    MidiFileOut out(file, result);
    const std::uint64_t dataEnd = out.Position();
    // The length excludes its own field. With 25 bytes of MIDI data, dataAt is 16 and the data
    // ends at 45, so 45 - 16 - 4 = 25.
    const auto dataLength = static_cast<std::uint32_t>(dataEnd - dataAt - 4);
    out.PatchLittleEndian32(dataAt, dataLength);
    // RIFF chunks are padded to an even size. The pad byte isn't part of the data length, which is
    // why that is computed first, but the outer length counts it: in the example the file ends at
    // 46 and the RIFF length is 46 - 4 - 4 = 38.
    if ((dataLength & 1) && out.Ok())
        out.Byte(0);
    out.Flush();
    const std::uint64_t riffEnd = out.Position();
    out.PatchLittleEndian32(riffAt, static_cast<std::uint32_t>(riffEnd - riffAt - 4));
}
