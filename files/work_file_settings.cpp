/*
 * Turns the settings chunks of older work files into the state of the open project. A reader takes
 * a chunk's body through InWrkChunk, decodes little-endian fields and sets them on the sequence,
 * its tempo and meter maps or its metronome. Some settings pass between chunks: the timebase on
 * the sequence scales later play ranges and loop points, and the key signature kept in the load
 * state goes into meter records that have none of their own. Chunk order therefore matters, and
 * where two chunks carry the same setting the later one wins. Failures are reported through the
 * context's result.
 */
#include "files/work_file_settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "files/project_file.h"
#include "model/project/metronome.h"
#include "model/seq/seq_props.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/system/text.h"
#include "resources/string_table.h"

namespace {

using FileResult = CSeq::FileResult;

// One whole tick in the 48.16 times the sequence keeps: the low 16 bits hold the fraction.
constexpr std::int64_t kOneTick = 0x10000;
// In hundredths of a beat per minute, so this is 100.00.
constexpr std::int32_t kDefaultTempo = 10000;
// A build whose files this program refuses to read.
constexpr FileResult kFileResultOldBuild = 6;

// The bytes are joined as unsigned values, so a set top bit makes the result negative without
// shifting into a sign bit.
std::int32_t Le32(const std::uint8_t* b) {
    return static_cast<std::int32_t>(std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) |
                                     (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
}

// The result runs from 0 to 65535 and is not sign-extended: FF FF gives 65535. Metronome words
// that need a sign go through Signed instead.
std::int32_t Le16(const std::uint8_t* b) {
    return b[0] | (b[1] << 8);
}

std::int64_t Le64(const std::uint8_t* b) {
    std::uint64_t raw = 0;
    // Runs from the highest byte down, as the last byte stored is the most significant.
    for (int i = 7; i >= 0; --i)
        raw = (raw << 8) | b[i];
    return static_cast<std::int64_t>(raw);
}

// A tick count at the file's timebase as a 48.16 time at 960 per quarter.
std::int64_t ScaledToNative(CSeq* seq, std::int64_t ticks) {
    // Uses the timebase the sequence has at the moment of the call, so the file's timebase must
    // have been applied before any chunk that needs scaling.
    const std::int64_t timebase = seq->GetTimebase();
    if (timebase <= 0)
        return ticks * kOneTick;
    // Multiplies before dividing to keep the fraction of a tick. At a timebase of 480, 240 ticks
    // become 480 native ticks, or 480 * 0x10000. A 32-bit tick count cannot overflow the product.
    return ticks * kOneTick * kNativeTimebase / timebase;
}

// Sharps (positive) or flats (negative) of the twelve keys the older
// settings store by index.
constexpr std::array<std::int32_t, 12> kKeyByIndex = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, 5};

// Stored codes are renumbered, not copied: 3 becomes 2 and 4 becomes 3. The code 2 and unknown
// ones mean 0.
std::uint32_t PendingRefreshOf(std::uint8_t stored) {
    switch (stored) {
        case 1: return 1;
        case 3: return 2;
        case 4: return 3;
        default: return 0;
    }
}

// A timebase the project can take; 0 would divide every later scaling by
// zero and is refused with 2.
bool ApplyTimebase(WrkReadContext& context, std::int64_t timebase) {
    // The value arrives in 64 bits so that an unsigned 32-bit one with its top bit set is seen as
    // too large, not as negative, and the cast in the last test is reached only by values that
    // fit.
    if (timebase <= 0 || timebase > 0x7FFFFFFF || FAILED(context.seq->SetTimebase(static_cast<std::int32_t>(timebase)))) {
        *context.result = kFileResultFailed;
        return false;
    }
    return true;
}

// Tempo records share their frame: a default entry at tick 0, the records,
// then everything that follows the tempos is worked out again.
template <class ReadEntry>
void ReadTempoRecords(WrkReadContext& context, WrkBodyReader& in, std::uint32_t count, ReadEntry readEntry) {
    // Shared by the three tempo chunks, which differ only in the width of their count and in the
    // layout that readEntry decodes. readEntry returns false when a record cannot be read.
    CSeq* seq = context.seq;
    CTempoMap* map = seq->GetTempoMap();
    if (!map) {
        *context.result = kFileResultNoAudioSide;
        return;
    }
    // Gives the map a tempo from the song's start even when the chunk has no records or its first
    // one comes later.
    CTempoEntry initial;
    initial.tempo = kDefaultTempo;
    initial.tick = 0;
    int at = 0;
    map->InsertEntry(seq, initial, &at);
    for (std::uint32_t i = 0; i < count; ++i) {
        CTempoEntry entry;
        if (!readEntry(in, &entry))
            break;
        if (!map->InsertEntry(seq, entry, &at)) {
            *context.result = kFileResultNoAudioSide;
            break;
        }
    }
    // Reached after a broken-off loop too, so the map is consistent for the records that did get
    // in.
    map->Recalculate(seq, 0);
    seq->SetShuttleProps(seq->GetShuttleProps());
    // Adding half a tick before the shift rounds to the nearest whole tick: 1.5 ticks is 0x18000,
    // which becomes 0x20000 and gives 2, while 1.25 gives 1.
    seq->SetNowWholeTicks(static_cast<std::int32_t>((seq->GetNowTicks() + 0x8000) >> 16));
}

template <class ReadEntry>
void ReadMeterRecords(WrkReadContext& context, WrkBodyReader& in, ReadEntry readEntry) {
    // Unlike the tempo reader, this one reads the count itself, as both meter chunks store it in
    // 16 bits, and it inserts no default entry.
    CMeterMap* map = context.seq->GetMeterMap();
    if (!map) {
        *context.result = kFileResultNoAudioSide;
        return;
    }
    std::uint16_t count = 0;
    if (!in.U16(&count))
        return;
    for (std::uint16_t i = 0; i < count; ++i) {
        CMeterEntry entry;
        if (!readEntry(in, &entry))
            break;
        if (!map->InsertEntry(entry)) {
            *context.result = kFileResultNoAudioSide;
            break;
        }
    }
    // Also runs when a record failed, so the entries already inserted are worked out.
    map->Recalculate(0);
}

// Skips the chunk whole in files of revision 10 or later.
bool SkippedFromRevision10(WrkReadContext& context) {
    // True means the chunk has already been passed over, so the caller must return at once; going
    // on to InWrkChunk would read from the wrong place in the file.
    if (IsOlderWrkRevision())
        return false;
    SkipWrkChunk(context.file, context.result);
    return true;
}

// Skips leading spaces and stops at the first character that is not a digit, so " 12b" gives 12.
// Text without a number, or one too large for 32 bits, gives 0, because from_chars then leaves the
// value as it was.
std::int32_t LeadingNumber(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const char* first = text.data();
    while (first != end && *first == ' ')
        ++first;
    std::from_chars(first, end, value);
    return value;
}

}  // namespace

