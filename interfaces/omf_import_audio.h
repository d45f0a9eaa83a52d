// IOmfImportAudio: what an OMF import asks of the audio side, which sits
// above the project file code: new wave files in the project's audio folder,
// conversion into the project's format, audio clips on project tracks, and
// the problem reporter. The audio side registers one at start-up
// (files/omf_import.h); without one an OMF file imports nothing.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/hresult.h"

class CSeq;

// One audio clip to place: on the track at trackIndex (tracks are added until
// it exists; a new one is named trackName, interleaved by channels, pan and
// gain centred, unmuted), an event for wavePath placed at position - start,
// the clip starting at start and lasting length (all in samples).
struct OmfClipPlacement {
    std::int32_t trackIndex = 0;
    std::int32_t channels = 1;
    std::u16string wavePath;
    std::int64_t position = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::u16string trackName;
    std::u16string clipName;
};

class IOmfImportAudio {
public:
    // False when the project's audio document has no problem reporter.
    virtual bool HasProblemReporter(CSeq* seq) = 0;
    // A failure with its text and the path of the file it concerns.
    virtual void ReportProblem(CSeq* seq, HRESULT code, const std::u16string& text, const std::u16string& path) = 0;
    virtual std::int32_t GetSampleRate(CSeq* seq) = 0;
    virtual std::int32_t GetBitDepth(CSeq* seq) = 0;
    // The name of the current audio track at index, empty when there is none.
    virtual std::u16string GetTrackName(CSeq* seq, std::int32_t index) = 0;
    // A new, unused wave path in the project's audio folder whose name starts
    // with firstPart (already a valid file name).
    virtual HRESULT CreateWaveFile(CSeq* seq, const std::u16string& firstPart, std::u16string* path) = 0;
    // Converts a wave file into the project's rate and depth as a new file.
    virtual HRESULT ConvertToProjectFormat(CSeq* seq, const std::u16string& path, std::u16string* converted) = 0;
    virtual HRESULT AddClip(CSeq* seq, const OmfClipPlacement& clip) = 0;

protected:
    ~IOmfImportAudio() = default;
};
