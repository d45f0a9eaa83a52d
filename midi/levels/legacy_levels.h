// Older projects keep track and bus levels as 7-bit fader values (0..127,
// 103 = unity gain). These conversions turn them into linear gains, fader
// positions and a balance when such a project is loaded; the curve follows
// the audio configuration's fader law. Also the open and save hooks of the
// two RIFF forms that carry no project data. Any thread.
#pragma once

#include <cstdint>

struct IAudConfig;

// The audio configuration that answers the fader law (null: law 0).
void SetLegacyLevelAudConfig(IAudConfig* config);

// The fader law in force: the configuration's, or 0 without one or when it
// fails or answers something outside 0..2.
std::int32_t GetLegacyFaderLaw();

// A legacy fader value as a linear gain; 1.0 outside 0..127.
double LegacyFaderToGain(std::int32_t value);
// A legacy volume as a position of the current mixer's fader; the position
// of gain 1.0 outside 0..127.
double LegacyVolumeToFaderPosition(std::int32_t value);
// Left and right legacy volumes as one fader position (that of the louder
// side) and a balance from 0.0 (left only) through 0.5 to 1.0 (right only).
void ConvertLegacyVolumePair(std::int32_t left, std::int32_t right, double* level,
                             double* balance);

// The readers and writers of the RIFF "DMST" and "DMSG" forms: these forms
// hold nothing the project keeps, so each sets the result word to 1.
void ReadDmstForm(std::uint32_t a, std::uint32_t b, std::int32_t* result);
void ReadDmsgForm(std::uint32_t a, std::uint32_t b, std::int32_t* result);
void WriteDmstForm(std::uint32_t a, std::uint32_t b, std::int32_t* result);
void WriteDmsgForm(std::uint32_t a, std::uint32_t b, std::int32_t* result);