void ParseWrkVersion(std::string_view text, std::int32_t* major, std::int32_t* middle, std::int32_t* last) {
    *major = LeadingNumber(text);
    const std::size_t lastDot = text.rfind('.');
    if (lastDot == std::string_view::npos) {
        *middle = 0;
        *last = 0;
        return;
    }
    *last = LeadingNumber(text.substr(lastDot + 1));
    const std::string_view head = text.substr(0, lastDot);
    const std::size_t middleDot = head.rfind('.');
    *middle = middleDot == std::string_view::npos ? LeadingNumber(head) : LeadingNumber(head.substr(middleDot + 1));
}

// Decodes a fixed block of 89 bytes by offset and changes nothing if the block cannot be read
// whole. The key signature it leaves in the load state is what ReadWrkMeterOlder puts into its
// entries, so the key reaches only meter chunks read after this one.
void ReadWrkProjectSettingsOlder(WrkReadContext& context) {
    if (SkippedFromRevision10(context))
        return;
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint8_t b[89];
        if (!in.Bytes(b, sizeof b))
            return;
        CSeq* seq = context.seq;
        seq->SetNowTicks(static_cast<std::int64_t>(Le32(b)) * kOneTick);
        // Indices past the table stand for C major.
        CurrentWrkLoadState().keySignature = b[0x0C] < kKeyByIndex.size() ? kKeyByIndex[b[0x0C]] : 0;
        seq->SetPendingRefresh(PendingRefreshOf(b[0x0D]));

        // Starts from the present properties so that those the block does not carry keep their
        // values.
        CSeqOutputProps output(seq->GetOutputProps());
        output.ChaseOnPlay = b[0x14];
        output.ZeroControllersOnStop = b[0x11];
        output.SendSongPosition = b[0x12];
        // Stored the other way round: 0 in the file turns the setting on.
        output.SendContinue = b[0x13] == 0 ? 1 : 0;
        output.SongPositionDelay = Le16(b + 0x0F);
        seq->SetOutputProps(output);

        CSeqShuttleProps shuttle(seq->GetShuttleProps());
        shuttle.flag1 = b[0x15];
        shuttle.flag2 = b[0x1A];
        shuttle.flag3 = b[0x39];
        // The end of the range is stored before its start, hence the lower offset for thru. Both
        // are in file ticks and scaled, while the now time above is taken as it stands.
        shuttle.from = ScaledToNative(seq, Le32(b + 0x1B));
        shuttle.thru = ScaledToNative(seq, Le32(b + 0x16));
        seq->SetShuttleProps(shuttle);

        if (CMetronome* metronome = seq->GetMetronome()) {
            metronome->m_clickWhilePlaying = b[0x1F];
            metronome->m_clickWhileRecording = b[0x20];
            metronome->m_clickFlag3 = b[0x21];
            metronome->m_countInLength = b[0x22];
            metronome->m_countInUnit = CMetronome::kMeasures;
        }
        // A zero mask leaves the present input filter alone.
        if (const std::int32_t input = Le16(b + 0x26); input != 0) {
            CSeqInputProps props(seq->GetInputProps());
            props.filterMask = static_cast<std::uint32_t>(input);
            seq->SetInputProps(props);
        }
        if (CTempoMap* tempo = seq->GetTempoMap()) {
            for (std::uint32_t i = 0; i < 3; ++i)
                tempo->SetTempoRatio(i, b[0x3B + i]);
            // There are three ratios, 0 to 2, so a larger stored index selects the last.
            tempo->SelectTempoRatio(std::min<std::uint32_t>(b[0x3A], 2));
        }
        CSeqChan2Track& channels = seq->GetChan2Track();
        channels.enabled = b[0x28];
        // Sixteen bytes, 0x29 to 0x38, one for each MIDI channel.
        std::copy(b + 0x29, b + 0x39, channels.channelTrack);
        // Only these two values carry a clock setting: 0xFE turns it off and 0xFF on, by the
        // lowest bit. Other values leave it unchanged.
        if (b[0x4D] == 0xFE || b[0x4D] == 0xFF) {
            CSeqOutputProps again(seq->GetOutputProps());
            again.SendMidiClock = b[0x4D] & 1;
            seq->SetOutputProps(again);
        }
    });
}

