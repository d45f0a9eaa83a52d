// Importing an OMF interchange file as a new project: the audio tracks of its
// compositions (or, without compositions, the sound tracks of its master
// mobs) become project tracks, each referenced media is copied once into a
// new wave file, and a timecode track sets the SMPTE format and offset. The
// file is read through an IOmfToolkit; audio files and clips go through the
// registered IOmfImportAudio. Media missing from where the file says are
// looked for through the installed IOMFMissingFile. User-interface thread,
// one import at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "interfaces/omf_import_audio.h"
#include "model/seq/seq.h"
#include "platform/omf/omf_toolkit.h"

// The code an import failure is reported with.
inline constexpr HRESULT kOmfImportProblem = static_cast<HRESULT>(0xC000010F);

// Asked for a media file that is not where the file says.
class IProgressReport;

class IOMFMissingFile {
public:
    // Answer modes exchanged with the import.
    enum : std::int32_t { kAsk = 0, kSkipped = 1, kSkipAll = 2, kFoundRemember = 3, kFoundElsewhere = 4 };
    // 0 with found set when the file was found, else 1. mode is in/out.
    virtual int FindFile(const std::u16string& missing, std::u16string* found, std::int32_t* mode,
                         bool firstCall) = 0;
    virtual ~IOMFMissingFile() = default;
};

// The handler the imports ask (null: missing media are skipped unasked).
void SetOMFMissingFileHandler(IOMFMissingFile* handler);
IOMFMissingFile* GetOMFMissingFileHandler();

// The audio side of imports, registered at start-up (null: none).
void SetOmfImportAudio(IOmfImportAudio* audio);
IOmfImportAudio* GetOmfImportAudio();

// Starts the locates of one import: the handler's next question is its first.
void BeginOmfLocates();
// The locator callback: picks the media's path from its locators, asks the
// handler and tells the toolkit where the file is when one was answered.
void OmfLocateMedia(platform::omf::IOmfToolkit& toolkit, platform::omf::OmfHandle descriptor);

// A name taken from an imported file made safe as (part of) a file name:
// no separators, control characters or names made of dots.
std::u16string OmfSafeFileName(const std::u16string& name);

class COMF {
public:
    struct AudioID {
        platform::omf::OmfUid mob;
        std::int32_t channels = 0;
        std::u16string wavePath;
        std::u16string clipName;
    };

    // The project may be null (nothing but the clips reach the audio side).
    COMF(CSeq* seq, platform::omf::IOmfToolkit& toolkit, IOmfImportAudio* audio);
    virtual ~COMF();
    COMF(const COMF&) = delete;
    COMF& operator=(const COMF&) = delete;

    // Leaves result alone on success; 3 for an empty path, 4 on a read or
    // write failure (reported, with what was imported before it kept).
    void Import(const std::string& path, CSeq::FileResult* result);

    const std::vector<AudioID>& GetAudioRecords() const { return m_records; }
    std::int32_t GetImportedTrackCount() const { return m_trackCounter; }
    std::int32_t GetTimecodeTrackCount() const { return m_timecodeCounter; }
    // The SMPTE format (CTempoMap's codes) and offset the last timecode
    // track gave; -1 for the format when there was none.
    std::int32_t GetSmpteFormat() const { return m_smpteFormat; }
    std::int32_t GetSmpteOffset() const { return m_smpteOffset; }

private:
    struct Failure {
        platform::omf::OmfStatus status;
        std::u16string text;
    };
    void Check(platform::omf::OmfStatus status);
    [[noreturn]] void Fail(const std::u16string& text);
    void Run();
    template <class Fn>
    void ForEachMob(platform::omf::OmfMobKind kind, Fn fn);
    template <class Fn>
    void ForEachTrack(platform::omf::OmfHandle mob, Fn fn);
    std::string DataKind(platform::omf::OmfHandle component);
    void Progress(std::int32_t index, std::int32_t count);
    void ImportMasterMobs();
    void ImportCompositionMobs();
    void ImportMob(platform::omf::OmfHandle mob);
    void ImportTimecode(const platform::omf::OmfTrackInfo& info);
    void ImportTrack(platform::omf::OmfHandle segment, const platform::omf::OmfRational& rate, std::int64_t& position,
                     std::int64_t startLimit, std::int64_t lengthLimit, const std::u16string& name, int depth);
    void ImportSourceClip(platform::omf::OmfHandle clip, const platform::omf::OmfRational& rate,
                          std::int64_t& position, std::int64_t startLimit, std::int64_t lengthLimit,
                          const std::u16string& name, int depth);
    void ImportMedia(platform::omf::OmfHandle mob, std::uint32_t trackId, std::int64_t position, std::int64_t start,
                     std::int64_t length, const std::u16string& name);
    void AddClip(std::int32_t channels, const std::u16string& wavePath, std::int64_t position, std::int64_t start,
                 std::int64_t length, const std::u16string& trackName, const std::u16string& clipName);
    std::int64_t ToSamples(std::int64_t value, const platform::omf::OmfRational& rate);
    std::u16string TrackName(const std::u16string& given);
    std::int32_t ProjectRate();

    CSeq* m_seq;
    platform::omf::IOmfToolkit& m_toolkit;
    IOmfImportAudio* m_audio;
    std::string m_path;
    std::u16string m_title;
    std::int32_t m_trackCounter = 0;
    std::int32_t m_timecodeCounter = 0;
    std::int32_t m_smpteFormat = -1;
    std::int32_t m_smpteOffset = 0;
    std::vector<AudioID> m_records;
    // Where each mob's record is in m_records, so that a clip finds its media
    // at the same cost however many the import has copied.
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::size_t> m_recordOfMob;
    std::vector<platform::omf::OmfHandle> m_firstMobs;
    std::set<platform::omf::OmfHandle> m_importedMobs;
    IProgressReport* m_progress = nullptr;
};

// The open dispatcher's import: the file's reader, the registered audio side
// and the project, one import run.
void ImportOmfFile(CSeq* seq, const std::string& path, CSeq::FileResult* result);
