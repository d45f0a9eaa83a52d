// Waveform pictures: min/max summaries of wave files that views draw clips
// from. Each wave file's picture is a ".WOV" file in the picture folder, built
// in the background by one renderer thread while the transport is stopped and
// read back through a few zoom levels held in memory. The folder is kept
// under a size limit by deleting the pictures used longest ago.
//
// Threads: requests, naming and discarding run on the user-interface thread;
// the renderer's worker creates and fills picture files. The renderer's lock
// guards its queue and worker; the picture lock serialises every reduction
// and every use of a record's audio reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_worker_thread.h"
#include "audio/data/file_ref.h"
#include "audio/media/peaks/peak_scan.h"
#include "foundation/containers/range_set.h"
#include "platform/com/unknown.h"
#include "platform/system/sync.h"

struct IFile;

// Entries per chunk of a zoom level: a level computes only the chunks a
// request touches.
inline constexpr std::int32_t kPictureChunkEntries = 0x4000;
// Audio is reduced in batches of this many bytes.
inline constexpr std::int32_t kPictureBatchBytes = 131072;

// Writes the empty-entry marker (nothing collected yet) for one or two
// channels; one channel takes 16- or 32-bit values by `bytesPerValue`.
void InitPeakEntry(std::int32_t channels, void* entry, std::int32_t bytesPerValue);

// Widens `into` by `from` (entries of 8 bytes; one channel 32-bit minimum
// and maximum, two channels 16-bit minima then maxima).
void MergePeakEntry(std::int32_t channels, void* into, const void* from);

// A FILETIME (100-ns units since 1601) from POSIX seconds and nanoseconds.
std::uint64_t PictureFileTime(std::int64_t seconds, std::int64_t nanoseconds);
// The last-write time of a file as a FILETIME; 0 when it cannot be read.
std::uint64_t PictureLastWriteTime(const std::u16string& path);

// One zoom level held in memory.
struct PictureZoomLevel {
    double framesPerEntry = 0.0;
    std::vector<unsigned char> entries;  // 8 bytes each
    std::int64_t lastUse = 0;            // GetTimeMsec
    CRangeSet computed;                  // chunk indices
};

struct CFileRef::PictureData {
    PeakScanBlock state;             // the reduction running over the audio
    std::int32_t pictureLength = 0;  // entries
    std::int32_t audioBlockAlign = 0;
    std::int32_t audioChannels = 0;
    // No picture file will exist (too short, failed or damaged): requests
    // read the audio directly.
    std::atomic<bool> direct{false};
    std::vector<PictureZoomLevel> levels;
    platform::com::ComPtr<IFile> readFile;         // the audio, for the renderer
    platform::com::ComPtr<IFile> pictureReadFile;  // the finished picture
    std::u16string picturePath;
    // The writable mapping of a picture being built.
    int mapHandle = -1;
    unsigned char* view = nullptr;
    std::size_t viewBytes = 0;
    // The audio's samples read in place through a mapping of its file while
    // a picture is built (a file read through the system cache); null when
    // they are read into the scratch buffer. The handle, a copy of the
    // reader's, checks the file's length after each block.
    int audioHandle = -1;
    void* audioView = nullptr;
    std::size_t audioViewBytes = 0;
    const unsigned char* audioData = nullptr;
    std::int64_t audioDataOffset = 0;
    std::int32_t audioFrames = 0;
};

class CFileRef::CRenderer final : public IAudThreadClient {
public:
    CRenderer() = default;
    ~CRenderer();
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    // Queues an absent record and starts the worker: 1 when it runs. A record
    // already queued answers 0.
    int Add(CFileRef* record);
    // Takes the record off the queue; pauses the worker when none is left.
    int Remove(CFileRef* record);
    // Whether the record is queued; with an empty queue the worker goes.
    bool IsQueued(CFileRef* record);
    // Whether the record is queued, with no side effect.
    bool Contains(CFileRef* record);
    // The lock that Work holds for each step.
    platform::RecursiveLock& Lock() { return lock_; }
    bool Start();
    void Stop();

    // One step of building the first queued picture.
    std::uint32_t Work() override;

    // What tells the renderer that the transport runs (it waits then). The
    // audio transport by default; null restores it.
    using TransportQuery = bool (*)();
    void SetTransportQuery(TransportQuery query);

private:
    platform::RecursiveLock lock_;
    std::vector<CFileRef*> queue_;
    std::unique_ptr<CAudWorkerThread> worker_;
    TransportQuery transportQuery_ = nullptr;
};

// The ".WOV" files of a folder with their sizes and times.
struct CWin32FindData {
    std::u16string name;
    std::uint64_t size = 0;
    std::uint64_t lastWrite = 0;  // FILETIME
    std::uint64_t lastAccess = 0;
    std::uint64_t creation = 0;  // the status-change time stands in
    bool directory = false;
};

class CFindDataArray {
public:
    enum Attribute : std::uint32_t { kDirectory = 0x10 };
    // Lists the files of `folder` whose names end in `extension` (compared
    // ignoring case), skipping those with an excluded attribute or lacking a
    // required one. Answers the number found.
    std::int32_t Fill(const std::u16string& folder, const std::u16string& extension,
                      std::int32_t initialSize, std::uint32_t exclude, std::uint32_t require);
    // Ascending: 0 name (ignoring case), 1 last write, 2 last access,
    // 3 creation.
    void Sort(int key);
    std::vector<CWin32FindData> entries;
};
