// The operations an OMF import drives, by role: a session over one open
// interchange file, its mobs, tracks and segments, timecode, and the sound
// media of master mobs read as PCM. The import holds one instance per run;
// an instance is used by one thread at a time. Objects of the open file are
// named by handles that stay valid until the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::omf {

enum class OmfStatus : std::int32_t {
    Ok = 0,
    NoMore,            // an iteration has no further item
    NotStarted,        // the session was not begun
    NoFile,            // no file is open
    OpenFailed,        // the file cannot be opened
    NotContainer,      // not a container, or one this reader does not take
    CorruptContainer,  // an offset, length or entry of the container does not fit
    NotOmf,            // a container without an interchange header
    BadObject,         // a required property is missing, malformed or of the wrong class
    BadHandle,         // a handle, iterator or media number that is not open
    NotFound,          // no mob with that identifier
    MediaNotFound,     // the media's data is neither in the file nor where its locators say
    MediaUnreadable,   // media of a form this reader does not decode
    Cycle,             // references that lead back to where they started
    BadArgument,
};

using OmfHandle = std::uint32_t;  // 0 is no object
using OmfIterator = std::int32_t;
using OmfMedia = std::int32_t;

struct OmfUid {
    std::uint32_t prefix = 0, major = 0, minor = 0;
    friend bool operator==(const OmfUid&, const OmfUid&) = default;
};

struct OmfRational {
    std::int32_t numerator = 0, denominator = 1;
};

enum class OmfMobKind { Composition = 0, Master = 1, Source = 2, Any = 3 };
enum class OmfClass { Component, Sequence, SourceClip, Filler, Effect, Timecode, CompositionMob, MasterMob, SourceMob };
enum class OmfDataKind { Sound, Timecode };
enum class OmfMemoryFormat { InterleavedPcm };

inline constexpr const char* kOmfSoundKind = "omfi:data:Sound";
inline constexpr const char* kOmfTimecodeKind = "omfi:data:Timecode";

struct OmfMobInfo {
    OmfUid id;
    std::string name;  // at most 128 characters
};

struct OmfTrackInfo {
    OmfRational editRate;
    std::string name;
    std::int64_t origin = 0;
    std::uint32_t trackId = 0;
    OmfHandle segment = 0;
};

struct OmfSourceRef {
    OmfUid sourceId;
    std::uint32_t sourceTrack = 0;
    std::int64_t start = 0;
};

struct OmfTimecodeInfo {
    std::int64_t startFrame = 0;
    bool drop = false;
    std::uint16_t framesPerSecond = 0;
};

struct OmfLocator {
    std::string kind;  // four letters: "DOSL", "WINL", "MACL", "UNXL", "TXTL", "NETL"
    std::string path;
};

class IOmfToolkit;
// Asked when a media's data is not where the file says; it may answer with
// setMediaLocation before it returns.
using OmfLocateCallback = std::function<void(IOmfToolkit& toolkit, OmfHandle mediaDescriptor)>;

class IOmfToolkit {
public:
    virtual ~IOmfToolkit() = default;

    virtual OmfStatus beginSession() = 0;
    virtual void endSession() = 0;
    virtual OmfStatus openFile(const std::string& path) = 0;
    virtual void closeFile() = 0;
    // The data kind of this name ("omfi:data:Sound"), NotFound when unknown.
    virtual OmfStatus lookupDataKind(const std::string& name, std::string& kind) = 0;
    virtual void setLocateCallback(OmfLocateCallback callback) = 0;
    virtual OmfStatus countMobs(OmfMobKind kind, std::int32_t& count) = 0;
    virtual OmfStatus allocIterator(OmfIterator& iterator) = 0;
    virtual OmfStatus clearIterator(OmfIterator iterator) = 0;
    virtual void disposeIterator(OmfIterator iterator) = 0;
    // The next mob of the kind in file order; NoMore at the end.
    virtual OmfStatus nextMob(OmfIterator iterator, OmfMobKind kind, OmfHandle& mob) = 0;
    virtual OmfStatus countTracks(OmfHandle mob, std::int32_t& count) = 0;
    virtual OmfStatus mobInfo(OmfHandle mob, OmfMobInfo& info) = 0;
    virtual OmfStatus nextTrack(OmfIterator iterator, OmfHandle mob, OmfHandle& track) = 0;
    virtual OmfStatus trackInfo(OmfHandle track, OmfTrackInfo& info) = 0;
    virtual bool isClass(OmfHandle object, OmfClass cls) = 0;
    virtual bool isDataKind(const std::string& kind, OmfDataKind wanted) = 0;
    virtual OmfStatus componentInfo(OmfHandle component, std::string& dataKind, std::int64_t& length) = 0;
    virtual OmfStatus nextComponent(OmfIterator iterator, OmfHandle sequence, OmfHandle& component) = 0;
    virtual OmfStatus sourceClipInfo(OmfHandle clip, OmfSourceRef& ref, std::int64_t& length) = 0;
    // renderedClip is 0 when the effect carries no rendering.
    virtual OmfStatus effectInfo(OmfHandle effect, std::int64_t& length, OmfHandle& renderedClip) = 0;
    virtual OmfStatus timecodeInfo(OmfHandle timecode, OmfTimecodeInfo& info) = 0;
    virtual OmfStatus findMob(const OmfUid& id, OmfHandle& mob) = 0;
    virtual OmfStatus openMedia(OmfHandle masterMob, std::uint32_t trackId, OmfMedia& media) = 0;
    virtual OmfStatus mediaSampleCount(OmfMedia media, std::int64_t& frames) = 0;
    virtual OmfStatus mediaChannels(OmfMedia media, std::int32_t& channels) = 0;
    virtual OmfStatus mediaSampleRate(OmfMedia media, OmfRational& rate) = 0;
    virtual OmfStatus mediaSampleSize(OmfMedia media, std::int32_t& bits) = 0;
    virtual OmfStatus setMemoryFormat(OmfMedia media, OmfMemoryFormat format) = 0;
    // Up to maxFrames frames of interleaved little-endian PCM (8-bit samples
    // unsigned, wider ones signed) into buffer; framesRead 0 at the end.
    virtual OmfStatus readSamples(OmfMedia media, std::int64_t maxFrames, void* buffer, std::size_t bufferBytes,
                                  std::int64_t& framesRead) = 0;
    virtual void closeMedia(OmfMedia media) = 0;
    virtual std::string errorText(OmfStatus status) = 0;
    virtual OmfStatus locators(OmfHandle mediaDescriptor, std::vector<OmfLocator>& out) = 0;
    // Where the media file the locate callback was asked about is to be found.
    virtual void setMediaLocation(const std::string& path) = 0;
};

}  // namespace platform::omf
