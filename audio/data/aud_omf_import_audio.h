// CAudOmfImportAudio: the audio data layer's side of importing an interchange
// file into a project: new wave files in the project's audio folder, their
// conversion into the project's rate and depth, audio clips on the project's
// tracks and the report of a failed import, all through the project's audio
// document and bridge. User-interface thread, inside the open of a project.
#pragma once

#include <string>

#include "interfaces/omf_import_audio.h"

class CAudOmfImportAudio final : public IOmfImportAudio {
public:
    // The project's audio document keeps an error report.
    bool HasProblemReporter(CSeq* seq) override;
    // Recorded in that report with the file's path and the text; shown by
    // the user interface once the open is over.
    void ReportProblem(CSeq* seq, HRESULT code, const std::u16string& text,
                       const std::u16string& path) override;
    // The audio document's; 0 without one.
    std::int32_t GetSampleRate(CSeq* seq) override;
    std::int32_t GetBitDepth(CSeq* seq) override;
    // The stored name of the track at that position when it is an audio
    // track; empty otherwise.
    std::u16string GetTrackName(CSeq* seq, std::int32_t index) override;
    // A name no file has yet, in the document's audio folder (or, with an
    // empty one, the running engine's data folder). The file itself is not
    // made. E_FAIL without a document or any folder.
    HRESULT CreateWaveFile(CSeq* seq, const std::u16string& firstPart,
                           std::u16string* path) override;
    // The registered import converter writes a new file of the project's
    // rate and depth (channels kept); the source is left alone. Its failure
    // status (E_NOTIMPL without a converter) when it cannot.
    HRESULT ConvertToProjectFormat(CSeq* seq, const std::u16string& path,
                                   std::u16string* converted) override;
    // The wave becomes a clip in a new stream of the track at the clip's
    // position (audio tracks are added until one is there): the audio is
    // placed so that its frame `start` plays at `position`, and the stream
    // shows `length` frames of it. E_INVALIDARG for values the project
    // cannot hold; E_FAIL without a document or bridge, or when the file
    // cannot be used (nothing is left behind then, except tracks added).
    HRESULT AddClip(CSeq* seq, const OmfClipPlacement& clip) override;
};

// The program's instance, registered at start-up.
CAudOmfImportAudio& GetAudOmfImportAudio();