// The block is 33 words of 32 bits, addressed by index. It is read in files of any revision, and
// its times are whole ticks that are only shifted to 48.16, not scaled by the timebase.
void ReadWrkProjectSettings(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint8_t b[33 * 4];
        if (!in.Bytes(b, sizeof b))
            return;
        const auto word = [&](int i) { return Le32(b + 4 * i); };
        CSeq* seq = context.seq;
        seq->SetPendingRefresh(static_cast<std::uint32_t>(word(0)));
        // A refused timebase ends the chunk here, with the pending refresh set but none of the
        // settings below. The cast to unsigned keeps a word with its top bit set from turning into
        // a negative number.
        if (!ApplyTimebase(context, static_cast<std::uint32_t>(word(1))))
            return;
        // Built from defaults, not from the sequence's present properties, so output settings
        // missing from this block are replaced too. Values from ReadWrkOutputPair or
        // ReadWrkOutputValue last only if those chunks come later. The same holds for the
        // transport and input properties below.
        CSeqOutputProps output;
        output.ChaseOnPlay = word(2);
        output.ZeroControllersOnStop = word(3);
        output.SendSongPosition = word(4);
        output.SendMidiClock = word(5);
        output.SendContinue = word(6);
        output.SongPositionDelay = word(7);
        seq->SetOutputProps(output);
        CSeqShuttleProps shuttle;
        shuttle.flag1 = word(8);
        shuttle.flag2 = word(9);
        shuttle.flag3 = word(10);
        shuttle.from = static_cast<std::int64_t>(word(11)) * kOneTick;
        shuttle.thru = static_cast<std::int64_t>(word(12)) * kOneTick;
        seq->SetShuttleProps(shuttle);
        if (CMetronome* metronome = seq->GetMetronome()) {
            metronome->m_clickWhilePlaying = word(13);
            metronome->m_clickWhileRecording = word(14);
            metronome->m_countInLength = word(15);
            metronome->m_countInUnit = word(16);
            metronome->m_clickFlag3 = word(17);
            metronome->m_clickFlag4 = word(18);
            metronome->m_clickFlag5 = word(19);
            metronome->m_midiPort = word(20);
            metronome->m_midiChannel = word(21);
            metronome->m_firstBeatKey = word(22);
            metronome->m_firstBeatVelocity = word(23);
            metronome->m_otherBeatKey = word(24);
            metronome->m_otherBeatVelocity = word(25);
            metronome->m_noteDuration = word(26);
        }
        CSeqInputProps input;
        // A zero mask is applied here, whereas the older block treats zero as no change.
        input.filterMask = static_cast<std::uint32_t>(word(28));
        seq->SetInputProps(input);
        if (CTempoMap* tempo = seq->GetTempoMap()) {
            for (std::uint32_t i = 0; i < 3; ++i)
                tempo->SetTempoRatio(i, static_cast<std::uint32_t>(word(29 + static_cast<int>(i))));
            tempo->SelectTempoRatio(static_cast<std::uint32_t>(word(32)));
        }
    });
}

