/*
 * Turns a MIDI file into one list of timed channel messages and plays it on output port 0 with
 * one-shot multimedia timers. ReadMidiPreviewEvents gathers messages and tempo changes in ticks,
 * sorts both and converts ticks to microseconds; Open stores the result. Play notes the start time
 * and arms a timer; the callback sends what is due and arms the next one until the list runs out.
 * m_lock guards the play state, and the methods ending in Locked need it held. Halt has to kill
 * the timer with the lock released, because the callback takes the same lock.
 */
#include "ui/dialogs/files/midi_file_preview.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "files/midi_track_parser.h"
#include "midi/ports/port_selection.h"
#include "platform/system/clock.h"
#include "platform/system/mci.h"
#include "platform/system/mmtimer.h"
#include "platform/system/text.h"
#include "platform/ui/message_loop.h"

namespace {

constexpr std::uint32_t kPreviewDefaultTempo = 500000;  // microseconds a quarter note
// Upper limit for a message's time, about 142 years. A double holds whole numbers of this size
// exactly, and capping there keeps the conversion to an integer within range.
constexpr std::uint64_t kPreviewLatestUs = std::uint64_t{1} << 52;

struct PreviewTimedMessage {
    std::uint64_t tick;
    std::uint32_t message;
};
struct PreviewTempoChange {
    std::uint64_t tick;
    std::uint32_t usPerQuarter;
};

// 7 bits a byte, high bit for more; a number longer than four bytes is not one of this format.
bool PreviewVarLen(MidiByteSource& in, std::uint32_t* value) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t b = 0;
        if (!in.ReadByte(&b))
            return false;
        // FF 7F gives 127 * 128 + 127 = 16383.
        v = v << 7 | (b & 0x7Fu);
        if ((b & 0x80) == 0) {
            *value = v;
            return true;
        }
    }
    return false;
}

// The channel messages and tempo changes of one track chunk whose data are `in` (bounded to
// the chunk); what follows damage in the chunk is dropped.
void ReadPreviewTrack(MidiByteSource in, std::vector<PreviewTimedMessage>& messages,
                      std::vector<PreviewTempoChange>& tempos) {
    // Ticks are counted from the start of the track, in 64 bits because the sum of many 28-bit
    // deltas can outgrow 32.
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (in.Left() > 0) {
        std::uint32_t delta = 0;
        std::uint8_t status = 0;
        if (!PreviewVarLen(in, &delta) || !in.ReadByte(&status))
            return;
        tick += delta;
        if (status == 0xFF) {
            std::uint8_t type = 0;
            std::uint32_t length = 0;
            // Checking the length against what is left of the chunk means that the 3-byte read and
            // the skip below have their bytes, so their results need no test.
            if (!in.ReadByte(&type) || !PreviewVarLen(in, &length) || length > in.Left())
                return;
            if (type == 0x2F)
                return;
            if (type == 0x51 && length == 3) {
                std::uint8_t b[3] = {};
                in.Read(b, 3);
                const std::uint32_t tempo =
                    std::uint32_t{b[0]} << 16 | std::uint32_t{b[1]} << 8 | b[2];
                // 07 A1 20 gives 500000 microseconds a quarter note. A tempo of 0 is dropped,
                // since it would put everything after it at the same moment.
                if (tempo > 0)
                    tempos.push_back({tick, tempo});
                continue;
            }
            in.Skip(length);
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            std::uint32_t length = 0;
            if (!PreviewVarLen(in, &length) || !in.Skip(length))
                return;
            continue;
        }
        if (status > 0xF0)
            return;  // no other system message belongs in a track
        std::uint8_t first = 0;
        if (status >= 0x80) {
            running = status;
            if (!in.ReadByte(&first))
                return;
        } else {
            if (running == 0)
                return;  // data without a status to run on
            first = status;
        }
        std::uint8_t second = 0;
        const std::uint8_t kind = running & 0xF0;
        // Kinds 0xC0 and 0xD0 have one data byte; for them `second` stays 0 in the packed message.
        if (kind != 0xC0 && kind != 0xD0 && !in.ReadByte(&second))
            return;
        // A data byte with its high bit set means the track is out of step, so the rest of it is
        // given up while the messages found so far are kept.
        if (first >= 0x80 || second >= 0x80)
            return;
        // Packed in the layout of a short MIDI message: 90 3C 64 becomes 0x643C90.
        messages.push_back(
            {tick, running | std::uint32_t{first} << 8 | std::uint32_t{second} << 16});
    }
}

}  // namespace

