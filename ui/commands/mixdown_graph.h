// The target files and the render format of a mixdown: the channel count of
// each rendered output, the wave format handed to the file renderers, the
// renderer kind a file type asks for, and the names of the files written.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/media/wave_format.h"
#include "ui/commands/bounce_settings.h"

class CSurroundConfig;
class ITopologyManager;
struct IAudioRenderer;

// File renderer kinds of the topology (1 is the hardware output).
inline constexpr std::int32_t kMixdownRendererWave = 2;
inline constexpr std::int32_t kMixdownRendererMp3 = 3;
inline constexpr std::int32_t kMixdownRendererWindowsMedia = 4;

// The renderer kind a FileType asks for: 4 Windows Media, 5 MP3, else WAVE.
std::int32_t MixdownRendererKind(std::int32_t fileType);

// The output channel count for a source of n channels under the settings'
// ChannelFormat (surround kept only in files).
std::int32_t MixdownChannelsFor(const BOUNCE_SETTINGS& settings, std::int32_t n);

// The render format for sources whose widest output has maxChannels
// channels. With more than two channels, or ExtensibleFormat set, the
// extensible header carries the speakers of the surround configuration
// (channels past its speakers add no mask bit); config may be null.
WAVEFORMATEXTENSIBLE BuildMixdownFormat(const BOUNCE_SETTINGS& settings, std::int32_t maxChannels,
                                        const CSurroundConfig* config);

// The same over the topology: the widest output 0 among the settings'
// Sources; a failed node lookup answers its error.
HRESULT BuildMixdownFormat(const BOUNCE_SETTINGS& settings, ITopologyManager* topology,
                           WAVEFORMATEXTENSIBLE* format);

// Characters outside digits, letters and " $%'-_@~`!(){}^#&+,;=[]" become "_".
std::u16string SanitizeFileName(const std::u16string& name);

// The file name of output `index` (counted across renderers) of the source
// sourceId: every "*" in path is replaced by "-<node name>" (for a single
// source kind) and "-<index + 1>" where several outputs are made. A path
// without "*" that has several outputs takes the suffix before its
// extension, so that no two outputs write one file. The node name comes
// from the topology; its failure is answered.
HRESULT MakeBounceFileName(std::u16string* result, const std::u16string& path,
                           ITopologyManager* topology, const BOUNCE_SETTINGS& settings,
                           std::int32_t sourceId, std::int32_t index);

// Names the outputs of a file bounce's renderer: one output, or with split
// channels one per channel of the source's output 0, each named by
// MakeBounceFileName with *counter + i and set as the renderer's output
// file. File types 3 and 6 write temporary WAVE files first: the file part
// moves into audioFolder (when given) and ".TMP.WAV" is appended. counter
// advances by the outputs named; the first failure is answered.
HRESULT AssignFileTargets(IAudioRenderer* renderer, ITopologyManager* topology,
                          const BOUNCE_SETTINGS& settings, const std::u16string& audioFolder,
                          std::int32_t sourceId, std::int32_t* counter);

// What a broadcast record of a bounce names: the project's file path (may be
// empty), its title and author texts, and the range's first sample.
struct MixdownBroadcastSource {
    std::u16string projectPath;
    std::u16string title;
    std::u16string author;
    std::int64_t startSamples = 0;
};

// Prepares a file renderer before its files are named. A WAVE renderer of a
// broadcast WAVE bounce (FileType 2) gets a broadcast record: the project's
// file name without folder and extension as description (its title when it
// has no file), the range's first sample as time reference and the author as
// originator. Other renderers are left as they are. 0, or the hand-over's
// failure (also kept as the engine's last error).
HRESULT ConfigureMixdownRenderer(IAudioRenderer* renderer, const BOUNCE_SETTINGS& settings,
                                 const MixdownBroadcastSource& source);