// Tempos in this chunk are whole beats per minute.
void ReadWrkTempoWhole(WrkReadContext& context) {
    if (SkippedFromRevision10(context))
        return;
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t count = 0;
        if (!in.U16(&count))
            return;
        ReadTempoRecords(context, in, count, [](WrkBodyReader& r, CTempoEntry* entry) {
            // The full 18 bytes are taken although only six are used, so that the next record
            // starts in the right place.
            std::uint8_t b[18];
            if (!r.Bytes(b, sizeof b))
                return false;
            entry->tick = Le32(b);
            // Brought to hundredths: a stored 120 becomes 12000.
            entry->tempo = Le16(b + 8) * 100;
            return true;
        });
    });
}

// Has the record layout of ReadWrkTempoWhole, but the tempo is already in hundredths: 12050 stands
// for 120.50 and is stored unchanged.
void ReadWrkTempoHundredths(WrkReadContext& context) {
    if (SkippedFromRevision10(context))
        return;
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t count = 0;
        if (!in.U16(&count))
            return;
        ReadTempoRecords(context, in, count, [](WrkBodyReader& r, CTempoEntry* entry) {
            std::uint8_t b[18];
            if (!r.Bytes(b, sizeof b))
                return false;
            entry->tick = Le32(b);
            entry->tempo = Le16(b + 8);
            return true;
        });
    });
}

// Here the count and both fields are 32 bits wide and the tempo comes before the tick. A count
// larger than the records present does no harm to the map, as the first failed read ends the loop.
void ReadWrkTempo32(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t count = 0;
        if (!in.U32(&count))
            return;
        ReadTempoRecords(context, in, count, [](WrkBodyReader& r, CTempoEntry* entry) {
            std::int32_t tempo = 0, tick = 0;
            if (!r.I32(&tempo) || !r.I32(&tick))
                return false;
            entry->tempo = tempo;
            entry->tick = tick;
            return true;
        });
    });
}