bool ReadMidiPreviewEvents(const std::uint8_t* data, std::size_t size,
                           std::vector<MidiPreviewEvent>* out) {
    if (!out)
        return false;
    // Emptied before any check of the data, so a failure never leaves an earlier file's events
    // behind.
    out->clear();
    if (!data)
        return false;
    MidiByteSource in(data, size);
    CSeq::FileResult result = 0;
    std::uint32_t length = 0;
    if (ReadMidiChunkHeader(in, &length, &result) != kMidiChunkHeader || length < 6) {
        // A file with a 128-byte prefix before its header.
        if (!in.Seek(128) || ReadMidiChunkHeader(in, &length, &result) != kMidiChunkHeader ||
            length < 6)
            return false;
    }
    // Kept so that the whole header can be skipped by its stated length, even when it is longer
    // than the 6 bytes read here.
    const std::size_t headerData = in.Position();
    std::uint8_t header[6] = {};
    if (!in.Read(header, sizeof header))
        return false;
    // The track count in bytes 2 and 3 is not used; tracks are found by walking the chunks.
    const std::uint32_t format = std::uint32_t{header[0]} << 8 | header[1];
    const std::uint32_t division = std::uint32_t{header[4]} << 8 | header[5];
    if (format > 1 || division == 0)
        return false;
    // Microseconds a tick: from the tempo for musical time, fixed for frame time.
    double frameUsPerTick = 0;
    if (division & 0x8000) {
        // The high byte is the negated frame rate and the low byte the ticks in a frame. 0xE728
        // means 25 frames of 40 ticks, so 1000 ticks a second and 1000 microseconds a tick. A rate
        // of 29 stands for 29.97.
        const int frames = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        const int perFrame = static_cast<int>(division & 0xFF);
        if (frames <= 0 || perFrame == 0)
            return false;
        const double rate = frames == 29 ? 30000.0 / 1001.0 : frames;
        frameUsPerTick = 1e6 / (rate * perFrame);
    }
    // The length is at least 6 by now, so the subtraction cannot wrap. The result is then a
    // success with an empty list.
    if (length - 6 > in.Size() - in.Position())
        return true;  // nothing but the header
    in.Seek(headerData + length);

    std::vector<PreviewTimedMessage> messages;
    std::vector<PreviewTempoChange> tempos;
    while (in.Left() >= 8) {
        const std::int32_t kind = ReadMidiChunkHeader(in, &length, &result);
        const std::size_t start = in.Position();
        // A chunk that claims more than the file holds is cut to what is there, so a truncated
        // last track still gives its messages.
        const std::size_t chunkSize = std::min<std::size_t>(length, in.Left());
        if (kind == kMidiChunkTrack)
            ReadPreviewTrack(MidiByteSource(in.At(start), chunkSize), messages, tempos);
        if (!in.Skip(chunkSize))
            break;
    }
    // Play order: by time, and at one time in the order of the tracks and within each.
    std::stable_sort(
        messages.begin(), messages.end(),
        [](const PreviewTimedMessage& a, const PreviewTimedMessage& b) { return a.tick < b.tick; });
    // Stable as well, so that of several tempo changes at one tick the last in track order takes
    // effect.
    std::stable_sort(
        tempos.begin(), tempos.end(),
        [](const PreviewTempoChange& a, const PreviewTempoChange& b) { return a.tick < b.tick; });

    out->reserve(messages.size());
    // Times are built from segments of constant tempo: segmentUs is the time at segmentTick, and
    // usPerTick applies from there. With division 480, the default tempo up to tick 960 and 250000
    // after it, a message at tick 1440 falls at 1000000 + 250000 = 1250000 microseconds.
    std::size_t nextTempo = 0;
    std::uint64_t segmentTick = 0;
    double segmentUs = 0;
    double usPerTick =
        frameUsPerTick > 0 ? frameUsPerTick : double{kPreviewDefaultTempo} / division;
    for (const PreviewTimedMessage& m : messages) {
        // Frame time has a fixed tick length, so tempo changes are ignored there. Both lists are
        // sorted, so nextTempo only moves forward.
        while (frameUsPerTick == 0 && nextTempo < tempos.size() &&
               tempos[nextTempo].tick <= m.tick) {
            segmentUs += static_cast<double>(tempos[nextTempo].tick - segmentTick) * usPerTick;
            segmentTick = tempos[nextTempo].tick;
            usPerTick = static_cast<double>(tempos[nextTempo].usPerQuarter) / division;
            ++nextTempo;
        }
        const double us = segmentUs + static_cast<double>(m.tick - segmentTick) * usPerTick;
        const std::uint64_t time = us >= static_cast<double>(kPreviewLatestUs)
                                       ? kPreviewLatestUs
                                       : static_cast<std::uint64_t>(us + 0.5);
        out->push_back({time, m.message});
    }
    return true;
}

// The timer callback holds a raw pointer to this object, so the timer has to be gone before the
// members are.
CMidiFilePreview::~CMidiFilePreview() {
    Close();
}

// The old file is closed first, so a failure leaves nothing open. Reading and parsing happen
// without the lock, which is taken only to store the finished list.
bool CMidiFilePreview::Open(const std::u16string& path) {
    Close();
    std::ifstream file(platform::text::toUtf8(path), std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // Covers an empty file and also a failed tellg, which gives -1.
    if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes)
        return false;
    file.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size))
        return false;
    std::vector<MidiPreviewEvent> events;
    if (!ReadMidiPreviewEvents(bytes.data(), bytes.size(), &events))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_events = std::move(events);
    m_open = true;
    return true;
}

