// Helpers that the project body and the file readers share while they load
// and save: the file result of the audio engine's last error, the mapping of
// older files' track numbers to project tracks, and an integer writer for INI
// files. User-interface thread, during one open or save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CPersistDDX;
struct IStream;
class CSeq;
class CTrack;
class IAudioDocument;

// The clip list of the project body: (GUID, clip chunk) for every clip of a
// track stream that holds events, each clip once, ended by a null GUID.
// Saving needs a clip on every such stream (E_FAIL otherwise); loading needs
// every GUID in the project's clip dictionary (E_FAIL otherwise).
HRESULT SaveClipsByGuid(CPersistDDX* ddx, CSeq* seq);
HRESULT LoadClipsByGuid(CPersistDDX* ddx, CSeq* seq);

// The embedded-audio block: u32 flag 1 then the audio document's block of
// every WAVE event of the tracks' streams, or the flag 0 when there is none.
// A failing block call gives 0x8CA20005 on save and E_FAIL on load.
inline constexpr HRESULT E_EMBEDDED_AUDIO = static_cast<HRESULT>(0x8CA20005u);
HRESULT SaveEmbeddedAudio(IStream* stream, CSeq* seq);
HRESULT LoadEmbeddedAudio(IStream* stream, CSeq* seq);

// Where the error number (0..19, 0 none) of the audio engine's last-error
// word is taken from; the taking clears the word. Registered at start-up by
// the audio side; without it the word is taken and reads as no error.
using LastAudioErrorNumberSource = std::int32_t (*)();
void SetLastAudioErrorNumberSource(LastAudioErrorNumberSource source);

// The file result and status of an audio error number; a tolerant load
// passes the recoverable ones as success. *fileResult is left unchanged for
// the numbers that carry none.
HRESULT FileResultOfAudioError(std::int32_t number, std::int32_t* fileResult, BOOL tolerant);
// Takes the engine's last error and maps it as above (fileResult may be
// null).
HRESULT MapAudioErrorToFileResult(std::int32_t* fileResult, BOOL tolerant);

// The project track an older file's track number stands for: numbers get
// positions in the order they are first met (2047, the special track, keeps
// its own); a position past the tracks makes a new track with `create`.
// 1 with *track set, 0 when there is none. The first call on a project
// without tracks starts a new mapping.
std::int32_t MapLegacyTrackNumber(CSeq* seq, std::int32_t number, CTrack** track, BOOL create);

// Writes the value as decimal text under section and key of an INI file;
// the writer's result.
BOOL WriteProfileInt(const WCHAR* section, const WCHAR* key, std::int32_t value,
                     const WCHAR* iniFile);

// Unpacks a bundle's audio files, read at the stream's position, through the
// audio document's bundle reader. The engine's last error is cleared first
// and afterwards mapped (not tolerant) into *fileResult (may be null). For
// every entry the path the bundle stored is appended to `stored` (when
// given) and the path written to `files`, both lower-cased (ASCII letters
// only, whatever the locale) when `lowerCase` is set. An entry whose path
// is longer than kMaxBundlePath characters, or whose written path lies
// outside the reader's audio folder, is left out of both lists and the
// answer becomes S_FALSE. A failing reader that left no error behind gives
// file result 0 and E_FAIL; without a document, 2 and E_POINTER.
inline constexpr std::size_t kMaxBundlePath = 259;
HRESULT LoadBundleAudio(IAudioDocument* audio, IStream* bundle, std::vector<std::u16string>* files,
                        std::int32_t* fileResult, std::vector<std::u16string>* stored,
                        BOOL lowerCase, const WCHAR* projectPath = nullptr);
// True when `path` names something inside `folder` (both canonicalised; the
// folder itself does not count).
bool IsPathInsideFolder(const std::u16string& path, const std::u16string& folder);

// Destroys the streams a load left in the project's pending list and
// empties it. Run when the project body and the work-file reader end.
void DestroyPendingStreams(CSeq* seq);