void ReadWrkMeterOlder(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        ReadMeterRecords(context, in, [](WrkBodyReader& r, CMeterEntry* entry) {
            std::uint8_t b[12];
            if (!r.Bytes(b, sizeof b))
                return false;
            // Only the last four bytes of the record are used: the measure, the beats and the
            // denominator code.
            entry->measure = Le16(b + 8);
            entry->beats = b[10];
            entry->denominatorCode = b[11];
            // The record has no key, so the one from the project settings chunk is given to all
            // entries.
            entry->key = CurrentWrkLoadState().keySignature;
            return true;
        });
    });
}

void ReadWrkMeterKey(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        ReadMeterRecords(context, in, [](WrkBodyReader& r, CMeterEntry* entry) {
            std::uint8_t b[5];
            if (!r.Bytes(b, sizeof b))
                return false;
            entry->measure = Le16(b);
            entry->beats = b[2];
            entry->denominatorCode = b[3];
            // Signed, because flats are negative: 0xFD is -3, three flats.
            entry->key = static_cast<std::int8_t>(b[4]);
            return true;
        });
    });
}

// The stored value is 16 bits wide, so zero is the only one ApplyTimebase can refuse by range; the
// sequence may still turn down others. Chunks that scale their ticks depend on this one coming
// first.
void ReadWrkTimebase(WrkReadContext& context) {
    if (SkippedFromRevision10(context))
        return;
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t timebase = 0;
        if (in.U16(&timebase))
            ApplyTimebase(context, timebase);
    });
}

void ReadWrkSmpte(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t rate = 0;
        std::uint32_t offset = 0;
        if (!in.U16(&rate) || !in.U32(&offset))
            return;
        CTempoMap* tempo = context.seq->GetTempoMap();
        if (!tempo) {
            *context.result = kFileResultNoAudioSide;
            return;
        }
        // A stored 29 means 30 drop-frame. Rates not listed, 30 among them, fall to plain 30, so
        // an unknown rate is not an error.
        const std::uint32_t format = rate == 24   ? CTempoMap::kSmpte24
                                     : rate == 25 ? CTempoMap::kSmpte25
                                     : rate == 29 ? CTempoMap::kSmpte30Drop
                                                  : CTempoMap::kSmpte30;
        tempo->SetSmpteFormat(format);
        tempo->SetSmpteOffset(static_cast<std::int32_t>(offset));
    });
}

// This layout has one note and one velocity, which are used for first and other beats alike. The
// click switches and the count-in are not in it and stay as they are.
void ReadWrkMetronomeOldest(WrkReadContext& context) {
    if (SkippedFromRevision10(context))
        return;
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::int16_t port = 0, channel = 0, note = 0, velocity = 0;
        std::uint16_t duration = 0;
        std::uint32_t unused = 0;
        // All fields are read before the result is tested, and any result other than kFileSuccess
        // leaves the metronome untouched. The other metronome readers keep the same rule.
        if (!in.I16(&port) || !in.I16(&channel) || !in.I16(&note) || !in.I16(&velocity) ||
            !in.U16(&duration) || !in.U32(&unused) || *context.result != kFileSuccess)
            return;
        CMetronome* metronome = context.seq->GetMetronome();
        if (!metronome)
            return;
        // A negative port becomes port 0; the channel is passed on with its sign.
        metronome->m_midiPort = port < 0 ? 0 : port;
        metronome->m_midiChannel = channel;
        metronome->m_firstBeatKey = note;
        metronome->m_otherBeatKey = note;
        metronome->m_firstBeatVelocity = velocity;
        metronome->m_otherBeatVelocity = velocity;
        metronome->m_noteDuration = duration;
    });
}

namespace {

// Reads `count` 16-bit words of a metronome chunk.
bool ReadWords(WrkBodyReader& in, std::uint16_t* words, int count) {
    // The array must have room for `count` words. After a failed read the rest of it is not
    // filled, so callers test the return value before using any word.
    for (int i = 0; i < count; ++i)
        if (!in.U16(&words[i]))
            return false;
    return true;
}

// Recovers the sign of a word read as unsigned: 0xFFFF becomes -1, not 65535.
std::int32_t Signed(std::uint16_t word) {
    return static_cast<std::int16_t>(word);
}

}  // namespace

