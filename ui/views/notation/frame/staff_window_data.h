// The record a staff view keeps in the project's window layout: its frame's placement, the snap
// switch, the clean-up switches and resolution (kept for information), the top staff, the music
// font's point size, the tool and the positions of the tracks it shows. Two tagged forms are
// read: the current one (a 76-byte head) and an older one (a 68-byte head without top staff and
// point size); only the current one is written. All values little-endian 32-bit words.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "platform/com/guid.h"
#include "platform/ui/win_types.h"
#include "ui/views/notation/layout/notation_layout.h"

class CSeq;

namespace notation {

inline constexpr GUID kStaffWindowDataTag =
    platform::com::guidOf("{1365EEE0-934C-11D1-BBF3-00AA00B62E51}");
inline constexpr GUID kStaffWindowDataTagOlder =
    platform::com::guidOf("{474F3600-58DB-11D0-9D8D-00AA00A351BE}");

inline constexpr std::uint32_t kStaffWindowHeadBytes = 76;
inline constexpr std::uint32_t kStaffWindowHeadBytesOlder = 68;

// The tool a record names.
enum StaffToolKind : std::uint32_t { kToolSelect = 0, kToolDraw = 1, kToolErase = 2, kToolScrub = 3 };

struct StaffWindowData {
    WINDOWPLACEMENT placement{};
    std::uint32_t snapOn = 0;
    std::uint32_t durationFill = 0;
    std::uint32_t durationTrim = 0;
    std::int32_t resolution = 0;
    std::int32_t topStaff = 0;
    std::int32_t pointSize = 0;
    std::uint32_t tool = kToolDraw;
    std::vector<std::uint32_t> trackIndexes;
    // False for a record of the older form: its top staff and point size were not stored, and
    // the view keeps its own.
    bool hasViewState = true;
};

// The byte count of a current record of n tracks, in full width (no overflow).
constexpr std::uint64_t StaffWindowDataSize(std::uint64_t n) { return kStaffWindowHeadBytes + 4 * n; }

// Reads a record of `size` bytes tagged `tag`. False for another tag, a short read, or a size
// that is not the head's plus four bytes per track (checked before any track is read).
bool ReadStaffWindowData(CFile* file, const GUID& tag, std::uint32_t size, StaffWindowData* out);
// Writes the current form; false when the file refuses.
bool WriteStaffWindowData(CFile* file, const StaffWindowData& data);

// The tracks a restored record names, by their positions in the project; positions the project
// no longer has are skipped.
std::unique_ptr<TrackSet> TrackSetFromIndexes(const std::vector<std::uint32_t>& indexes, CSeq* seq);
// The positions a record stores for a track set, in the set's order.
std::vector<std::uint32_t> TrackIndexesOf(const TrackSet& set);

// The point size a restored record asks for: 7..128, anything else 26.
std::int16_t RestoredPointSize(std::int32_t stored);
// The command that selects a record's tool: select, erase and scrub have their own, anything
// else is the draw tool.
std::uint32_t ToolCommandOf(std::uint32_t tool);
inline constexpr std::uint32_t kCmdToolSelect = 32810;
inline constexpr std::uint32_t kCmdToolScrub = 32812;
inline constexpr std::uint32_t kCmdToolErase = 32813;
inline constexpr std::uint32_t kCmdToolDraw = 32814;

}  // namespace notation
