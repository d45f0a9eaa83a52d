// The options shared by the Standard MIDI File reader and writer (section
// "Options" of the sequencer engine's settings), the recognition of the four
// system-reset messages a General MIDI, GS or XG file sends first, and the
// room an exported file leaves before the music for those resets.
// User-interface thread.
#pragma once

#include <cstdint>

class CSeq;
class CSysxBank;
class ISysxBank;

// The project texts a MIDI file carries in meta events (CSeq::GetText and
// SetText indexes).
inline constexpr std::int32_t kTextTitle = 0;
inline constexpr std::int32_t kTextSubtitle = 1;
inline constexpr std::int32_t kTextInstructions = 2;
inline constexpr std::int32_t kTextAuthor = 3;
inline constexpr std::int32_t kTextCopyright = 4;
inline constexpr std::int32_t kTextNotes = 6;

// The track mix parameter of the reverb and chorus send levels (index 1 and
// 0) that controllers 91 and 93 set.
inline constexpr std::int32_t kSendLevelCode = 21;

struct MidiFileOptions {
    std::int32_t rolandStyleLyrics = 1;
    std::int32_t generalMidiFiles = 1;
    std::int32_t sysxBanksInSetup = 1;
    std::int32_t bankSysxInSameBeat = 0;
    std::int32_t forceGmSystem = 0;
    std::int32_t useCableMetaEvents = 0;
    // 0-based position of the track that takes a format-0 file's conductor
    // lyrics (0..255).
    std::int32_t lyricTrack = 3;
};

// Reads the seven options the first time it runs in the process; later
// calls keep the values read then.
void ReadMidiFileOptions();
// The options as read (ReadMidiFileOptions first).
const MidiFileOptions& GetMidiFileOptions();
// Forgets the values read, so that the next ReadMidiFileOptions reads the
// settings again (tests and a changed interface language).
void ResetMidiFileOptions();

// Port meta events in written files: the kept value, or the setting itself
// while the options were not read yet. Setting stores the value at once.
std::int32_t GetUseCableMetaEvents();
void SetUseCableMetaEvents(std::int32_t value);

// 1 when the bank's data length is `length` and every byte matches.
std::int32_t SysxBankDataEquals(const CSysxBank* bank, const std::uint8_t* bytes, std::uint32_t length);
// 1 when the bank's data is exactly one of the four reset messages; with
// `name` the bank takes that message's name.
std::int32_t IsSystemResetBank(CSysxBank* bank, bool name);
// The project's bank with that number, or null.
CSysxBank* FindSysxBankByNumber(CSeq* seq, std::int32_t number);

// Whether an exported file needs room for its reset messages before the
// music, and how much: whole measures (tickShift ticks, measureShift
// measures) so that the first sounding note lies at least four beats in.
// The outputs are left alone when no room is needed or they are null.
std::int32_t ComputeResetLeadIn(CSeq* seq, std::int32_t* tickShift, std::int32_t* measureShift);