// Words 4 and 5 are read but not applied, which is why the later flags start at 6. The layout has
// no note duration, so the metronome keeps the one it had.
void ReadWrkMetronome14(WrkReadContext& context) {
    if (SkippedFromRevision10(context))
        return;
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t w[14];
        CMetronome* metronome = context.seq->GetMetronome();
        if (!ReadWords(in, w, 14) || *context.result != kFileSuccess || !metronome)
            return;
        metronome->m_clickWhilePlaying = w[0];
        metronome->m_clickWhileRecording = w[1];
        metronome->m_countInLength = w[2];
        metronome->m_clickFlag3 = w[3];
        metronome->m_clickFlag4 = w[6];
        metronome->m_clickFlag5 = w[7];
        metronome->m_firstBeatKey = Signed(w[8]);
        metronome->m_firstBeatVelocity = Signed(w[9]);
        metronome->m_otherBeatKey = Signed(w[10]);
        metronome->m_otherBeatVelocity = Signed(w[11]);
        metronome->m_midiPort = Signed(w[12]);
        metronome->m_midiChannel = Signed(w[13]);
        // The layout stores no unit, so the count-in length is taken as measures. A count-in chunk
        // read later can replace both.
        metronome->m_countInUnit = CMetronome::kMeasures;
    });
}

// Differs from the 14-word layout in two ways: the flags follow one another without a gap, and a
// note duration at word 10 moves the port and channel to 11 and 12.
void ReadWrkMetronome13(WrkReadContext& context) {
    if (SkippedFromRevision10(context))
        return;
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t w[13];
        CMetronome* metronome = context.seq->GetMetronome();
        if (!ReadWords(in, w, 13) || *context.result != kFileSuccess || !metronome)
            return;
        metronome->m_clickWhilePlaying = w[0];
        metronome->m_clickWhileRecording = w[1];
        metronome->m_countInLength = w[2];
        metronome->m_clickFlag3 = w[3];
        metronome->m_clickFlag4 = w[4];
        metronome->m_clickFlag5 = w[5];
        metronome->m_firstBeatKey = Signed(w[6]);
        metronome->m_firstBeatVelocity = Signed(w[7]);
        metronome->m_otherBeatKey = Signed(w[8]);
        metronome->m_otherBeatVelocity = Signed(w[9]);
        metronome->m_noteDuration = Signed(w[10]);
        metronome->m_midiPort = Signed(w[11]);
        metronome->m_midiChannel = Signed(w[12]);
        metronome->m_countInUnit = CMetronome::kMeasures;
    });
}

// Sets the length together with its unit. Since both metronome readers above force the unit to
// measures, this chunk's unit survives only when it comes after them.
void ReadWrkCountIn(WrkReadContext& context) {
    if (SkippedFromRevision10(context))
        return;
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t length = 0, units = 0;
        CMetronome* metronome = context.seq->GetMetronome();
        if (!in.U16(&length) || !in.U16(&units) || *context.result != kFileSuccess || !metronome)
            return;
        metronome->m_countInLength = length;
        metronome->m_countInUnit = units;
    });
}

void ReadWrkOutputPair(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t a = 0, b = 0;
        if (!in.U16(&a) || !in.U16(&b) || *context.result != kFileSuccess)
            return;
        // Works on a copy of the present properties, so only these two fields change.
        CSeqOutputProps output(context.seq->GetOutputProps());
        output.SendMmc = a;
        output.MmcDeviceId = b;
        context.seq->SetOutputProps(output);
    });
}

void ReadWrkProjectValues(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::int16_t first = 0, second = 0;
        // The two values are handed over together, so nothing is set when the second cannot be
        // read.
        if (in.I16(&first) && in.I16(&second))
            context.seq->SetLegacyProjectValues(first, second);
    });
}

