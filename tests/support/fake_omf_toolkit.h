// Fake interchange reader: master mobs with scripted sound tracks whose media
// open or not, with a given rate and sample size. It counts the media opened,
// so that tests can see where a walk stopped.
#pragma once

#include <string>
#include <vector>

#include "platform/omf/omf_toolkit.h"

namespace test_omf {

class FakeOmfToolkit : public platform::omf::IOmfToolkit {
public:
    struct Track {
        bool sound = true;
        bool mediaOpens = true;
        std::int32_t rateNumerator = 48000, rateDenominator = 1;
        std::int32_t bits = 16;
    };
    std::vector<std::vector<Track>> masterMobs;  // handle = index + 1
    int mediaOpened = 0;
    bool opened = false, closed = false, ended = false;

    using S = platform::omf::OmfStatus;
    using H = platform::omf::OmfHandle;

    S beginSession() override { return S::Ok; }
    void endSession() override { ended = true; }
    S openFile(const std::string&) override {
        opened = true;
        return S::Ok;
    }
    void closeFile() override { closed = true; }
    S lookupDataKind(const std::string& name, std::string& kind) override {
        kind = name;
        return S::Ok;
    }
    void setLocateCallback(platform::omf::OmfLocateCallback) override {}
    S countMobs(platform::omf::OmfMobKind, std::int32_t& count) override {
        count = static_cast<std::int32_t>(masterMobs.size());
        return S::Ok;
    }
    S allocIterator(platform::omf::OmfIterator& it) override {
        positions_.push_back(0);
        it = static_cast<platform::omf::OmfIterator>(positions_.size() - 1);
        return S::Ok;
    }
    S clearIterator(platform::omf::OmfIterator it) override {
        positions_.at(static_cast<std::size_t>(it)) = 0;
        return S::Ok;
    }
    void disposeIterator(platform::omf::OmfIterator) override {}
    S nextMob(platform::omf::OmfIterator it, platform::omf::OmfMobKind kind, H& mob) override {
        std::size_t& at = positions_.at(static_cast<std::size_t>(it));
        if (kind != platform::omf::OmfMobKind::Master || at >= masterMobs.size())
            return S::NoMore;
        mob = static_cast<H>(++at);
        return S::Ok;
    }
    S countTracks(H mob, std::int32_t& count) override {
        count = static_cast<std::int32_t>(masterMobs.at(mob - 1).size());
        return S::Ok;
    }
    S mobInfo(H, platform::omf::OmfMobInfo&) override { return S::Ok; }
    // Track handles: mob * 1000 + index + 1; the segment has the same number.
    S nextTrack(platform::omf::OmfIterator it, H mob, H& track) override {
        std::size_t& at = positions_.at(static_cast<std::size_t>(it));
        if (at >= masterMobs.at(mob - 1).size())
            return S::NoMore;
        track = static_cast<H>(mob * 1000 + ++at);
        return S::Ok;
    }
    S trackInfo(H track, platform::omf::OmfTrackInfo& info) override {
        info.trackId = track % 1000;
        info.segment = track;
        return S::Ok;
    }
    bool isClass(H, platform::omf::OmfClass cls) override { return cls == platform::omf::OmfClass::Component; }
    bool isDataKind(const std::string& kind, platform::omf::OmfDataKind wanted) override {
        return kind == (wanted == platform::omf::OmfDataKind::Sound ? platform::omf::kOmfSoundKind
                                                                    : platform::omf::kOmfTimecodeKind);
    }
    S componentInfo(H segment, std::string& kind, std::int64_t& length) override {
        kind = track(segment).sound ? platform::omf::kOmfSoundKind : "omfi:data:Picture";
        length = 1;
        return S::Ok;
    }
    S nextComponent(platform::omf::OmfIterator, H, H&) override { return S::NoMore; }
    S sourceClipInfo(H, platform::omf::OmfSourceRef&, std::int64_t&) override { return S::BadObject; }
    S effectInfo(H, std::int64_t&, H&) override { return S::BadObject; }
    S timecodeInfo(H, platform::omf::OmfTimecodeInfo&) override { return S::BadObject; }
    S findMob(const platform::omf::OmfUid&, H&) override { return S::NotFound; }
    S openMedia(H mob, std::uint32_t trackId, platform::omf::OmfMedia& media) override {
        const Track& t = track(mob * 1000 + trackId);
        if (!t.mediaOpens)
            return S::MediaNotFound;
        ++mediaOpened;
        media = static_cast<platform::omf::OmfMedia>(mob * 1000 + trackId);
        return S::Ok;
    }
    S mediaSampleCount(platform::omf::OmfMedia, std::int64_t& frames) override {
        frames = 0;
        return S::Ok;
    }
    S mediaChannels(platform::omf::OmfMedia, std::int32_t& channels) override {
        channels = 1;
        return S::Ok;
    }
    S mediaSampleRate(platform::omf::OmfMedia media, platform::omf::OmfRational& rate) override {
        const Track& t = track(static_cast<H>(media));
        rate = {t.rateNumerator, t.rateDenominator};
        return S::Ok;
    }
    S mediaSampleSize(platform::omf::OmfMedia media, std::int32_t& bits) override {
        bits = track(static_cast<H>(media)).bits;
        return S::Ok;
    }
    S setMemoryFormat(platform::omf::OmfMedia, platform::omf::OmfMemoryFormat) override { return S::Ok; }
    S readSamples(platform::omf::OmfMedia, std::int64_t, void*, std::size_t, std::int64_t& n) override {
        n = 0;
        return S::Ok;
    }
    void closeMedia(platform::omf::OmfMedia) override {}
    std::string errorText(S) override { return "fake"; }
    S locators(H, std::vector<platform::omf::OmfLocator>& out) override {
        out.clear();
        return S::Ok;
    }
    void setMediaLocation(const std::string&) override {}

private:
    const Track& track(H handle) const { return masterMobs.at(handle / 1000 - 1).at(handle % 1000 - 1); }
    std::vector<std::size_t> positions_;
};

}  // namespace test_omf
