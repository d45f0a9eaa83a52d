// The quick pass over a work file before it is read: the file's revision and
// creating version, and the tracks, audio channels, outputs, buses and aux
// buses the project will need, left in the current project metrics. Also the
// opening of a project carried in a chunk after a wave file's RIFF form.
// User-interface thread, one load at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "foundation/persist/stream_file.h"
#include "model/seq/seq.h"

// The most outputs, buses or aux buses a work file may ask for; a file that
// counts more is refused (2) before anything is made.
inline constexpr std::int32_t kMaxWorkFileBuses = 1024;

// Counts into CurrentProjectMetrics(): highestOutputRef/lowestOutputRef (the
// audio channels of the track records), outputCount, nodeCount (buses),
// legacyCountA (the second output count), auxCount, trackCount (track
// records) and reserved1 (a copy of the bus count); then the metrics'
// compatibility check. The file is put back where it was. *result: 21, 2, 4,
// 6 (a file of a refused program version) or the check's answer.
void PreScanWrkFile(CStreamFile* file, CSeq* seq, CSeq::FileResult* result);

// The body of the first chunk `id` after the wave file's RIFF "WAVE" form (a
// chunk inside the form does not count). False when the file cannot be
// read, holds no such chunk, or the chunk claims more bytes than the file
// has.
bool ReadWaveChunk(const std::filesystem::path& path, std::vector<std::uint8_t>* body,
                   const char id[4]);

// Opens the work file ("wrk4", looked for first) or native project ("qzp1")
// carried after a wave file's form into the project. False, with *result 2,
// when the file carries neither; otherwise *result is the load's.
bool OpenWaveWithProject(CSeq* seq, const std::filesystem::path& path, BOOL waveArgument,
                         CSeq::FileResult* result);
// Set while such an embedded project is being read.
bool IsLoadingProjectFromWave();
