// Importing an audio file into one audio event, or into two events as a
// mono pair of a split stereo file. The registered import converter decides
// which files the events use (the source itself, or new project files in
// the project's format); each file becomes the first block of its event,
// and the source's loop record turns into groove settings and its stretch
// markers into the event's slices. Runs on the calling thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/text.h"

class CAudDocument;
class CAudEvent;
struct IFileSys;

// 1 on success; 0 with the status in LastAudioError: E_INVALIDARG for a
// missing path, file system or first event, the converter's status (E_NOTIMPL
// when none is registered), 0x8CA00103 when a file cannot be bound. A file
// the import uses in place is never marked as created by the project.
int ImportWaveFilesIntoEvent(CAudDocument* document, IFileSys* fileSys, bool copy,
                             const WCHAR* path, std::int32_t option, CAudEvent* const events[2],
                             bool makeMono, bool asLoop, const std::int64_t* timeReferenceMs,
                             bool preload);

// Imports the file into the event (a stereo file split into it and
// `second` when given). The file is copied into the project when `copy` is
// set or, unless it is imported as a loop, when "CopyOnImport" is on and the
// file lies outside the document's audio folder. 1, or 0 with the status in
// LastAudioError.
int ImportAudioFile(CAudEvent* event, CAudDocument* document, const WCHAR* path,
                    CAudEvent* second, std::int32_t option, bool copy, bool asLoop,
                    const std::int64_t* timeReferenceMs, bool preload);

// The engine's import: no copy, no conversion option, the channels kept
// (split into `second` when given), not a loop.
int ImportAudioFileDefault(CAudDocument* document, const WCHAR* path, CAudEvent* first,
                           CAudEvent* second);

// The groove settings a loop ("acid") record gives a clip of `length` frames
// in a project of `projectRate`; false (nothing set) for a record too short,
// an empty clip, a rate of 0 or no beats.
bool ApplyAcidRecord(CAudEvent& event, const std::vector<std::uint8_t>& acid,
                     std::int32_t projectRate);
// The slices a stretch-marker ("strc") record gives the clip: its markers
// scaled from the source rate to the project rate, or an even grid of the
// clip's beats when it lists none. Markers beyond the record's size are not
// read; without a source rate the markers are skipped.
void ApplyStretchMarkers(CAudEvent& event, const std::vector<std::uint8_t>& strc,
                         std::int32_t projectRate, std::int32_t sourceRate);
