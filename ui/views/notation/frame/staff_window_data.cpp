/*
 * Turns the window record of a staff view into a StaffWindowData and back, and a list of track
 * positions into a set of live tracks and back. Reading accepts both tagged forms and checks the
 * tag, then the head size, then the total size before it takes the first track index; writing puts
 * the current form's fields out in the same order. The remaining helpers map stored values that
 * may be out of range onto usable ones.
 */
#include "ui/views/notation/frame/staff_window_data.h"

#include "model/seq/seq.h"
#include "ui/framework/views/stream_io.h"

namespace notation {
namespace io = ui::framework::io;

bool ReadStaffWindowData(CFile* file, const GUID& tag, std::uint32_t size, StaffWindowData* out) {
    const bool current = io::sameGuid(tag, kStaffWindowDataTag);
    if (!current && !io::sameGuid(tag, kStaffWindowDataTagOlder)) return false;
    // Both heads start with a 44-byte placement. The current form adds eight words (44 + 32 = 76),
    // the older one six (44 + 24 = 68).
    const std::uint32_t headBytes = current ? kStaffWindowHeadBytes : kStaffWindowHeadBytesOlder;
    if (size < headBytes) return false;

    // Filled locally and moved out at the end, so a failed read leaves the caller's record as it
    // was.
    StaffWindowData data;
    data.hasViewState = current;
    std::uint32_t count = 0;
    if (!io::readPlacement(file, &data.placement) || !io::readU32(file, &data.snapOn))
        return false;
    if (current) {
        std::uint32_t resolution = 0, top = 0, points = 0;
        if (!io::readU32(file, &data.durationFill) || !io::readU32(file, &data.durationTrim) ||
            !io::readU32(file, &resolution) || !io::readU32(file, &top) ||
            !io::readU32(file, &points))
            return false;
        data.resolution = static_cast<std::int32_t>(resolution);
        data.topStaff = static_cast<std::int32_t>(top);
        data.pointSize = static_cast<std::int32_t>(points);
    } else {
        std::uint32_t unused = 0;
        // Read past to keep the stream in step: the count and the tool follow these three words.
        for (int i = 0; i < 3; ++i)
            if (!io::readU32(file, &unused)) return false;
    }
    if (!io::readU32(file, &count) || !io::readU32(file, &data.tool)) return false;
    // In 64 bits: a count near 2^30 would wrap the product in 32 and match a short record.
    if (std::uint64_t{headBytes} + 4 * std::uint64_t{count} != size) return false;

    // Every index must be there; nothing is reserved ahead on the count's word, since a record
    // may claim far more than the stream holds.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t index = 0;
        if (!io::readU32(file, &index)) return false;
        data.trackIndexes.push_back(index);
    }
    *out = std::move(data);
    return true;
}

bool WriteStaffWindowData(CFile* file, const StaffWindowData& data) {
    WINDOWPLACEMENT placement = data.placement;
    placement.length = io::kPlacementBytes;
    bool ok = io::writePlacement(file, placement) && io::writeU32(file, data.snapOn) &&
              io::writeU32(file, data.durationFill) && io::writeU32(file, data.durationTrim) &&
              io::writeU32(file, static_cast<std::uint32_t>(data.resolution)) &&
              io::writeU32(file, static_cast<std::uint32_t>(data.topStaff)) &&
              io::writeU32(file, static_cast<std::uint32_t>(data.pointSize)) &&
              io::writeU32(file, static_cast<std::uint32_t>(data.trackIndexes.size())) &&
              io::writeU32(file, data.tool);
    // Stops at the first refused word; ok then carries the failure out.
    for (std::size_t i = 0; ok && i < data.trackIndexes.size(); ++i)
        ok = io::writeU32(file, data.trackIndexes[i]);
    return ok;
}

std::unique_ptr<TrackSet> TrackSetFromIndexes(const std::vector<std::uint32_t>& indexes, CSeq* seq) {
    auto set = std::make_unique<TrackSet>();
    if (!seq) return set;
    for (const std::uint32_t index : indexes) {
        // Above INT32_MAX the cast below would turn the index negative.
        if (index > static_cast<std::uint32_t>(INT32_MAX)) continue;
        const auto position = static_cast<std::int32_t>(index);
        CTrack* track = nullptr;
        // A position named twice lands on the same key, so the set holds it once.
        if (seq->GetTrack(position, &track) == S_OK && track) (*set)[position] = track;
    }
    return set;
}

std::vector<std::uint32_t> TrackIndexesOf(const TrackSet& set) {
    std::vector<std::uint32_t> out;
    out.reserve(set.size());
    for (const auto& [position, track] : set) out.push_back(static_cast<std::uint32_t>(position));
    return out;
}

std::int16_t RestoredPointSize(std::int32_t stored) {
    // Tested at full width before narrowing: 65546 would otherwise shrink to 10 and pass.
    return static_cast<std::int16_t>(stored >= 7 && stored <= 128 ? stored : 26);
}

std::uint32_t ToolCommandOf(std::uint32_t tool) {
    switch (tool) {
    case kToolSelect: return kCmdToolSelect;
    case kToolErase: return kCmdToolErase;
    case kToolScrub: return kCmdToolScrub;
    default: return kCmdToolDraw;
    }
}

}  // namespace notation
