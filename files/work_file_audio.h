// The chunk readers of older work files that restore what a project holds
// beyond MIDI: the audio document's data and effect data (read by the audio
// side), audio-track inputs, widths and phases, send values, MIDI-effect
// chains with their states, video settings, clip offsets and wave-file
// references, the audio engine's image with the connection groups, source
// output switches, bus counts and names, saved output connections and the
// soft-synth output ports. Most of them frame data whose format belongs to
// another subsystem and only count and check it. Each is a row of the
// work-file reader's table and reports through the file result.
// User-interface thread, during a load.
#pragma once

#include "files/work_file.h"

// The message of a file that needs more outputs than the project has; it
// takes the needed and the available number.
inline constexpr std::uint32_t kWorkFileOutputsShortText = 26810;

// Sizes of the stored MIDI-effect references of the two chain chunks.
inline constexpr std::uint32_t kWrkMidiFxRecordSize = 152;
inline constexpr std::uint32_t kWrkMidiFxRecordSizeLater = 160;

void ReadWrkAudioData(WrkReadContext& context);          // 33
void ReadWrkEffectDataOlder(WrkReadContext& context);    // 51, before revision 10
void ReadWrkEffectData2Older(WrkReadContext& context);   // 56, before revision 10
void ReadWrkEffectData(WrkReadContext& context);         // 81
void ReadWrkEffectData2(WrkReadContext& context);        // 82
void ReadWrkAudioInputs(WrkReadContext& context);        // 57
void ReadWrkSendValues(WrkReadContext& context);         // 59
void ReadWrkMidiFxChain(WrkReadContext& context);        // 63
void ReadWrkMidiFxChainLater(WrkReadContext& context);   // 101
void ReadWrkVideoSettings(WrkReadContext& context);      // 66
void ReadWrkClipOffsets(WrkReadContext& context);        // 67
void ReadWrkAudioWidths(WrkReadContext& context);        // 86
void ReadWrkAudioPhases(WrkReadContext& context);        // 87
void ReadWrkEngineImage(WrkReadContext& context);        // 96
void ReadWrkWaveReferences(WrkReadContext& context);     // 97
void ReadWrkSourceOutputs(WrkReadContext& context);      // 102
void ReadWrkBusNames(WrkReadContext& context);           // 109
void ReadWrkOutputConnections(WrkReadContext& context);  // 110
void ReadWrkSynthPorts(WrkReadContext& context);         // 112