void ReadWrkOutputValue(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::int16_t value = 0;
        if (!in.I16(&value))
            return;
        CSeqOutputProps output(context.seq->GetOutputProps());
        // The older layout's one clock port; a negative value stands for none, and a value
        // no port can have empties the list as well.
        if (value >= 0 && value <= 0xFF) {
            // A stored 3 gives a list of one port, 3, while -1 or 256 gives an empty list. The
            // list is replaced, not added to.
            output.MidiClockPortCount = 1;
            output.MidiClockPorts[0] = static_cast<std::uint8_t>(value);
        } else {
            output.MidiClockPortCount = 0;
        }
        context.seq->SetOutputProps(output);
    });
}

void ReadWrkMidiFileFormat(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t size = 0, unused = 0, format = 0;
        if (!in.U16(&size))
            return;
        // The size is checked before the fields behind it are read; any other size marks the load
        // as a failed read.
        if (size != 6) {
            *context.result = kFileResultReadFailed;
            return;
        }
        // The first word after the size is read only to reach the format.
        if (in.U16(&unused) && in.U16(&format) && *context.result == kFileSuccess)
            context.seq->SetMidiFileFormat(format);
    });
}

// Loop points here are in file ticks, so they come out right only if the file's timebase is
// already on the sequence. The leading word is passed over.
void ReadWrkLoopPoints(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t unused = 0;
        std::int32_t start = 0, end = 0;
        if (!in.U32(&unused) || !in.I32(&start) || !in.I32(&end))
            return;
        context.seq->SetLoopStart(ScaledToNative(context.seq, start));
        context.seq->SetLoopEnd(ScaledToNative(context.seq, end));
    });
}

// Holds four 64-bit times in order: play start, play end, loop start and loop end. They are stored
// as 48.16 already and go in unscaled, which keeps fractions of a tick that the 32-bit chunks
// cannot hold.
void ReadWrkPlayRange(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint8_t b[32];
        if (!in.Bytes(b, sizeof b))
            return;
        // Copied from the present properties to keep the three transport flags, which this chunk
        // does not carry.
        CSeqShuttleProps shuttle(context.seq->GetShuttleProps());
        shuttle.from = Le64(b);
        shuttle.thru = Le64(b + 8);
        context.seq->SetShuttleProps(shuttle);
        context.seq->SetLoopStart(Le64(b + 16));
        context.seq->SetLoopEnd(Le64(b + 24));
    });
}

void ReadWrkNowTime(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t ticks = 0;
        // Read as unsigned, so a count with its top bit set stays positive; the older settings
        // block reads its now time as signed.
        if (in.U32(&ticks))
            context.seq->SetNowTicks(static_cast<std::int64_t>(ticks) * kOneTick);
    });
}

// Keeps the version twice: as text on the sequence and as three numbers in the load state.
void ReadWrkCreatorVersion(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::string text;
        if (!in.ShortString(&text))
            return;
        const CString wide(platform::text::fromAnsi(text).c_str());
        context.seq->SetFileVersion(wide);
        WrkLoadState& state = CurrentWrkLoadState();
        ParseWrkVersion(text, &state.versionMajor, &state.versionMiddle, &state.versionLast);
        // "10.1.100" is refused and "10.1.101" is read; 10.0 and 10.2 are outside the test
        // whatever their last number.
        if (state.versionMajor == 10 && state.versionMiddle == 1 && state.versionLast < 101) {
            // Files of these builds cannot be read safely.
            CString message;
            message.Format(resources::loadString(kRefusedWorkFileVersionText).c_str(), wide.GetString());
            context.seq->SetLoadMessage(message);
            *context.result = kFileResultOldBuild;
        }
    });
}

void ReadWrkLoadComplete(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t flag = 0;
        // The flag reaches the load flags only while the result is still plain success, so a load
        // that has already met trouble does not take it over.
        if (in.U32(&flag) && *context.result == kFileSuccess)
            CurrentProjectLoadFlags().loadComplete = static_cast<std::int32_t>(flag);
    });
}
