// The choices made before an OMF file is imported: the new project's sample
// rate, bit depth and tempo. The values last chosen are kept under the
// settings key "ImportExport"; the file's own rate and depth are preferred
// when the audio driver can play them, else a note says what is used
// instead. The window that shows these choices lives in the UI.
#pragma once

#include <cstdint>
#include <vector>

class CSeq;

// Notes shown beside the choices (string numbers).
inline constexpr std::uint32_t kOmfNoteRateNotWhole = 17560;
inline constexpr std::uint32_t kOmfNoteDepthNotOffered = 17561;
inline constexpr std::uint32_t kOmfNoteRateNotOffered = 17562;

// Tempo bounds in hundredths of a beat per minute.
inline constexpr std::int32_t kOmfMinTempo = 800;
inline constexpr std::int32_t kOmfMaxTempo = 100000;

struct OmfImportOptions {
    std::int32_t fileRateNumerator = 0;
    std::int32_t fileRateDenominator = 0;
    std::int32_t fileBitDepth = 0;
    std::int32_t sampleRate = 44100;
    std::int32_t bitDepth = 16;
    std::int32_t tempo = 10000;  // hundredths of a beat per minute
    std::uint32_t rateNote = 0;  // 0 or kOmfNoteRate*
    std::uint32_t depthNote = 0; // 0 or kOmfNoteDepthNotOffered
};

// Fills the choices for a file of the given rate and depth (from the probe).
// driverRate is the driver's current rate, offeredRates those it can play,
// projectTempo the project's first tempo. False (nothing to choose) when the
// file's rate or depth is below 1.
bool InitOmfImportOptions(OmfImportOptions& options, std::int32_t rateNumerator, std::int32_t rateDenominator,
                          std::int32_t bitDepth, std::int32_t driverRate, const std::vector<std::int32_t>& offeredRates,
                          std::int32_t projectTempo);

// Takes a tempo typed in beats per minute (two decimals); false, leaving the
// tempo alone, outside 8.00 to 1000.00.
bool SetOmfImportTempo(OmfImportOptions& options, double beatsPerMinute);

// The OK step: stores the choices as the next defaults and replaces the
// project's tempo at tick 0 by the chosen one. The caller sets the audio
// document's rate and depth.
void ApplyOmfImportOptions(const OmfImportOptions& options, CSeq* seq);

// The tempo part of that step alone, for the project an import then fills:
// the entry in force at tick 0 is replaced when it starts at tick 0 (or the
// map is empty); a map whose first entry starts later is left alone.
void PutOmfImportTempo(CSeq* seq, std::int32_t tempo);
