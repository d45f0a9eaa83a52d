// Groove patterns: a short rhythm of note positions, each with an optional length and velocity,
// repeated over the song. The entries' gaps are cumulative; the last entry closes the cycle, so
// the gaps add up to one cycle and only the points before it are candidates. The groove error
// code of the groove files and the groove command lives here. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/win_scalars.h"

class CSeq;
class CStream;

struct GrooveEntry {
    std::uint32_t gap = 0;      // ticks at the pattern's ppq from the point before
    std::uint32_t length = 0;   // 0 = none
    std::uint8_t velocity = 0;  // 0 = none; belongs to the point before this entry
};

struct GroovePattern {
    // Flag bits.
    static constexpr std::uint32_t kTimes16 = 1u << 0;
    static constexpr std::uint32_t kGridRelative = 1u << 3;
    static constexpr std::uint32_t kLengths = 1u << 4;
    static constexpr std::uint32_t kLengths16 = 1u << 5;
    static constexpr std::uint32_t kVelocities = 1u << 8;
    static constexpr std::uint32_t kVelocityOffsets = 1u << 11;
    static constexpr std::uint32_t kNewerLayout = 1u << 14;
    static constexpr std::uint32_t kHasSettings = 1u << 15;
    static constexpr std::uint32_t kNewFlags = 0x4111;
    // The settings' order.
    enum Setting {
        kResolution,
        kWindow,
        kOutsideMode,
        kTimeStrength,
        kDurationStrength,
        kVelocityStrength
    };

    std::uint32_t ppq = 960;
    std::uint32_t beats = 4;
    std::uint32_t beatUnit = 4;  // 0 is read as 4
    std::uint32_t flags = kNewFlags;
    std::vector<GrooveEntry> entries;
    std::int32_t settings[6] = {960, 100, 0, 100, 100, 100};
    std::u16string name;
    std::u16string comment;

    std::int32_t Count() const { return static_cast<std::int32_t>(entries.size()); }
    // Two entries or more whose gaps make a cycle of at least one tick: the only patterns
    // matching can walk.
    bool HasCycle() const;
    std::uint64_t CycleLength() const;
};

// A pattern with the default flags and settings and `count` zero entries; none (error 3) when
// memory runs out.
std::unique_ptr<GroovePattern> NewGroovePattern(std::uint32_t ppq, std::uint32_t beats,
                                                std::uint32_t beatUnit, std::int32_t count,
                                                const std::u16string& name,
                                                const std::u16string& comment = {});

// The groove error code: 0 none, 1 read error, 2 write error, 3 out of memory or no usable pattern.
std::int32_t GetGrooveError();
void SetGrooveError(std::int32_t code);
void ClearGrooveError();
// Shows the message of a pending code (16419, 16420 or 17146), then clears it.
void ReportGrooveError();

// How groove quantize and the groove files ask and tell the user: a string id, the path it is
// formatted with (or empty) and the message box type; the button chosen. The program's message
// box unless another is set (null sets it back).
using GrooveMessageFn = int (*)(std::uint32_t textId, const std::u16string& path, UINT type);
void SetGrooveMessageFn(GrooveMessageFn fn);
int ShowGrooveMessage(std::uint32_t textId, const std::u16string& path, UINT type);

// Where matching starts and what it needs of the project: the meter map of `seq`, and the tick
// at which the first cycle starts (-1 until the first match of a run fixes it).
struct GrooveMatchState {
    CSeq* seq = nullptr;
    std::int32_t anchor = -1;
};

// Moves *time to the nearest pattern point (a tie goes to the later one), gives its length in
// *length and its velocity (or velocity offset) in *velocity. 1; 0 when the pattern or the time
// is missing, or (error 3) when the pattern has no cycle to walk.
int MatchGrooveTime(GrooveMatchState* state, const GroovePattern* pattern, std::int32_t* time,
                    std::int32_t* length, std::int32_t* velocity);

// The clipboard as a groove: the first clipboard stream that holds a note, and its length.
CStream* FindClipboardNoteStream(std::int32_t* length);
bool ClipboardHasNoteStream();
void ClipboardGrooveSize(std::int32_t length, std::int32_t resolution, std::int32_t* total,
                         std::int32_t* ppq, std::int32_t* steps, std::int32_t* beatUnit);
// A pattern of the stream's distinct event times over `length` ticks rounded up to the grid.
std::unique_ptr<GroovePattern> GrooveFromStream(CStream* stream, std::int32_t length,
                                                std::int32_t resolution,
                                                const std::u16string& name);
std::unique_ptr<GroovePattern> GrooveFromClipboard(std::int32_t resolution,
                                                   const std::u16string& name);