bool CMidiFilePreview::Play(HWND notify) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open || m_playing || GetMidiOutPortCount() <= 0)
        return false;
    m_next = 0;
    m_sounding.fill(0);
    m_notify = notify;
    m_startNs = platform::monotonicNanos();
    m_playing = true;
    // The lock is held while the timer is armed. A callback that fires at once must wait, and by
    // then finds its id in m_timer.
    if (!ArmLocked(0)) {
        m_playing = false;
        m_notify = nullptr;
        return false;
    }
    return true;
}

void CMidiFilePreview::Stop(HWND notify) {
    Halt();
    // Halt has cleared m_notify, so a play stopped midway does not post the success notice as
    // well.
    if (notify)
        PostMessageW(notify, MM_MCINOTIFY, MCI_NOTIFY_ABORTED, 0);
}

// Halt comes first so that no callback can still be going through the events when they are
// cleared.
void CMidiFilePreview::Close() {
    Halt();
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.clear();
    m_events.shrink_to_fit();
    m_open = false;
}

bool CMidiFilePreview::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open;
}

bool CMidiFilePreview::IsPlaying() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_playing;
}

// Clearing m_playing under the lock keeps a waiting callback from sending or arming again. Holding
// the lock across timeKillEvent could deadlock: the kill would wait for a callback that waits for
// the lock. Notes are silenced last, when no callback can start another.
void CMidiFilePreview::Halt() {
    std::uint32_t timer = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_playing = false;
        m_notify = nullptr;
        timer = m_timer;
        m_timer = 0;
    }
    // Waits for a callback that runs; one that waits for the lock finds the play over.
    if (timer)
        timeKillEvent(timer);
    std::lock_guard<std::mutex> lock(m_lock);
    SilenceLocked();
}

void CMidiFilePreview::TimerProc(std::uint32_t timerId, std::uint32_t, std::uintptr_t user,
                                 std::uintptr_t, std::uintptr_t) {
    reinterpret_cast<CMidiFilePreview*>(user)->OnTimer(timerId);
}

void CMidiFilePreview::OnTimer(std::uint32_t timerId) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A callback left over from an earlier play carries another id and must not advance this one.
    if (!m_playing || timerId != m_timer)
        return;
    m_timer = 0;  // a one-shot timer is gone once it fired
    // Measured from the start of the play and not from the previous callback, so late timers do
    // not add up to a drift.
    const std::int64_t elapsed = platform::monotonicNanos() - m_startNs;
    const std::uint64_t nowUs = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) / 1000 : 0;
    // Sends all that is due, so a chord goes out in one callback and a late callback catches up.
    while (m_next < m_events.size() && m_events[m_next].timeUs <= nowUs)
        SendLocked(m_events[m_next++].message);
    if (m_next < m_events.size() && ArmLocked(nowUs))
        return;
    // The last message went out (or the next could not be timed): the play is over.
    SilenceLocked();
    m_playing = false;
    if (m_notify)
        PostMessageW(m_notify, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 0);
    m_notify = nullptr;
}

bool CMidiFilePreview::ArmLocked(std::uint64_t nowUs) {
    // Used when the next message is already due, or when the list is empty; an empty list then
    // ends in OnTimer with the ordinary success notice.
    std::uint64_t delayMs = 1;
    if (m_next < m_events.size() && m_events[m_next].timeUs > nowUs)
        delayMs =
            std::clamp<std::uint64_t>((m_events[m_next].timeUs - nowUs + 999) / 1000, 1, 1000000);
    // The delay was rounded up so the timer does not aim before the message: 1500 microseconds
    // ahead gives 2 ms. A wait above the 1000000 ms limit fires early, finds nothing due and arms
    // again.
    m_timer = timeSetEvent(static_cast<std::uint32_t>(delayMs), 1, &CMidiFilePreview::TimerProc,
                           reinterpret_cast<std::uintptr_t>(this), TIME_ONESHOT);
    return m_timer != 0;
}

void CMidiFilePreview::SendLocked(std::uint32_t message) {
    const std::uint32_t kind = message & 0xF0;
    // One slot for each channel and key: channel 2, key 60 is 2 * 128 + 60 = 316.
    const std::size_t note = (message & 0x0F) * 128 + ((message >> 8) & 0x7F);
    // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
    const bool on = kind == 0x90 && (message >> 16) != 0;
    // The counter is one byte; another strike would wrap it to 0 and the note would no longer be
    // silenced.
    if (on && m_sounding[note] == 0xFF)
        return;  // a key struck this often without release is not struck again
    PortSendShort(0, message);
    if (on)
        ++m_sounding[note];
    else if ((kind == 0x80 || kind == 0x90) && m_sounding[note] > 0)
        --m_sounding[note];
}

// Sends one note-off for each strike still counted, not one for each key. The counters end at 0,
// so a second call sends nothing. Slot 316 becomes 0x3C82: channel 2, key 60.
void CMidiFilePreview::SilenceLocked() {
    for (std::size_t note = 0; note < m_sounding.size(); ++note) {
        for (; m_sounding[note] > 0; --m_sounding[note])
            PortSendShort(0, 0x80u | static_cast<std::uint32_t>(note / 128) |
                                 static_cast<std::uint32_t>(note % 128) << 8);
    }
}
