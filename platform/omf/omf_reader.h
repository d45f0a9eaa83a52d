// The interchange-file reader: IOmfToolkit over our own container reader,
// for files of versions 1.0 and 2.x in either byte order. Read-only; sound
// media embedded in the file or found through its locators, in WAVE or
// uncompressed AIFF-C form. One thread at a time; no process-wide state.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/omf/bento_container.h"
#include "platform/omf/omf_toolkit.h"

namespace platform::omf {

class OmfReader final : public IOmfToolkit {
public:
    OmfReader();
    ~OmfReader() override;

    OmfStatus beginSession() override;
    void endSession() override;
    OmfStatus openFile(const std::string& path) override;
    void closeFile() override;
    OmfStatus lookupDataKind(const std::string& name, std::string& kind) override;
    void setLocateCallback(OmfLocateCallback callback) override;
    OmfStatus countMobs(OmfMobKind kind, std::int32_t& count) override;
    OmfStatus allocIterator(OmfIterator& iterator) override;
    OmfStatus clearIterator(OmfIterator iterator) override;
    void disposeIterator(OmfIterator iterator) override;
    OmfStatus nextMob(OmfIterator iterator, OmfMobKind kind, OmfHandle& mob) override;
    OmfStatus countTracks(OmfHandle mob, std::int32_t& count) override;
    OmfStatus mobInfo(OmfHandle mob, OmfMobInfo& info) override;
    OmfStatus nextTrack(OmfIterator iterator, OmfHandle mob, OmfHandle& track) override;
    OmfStatus trackInfo(OmfHandle track, OmfTrackInfo& info) override;
    bool isClass(OmfHandle object, OmfClass cls) override;
    bool isDataKind(const std::string& kind, OmfDataKind wanted) override;
    OmfStatus componentInfo(OmfHandle component, std::string& dataKind, std::int64_t& length) override;
    OmfStatus nextComponent(OmfIterator iterator, OmfHandle sequence, OmfHandle& component) override;
    OmfStatus sourceClipInfo(OmfHandle clip, OmfSourceRef& ref, std::int64_t& length) override;
    OmfStatus effectInfo(OmfHandle effect, std::int64_t& length, OmfHandle& renderedClip) override;
    OmfStatus timecodeInfo(OmfHandle timecode, OmfTimecodeInfo& info) override;
    OmfStatus findMob(const OmfUid& id, OmfHandle& mob) override;
    OmfStatus openMedia(OmfHandle masterMob, std::uint32_t trackId, OmfMedia& media) override;
    OmfStatus mediaSampleCount(OmfMedia media, std::int64_t& frames) override;
    OmfStatus mediaChannels(OmfMedia media, std::int32_t& channels) override;
    OmfStatus mediaSampleRate(OmfMedia media, OmfRational& rate) override;
    OmfStatus mediaSampleSize(OmfMedia media, std::int32_t& bits) override;
    OmfStatus setMemoryFormat(OmfMedia media, OmfMemoryFormat format) override;
    OmfStatus readSamples(OmfMedia media, std::int64_t maxFrames, void* buffer, std::size_t bufferBytes,
                          std::int64_t& framesRead) override;
    void closeMedia(OmfMedia media) override;
    std::string errorText(OmfStatus status) override;
    OmfStatus locators(OmfHandle mediaDescriptor, std::vector<OmfLocator>& out) override;
    void setMediaLocation(const std::string& path) override;

    // The open file's interchange version (1 or 2), 0 when none is open.
    int omfVersion() const;
    // Opens from bytes already in memory (fuzzing, tests).
    OmfStatus openBytes(std::vector<std::uint8_t> bytes);
    // Bytes of values this reader has read from its files' containers: the
    // work walks and imports have done, counted rather than timed.
    std::uint64_t valueBytesRead() const { return container_.bytesRead(); }

    struct Names;
    struct Media;

private:
    OmfStatus openSource(std::unique_ptr<ByteSource> source);
    const BentoObject* obj(OmfHandle h) const;
    std::string classOf(OmfHandle h) const;
    bool readInt(OmfHandle h, std::uint32_t prop, std::int64_t& out) const;
    bool readString(OmfHandle h, std::uint32_t prop, std::string& out) const;
    bool readUid(OmfHandle h, std::uint32_t prop, OmfUid& out) const;
    bool readRational(OmfHandle h, std::uint32_t prop, OmfRational& out) const;
    OmfHandle readRef(OmfHandle h, std::uint32_t prop) const;
    bool readRefArray(OmfHandle h, std::uint32_t prop, std::vector<OmfHandle>& out) const;
    std::vector<OmfHandle> tracksOf(OmfHandle mob) const;
    std::uint32_t trackIdOf(OmfHandle track) const;
    OmfHandle firstClipOf(OmfHandle segment) const;
    OmfStatus checkAcyclic() const;
    OmfStatus findFileMob(OmfHandle masterMob, std::uint32_t trackId, OmfHandle& fileMob) const;
    OmfStatus openMediaData(OmfHandle fileMob, Media& media);
    OmfStatus parseMediaHeader(Media& media) const;
    Media* media(OmfMedia id);
    struct IterState;
    IterState* iterator(OmfIterator id);
    // Moves the iterator onto owner's list of this kind; its place in the list
    // is kept when only the kind changes, as the owner still is the same.
    void startList(IterState& it, OmfHandle owner, int kind, std::vector<OmfHandle> items);
    static OmfStatus step(IterState& it, OmfHandle& out);
    // The first embedded media object of this mob, 0 when none is.
    OmfHandle embeddedMedia(const OmfUid& mob);

    bool session_ = false;
    bool open_ = false;
    BentoContainer container_;
    std::unique_ptr<Names> names_;
    int version_ = 0;
    OmfHandle header_ = 0;
    std::vector<OmfHandle> mobs_;       // file order
    std::vector<OmfHandle> mediaData_;  // embedded media objects
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, OmfHandle> mobsById_;
    // Embedded media by the mob they belong to, the first of each in file
    // order; built when media are first opened.
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, OmfHandle> mediaById_;
    bool mediaIndexed_ = false;
    // An iterator holds the list it steps through, read once when it starts on
    // an owner, so that each step costs the same however long the list is.
    struct IterState {
        bool used = false;
        OmfHandle owner = 0;
        int kind = 0;  // which list of the owner items holds; 0 none yet
        std::size_t next = 0;
        std::vector<OmfHandle> items;
    };
    std::vector<IterState> iterators_;
    std::map<OmfMedia, std::unique_ptr<Media>> media_;
    OmfMedia nextMedia_ = 1;
    OmfLocateCallback locate_;
    std::optional<std::string> locatedPath_;
};

}  // namespace platform::omf
