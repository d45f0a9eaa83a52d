// Decoding any media file the system's media graphs can read (compressed
// audio, Windows Media and QuickTime files, the sound of video files) into
// new project WAVE files and audio events that refer to them: a graph from
// the file's source to one WAVE render filter per audio stream, run as fast
// as the filters go with a cancellable progress. User-interface thread; it
// blocks while the graph runs, polling every 100 ms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/filter_graph.h"

class CAudDocument;
class CAudEvent;

// E_ABORT: the user cancelled.
inline constexpr HRESULT kDecodeCancelled = static_cast<HRESULT>(0x80004004u);
// A written file could not be opened in the document's wave list.
inline constexpr HRESULT kDecodeFileNotBound = static_cast<HRESULT>(0x8CA00103u);

// Appends one audio event per kept file to `events` (the caller owns them,
// also those appended before a failure). At most `maxFilesPerStream` files
// are kept of each render filter (0xFFFFFFFF: all); `splitToMono` gives one
// mono file per channel named "<base>, <speaker>"; a `stopTime` (100-ns
// units) ends the decode at that media time. S_OK; E_ABORT for a cancel
// (files deleted; with Shift held at the cancel what was decoded is kept and
// the result is S_OK); 0x8CA00020 when the file has no decodable audio;
// another failure code otherwise. Every failure leaves no file behind.
HRESULT DecodeMediaFileToWave(CAudDocument* document, const WCHAR* path,
                              std::vector<CAudEvent*>* events, std::uint32_t maxFilesPerStream,
                              bool splitToMono, const std::int64_t* stopTime);

// One WAVE render filter writing in the document's rate and depth, taking
// any channel count (split or placed by the project's speakers).
HRESULT CreateDecodeRenderer(IBaseFilter** filter, CAudDocument* document, bool splitToMono);
// Names the connected render filter's files: one "<base>" file, or with the
// split flag one "<base>, <speaker>" file per channel in channel-mask order
// (without a mask, front left and front right alternately). 1 for a null
// filter, the input-format failure when it is not connected, else 0.
HRESULT NameDecodeFiles(IBaseFilter* filter, CAudDocument* document, const std::u16string& base,
                        bool splitToMono);

// Whether Shift is held: asked when the user cancels. The window layer
// installs the real one; without one Shift counts as up.
using DecodeShiftStateFn = bool (*)();
void SetDecodeShiftStateHook(DecodeShiftStateFn hook);
