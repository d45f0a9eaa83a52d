// Test helper: walks everything an interchange reader offers (mobs of each
// kind, their tracks and segments, timecode, every sample of each master
// mob's sound) and writes what it met as text, so that files built in
// different versions or byte orders can be compared, and so that fuzzing
// reaches every reading path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/omf/omf_toolkit.h"

namespace test_omf {

// FNV-1a over bytes: the walk's digest of the samples it read.
inline std::uint64_t sampleDigest(const std::uint8_t* p, std::size_t n, std::uint64_t hash = 1469598103934665603ull) {
    for (std::size_t i = 0; i < n; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

class OmfWalker {
public:
    explicit OmfWalker(platform::omf::IOmfToolkit& tk) : tk_(tk) {}

    std::string walk() {
        using namespace platform::omf;
        out_.clear();
        for (OmfMobKind kind : {OmfMobKind::Composition, OmfMobKind::Master}) {
            OmfIterator mobs = -1;
            if (tk_.allocIterator(mobs) != OmfStatus::Ok)
                return out_ + "no iterator\n";
            OmfHandle mob = 0;
            while (tk_.nextMob(mobs, kind, mob) == OmfStatus::Ok)
                walkMob(mob, kind == OmfMobKind::Master);
            tk_.disposeIterator(mobs);
        }
        return out_;
    }

private:
    void line(const std::string& s) { out_ += std::string(depth_ * 2, ' ') + s + "\n"; }

    void walkMob(platform::omf::OmfHandle mob, bool master) {
        using namespace platform::omf;
        OmfMobInfo info;
        std::int32_t count = -1;
        tk_.countTracks(mob, count);
        if (tk_.mobInfo(mob, info) != OmfStatus::Ok) {
            line("mob ?");
            return;
        }
        line(std::string(master ? "master " : "composition ") + std::to_string(info.id.prefix) + "." +
             std::to_string(info.id.major) + "." + std::to_string(info.id.minor) + " '" + info.name +
             "' tracks " + std::to_string(count));
        OmfIterator tracks = -1;
        if (tk_.allocIterator(tracks) != OmfStatus::Ok)
            return;
        OmfHandle track = 0;
        ++depth_;
        while (tk_.nextTrack(tracks, mob, track) == OmfStatus::Ok) {
            OmfTrackInfo t;
            if (tk_.trackInfo(track, t) != OmfStatus::Ok) {
                line("track ?");
                continue;
            }
            line("track " + std::to_string(t.trackId) + " '" + t.name + "' rate " +
                 std::to_string(t.editRate.numerator) + "/" + std::to_string(t.editRate.denominator) + " origin " +
                 std::to_string(t.origin));
            ++depth_;
            walkSegment(t.segment);
            std::string kind;
            std::int64_t length = 0;
            if (master && tk_.componentInfo(t.segment, kind, length) == OmfStatus::Ok &&
                tk_.isDataKind(kind, OmfDataKind::Sound))
                readMedia(mob, t.trackId);
            --depth_;
        }
        --depth_;
        tk_.disposeIterator(tracks);
    }

    void walkSegment(platform::omf::OmfHandle seg) {
        using namespace platform::omf;
        if (depth_ > 12)
            return;
        std::string kind;
        std::int64_t length = 0;
        if (!tk_.isClass(seg, OmfClass::Component) || tk_.componentInfo(seg, kind, length) != OmfStatus::Ok) {
            line("segment ?");
            return;
        }
        const std::string head = kind + " " + std::to_string(length);
        if (tk_.isClass(seg, OmfClass::Sequence)) {
            line("sequence " + head);
            OmfIterator parts = -1;
            if (tk_.allocIterator(parts) != OmfStatus::Ok)
                return;
            OmfHandle part = 0;
            ++depth_;
            while (tk_.nextComponent(parts, seg, part) == OmfStatus::Ok)
                walkSegment(part);
            --depth_;
            tk_.disposeIterator(parts);
        } else if (tk_.isClass(seg, OmfClass::SourceClip)) {
            OmfSourceRef ref;
            std::int64_t len = 0;
            if (tk_.sourceClipInfo(seg, ref, len) != OmfStatus::Ok) {
                line("clip ?");
                return;
            }
            OmfHandle target = 0;
            const bool known = tk_.findMob(ref.sourceId, target) == OmfStatus::Ok;
            line("clip " + head + " from " + std::to_string(ref.sourceId.minor) + (known ? "" : "(missing)") +
                 " track " + std::to_string(ref.sourceTrack) + " start " + std::to_string(ref.start));
        } else if (tk_.isClass(seg, OmfClass::Filler)) {
            line("filler " + head);
        } else if (tk_.isClass(seg, OmfClass::Effect)) {
            OmfHandle rendered = 0;
            std::int64_t len = 0;
            tk_.effectInfo(seg, len, rendered);
            line("effect " + head + (rendered ? " rendered" : ""));
            ++depth_;
            if (rendered)
                walkSegment(rendered);
            --depth_;
        } else if (tk_.isClass(seg, OmfClass::Timecode) || tk_.isDataKind(kind, OmfDataKind::Timecode)) {
            OmfTimecodeInfo tc;
            if (tk_.timecodeInfo(seg, tc) == OmfStatus::Ok)
                line("timecode " + head + " start " + std::to_string(tc.startFrame) + " fps " +
                     std::to_string(tc.framesPerSecond) + (tc.drop ? " drop" : ""));
            else
                line("timecode ?");
        } else {
            line("other " + head);
        }
    }

    void readMedia(platform::omf::OmfHandle mob, std::uint32_t trackId) {
        using namespace platform::omf;
        OmfMedia media = 0;
        const OmfStatus s = tk_.openMedia(mob, trackId, media);
        if (s != OmfStatus::Ok) {
            line("media error " + std::to_string(static_cast<int>(s)));
            return;
        }
        std::int64_t frames = 0;
        std::int32_t channels = 0, bits = 0;
        OmfRational rate;
        tk_.mediaSampleCount(media, frames);
        tk_.mediaChannels(media, channels);
        tk_.mediaSampleRate(media, rate);
        tk_.mediaSampleSize(media, bits);
        tk_.setMemoryFormat(media, OmfMemoryFormat::InterleavedPcm);
        std::vector<std::uint8_t> buffer(4096);
        std::uint64_t hash = 1469598103934665603ull, total = 0;
        for (;;) {
            std::int64_t got = 0;
            if (tk_.readSamples(media, 1 << 20, buffer.data(), buffer.size(), got) != OmfStatus::Ok || got == 0)
                break;
            const std::size_t bytes = static_cast<std::size_t>(got) * static_cast<std::size_t>((bits + 7) / 8 * channels);
            hash = sampleDigest(buffer.data(), bytes, hash);
            total += static_cast<std::uint64_t>(got);
        }
        tk_.closeMedia(media);
        line("media " + std::to_string(channels) + "ch " + std::to_string(rate.numerator) + "/" +
             std::to_string(rate.denominator) + " " + std::to_string(bits) + "bit frames " + std::to_string(frames) +
             " read " + std::to_string(total) + " hash " + std::to_string(hash));
    }

    platform::omf::IOmfToolkit& tk_;
    std::string out_;
    int depth_ = 0;
};

}  // namespace test_omf
