// Class identifiers and current versions of every class that saves itself as
// a chunk, and whether its chunks are entered in a stream's table of contents.
// Constants only; any thread.
#pragma once

#include <cstdint>

namespace persist_ids {

struct PersistClass {
    std::uint16_t classId;
    std::uint16_t version;
    bool inToc;  // IsExcludedFromTOC answers FALSE

    // The chunk tag of the current version: identifier high, version low.
    constexpr std::uint32_t tag() const {
        return (static_cast<std::uint32_t>(classId) << 16) | version;
    }
};

constexpr std::uint32_t MakeTag(std::uint16_t classId, std::uint16_t version) {
    return (static_cast<std::uint32_t>(classId) << 16) | version;
}
constexpr std::uint16_t TagClassId(std::uint32_t tag) {
    return static_cast<std::uint16_t>(tag >> 16);
}
constexpr std::uint16_t TagVersion(std::uint32_t tag) {
    return static_cast<std::uint16_t>(tag & 0xFFFFu);
}

// Identifiers 0 to 3 are shared by several small records; at the top level of
// a project file only the root and the table of contents appear, so the table
// of contents is recognised there by its identifier 1.
inline constexpr PersistClass kEqProxyData{0x0000, 0, true};
inline constexpr PersistClass kSurroundLinker{0x0000, 0, false};  // also CFilter
inline constexpr PersistClass kThumbnailPersist{0x0000, 0, false};
inline constexpr PersistClass kPersistTOC{0x0001, 0, false};
inline constexpr PersistClass kEqProxyDataEQParam{0x0001, 0, true};
inline constexpr PersistClass kPluginLinkerFilterData{0x0001, 0, false};
inline constexpr PersistClass kSurroundLinkerLinkerConfig{0x0002, 0, false};
inline constexpr PersistClass kSurroundLinkerAutomationParam{0x0003, 0, false};

// Project data.
inline constexpr PersistClass kVexilFile{0x1000, 2, true};
inline constexpr PersistClass kProjMetrics{0x1001, 3, true};
inline constexpr PersistClass kSeq{0x1002, 5, true};
inline constexpr PersistClass kTrack{0x1003, 3, true};
inline constexpr PersistClass kSeqShuttleProps{0x1004, 0, false};
inline constexpr PersistClass kSeqOutputProps{0x1005, 1, false};
inline constexpr PersistClass kSeqInputProps{0x1006, 0, false};
inline constexpr PersistClass kSeqChan2Track{0x1007, 0, false};
inline constexpr PersistClass kSoundFontBanks{0x1008, 0, false};
inline constexpr PersistClass kStreamLoopRemix{0x1009, 2, false};
inline constexpr PersistClass kLoopMarkerManager{0x100a, 0, false};
inline constexpr PersistClass kStrip{0x100b, 3, true};
inline constexpr PersistClass kMarkerMap{0x100c, 0, false};
inline constexpr PersistClass kMeterMap{0x100d, 0, false};
inline constexpr PersistClass kMetronome{0x100e, 1, false};
inline constexpr PersistClass kMidiEcho{0x100f, 0, false};
inline constexpr PersistClass kStream{0x1010, 3, false};
inline constexpr PersistClass kSysxBank{0x1011, 0, false};
inline constexpr PersistClass kTempoMap{0x1012, 2, false};
inline constexpr PersistClass kSeqBagSet{0x1013, 0, false};
inline constexpr PersistClass kTabLayout{0x1014, 0, false};
inline constexpr PersistClass kPercLayout{0x1015, 0, false};
inline constexpr PersistClass kClip{0x1016, 1, false};
inline constexpr PersistClass kDrumMap{0x1017, 3, true};
inline constexpr PersistClass kDestinations{0x1018, 0, false};
inline constexpr PersistClass kSynthRack{0x1019, 1, true};
inline constexpr PersistClass kMidiInputFilter{0x101a, 1, false};
inline constexpr PersistClass kSynthRackSynthAttributes{0x101b, 1, true};
inline constexpr PersistClass kDocCompatibility{0x101c, 0, true};
inline constexpr PersistClass kFolderTrackColl{0x101d, 0, true};
inline constexpr PersistClass kFolderTrack{0x101e, 0, false};

// Audio topology, mixer and plug-in state.
inline constexpr PersistClass kTopoConfig{0x2000, 3, true};
inline constexpr PersistClass kLegacyAuxConfig{0x2001, 0, true};
inline constexpr PersistClass kTopologyManager{0x2002, 6, true};
inline constexpr PersistClass kAudioProcessorAudProcPersist{0x2003, 0, true};
inline constexpr PersistClass kAudioProcessorStreamInfo{0x2004, 1, true};
inline constexpr PersistClass kAudioProcessorStreamVector{0x2005, 0, true};
inline constexpr PersistClass kDistributorDistPersist{0x2006, 0, true};
inline constexpr PersistClass kAudioBusAudBusPersist{0x2007, 2, true};
inline constexpr PersistClass kEffectsBinPersist{0x2008, 1, true};
inline constexpr PersistClass kDxPlugInPersist{0x2009, 0, true};
inline constexpr PersistClass kSurroundConfig{0x200a, 1, true};

// Commands and MIDI effects.
inline constexpr PersistClass kCmdAudMixdownBounceSettings{0x3000, 1, true};
inline constexpr PersistClass kJ5Pattern{0x6003, 5, false};
inline constexpr PersistClass kMfxEvent{0x6004, 0, false};

}  // namespace persist_ids
