// Test helper: builds interchange files of version 1 or 2 by hand on top of
// BentoWriter (mobs, tracks, segments, timecode, sound media embedded or
// named by locators), and the WAVE and AIFF-C media they carry.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/bento_writer.h"

namespace test_omf {

struct Uid {
    std::uint32_t prefix = 0, major = 0, minor = 0;
};

// A RIFF WAVE file of PCM samples as given (little-endian, interleaved).
inline Bytes makeWave(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& samples) {
    Bytes b;
    auto p32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
    auto p16 = [&](std::uint16_t v) { b.push_back(static_cast<std::uint8_t>(v)); b.push_back(static_cast<std::uint8_t>(v >> 8)); };
    auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i])); };
    const std::uint16_t align = static_cast<std::uint16_t>((bits + 7) / 8 * channels);
    tag("RIFF");
    p32(static_cast<std::uint32_t>(36 + samples.size()));
    tag("WAVE");
    tag("fmt ");
    p32(16);
    p16(1);
    p16(channels);
    p32(rate);
    p32(rate * align);
    p16(align);
    p16(bits);
    tag("data");
    p32(static_cast<std::uint32_t>(samples.size()));
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// An AIFF-C file; samples given big-endian signed as AIFF stores them.
inline Bytes makeAifc(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& samples,
                      const char* compression = "NONE") {
    Bytes b;
    auto p32 = [&](std::uint32_t v) { for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
    auto p16 = [&](std::uint16_t v) { b.push_back(static_cast<std::uint8_t>(v >> 8)); b.push_back(static_cast<std::uint8_t>(v)); };
    auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i])); };
    const std::uint32_t frameBytes = (bits + 7) / 8 * channels;
    tag("FORM");
    p32(static_cast<std::uint32_t>(4 + 8 + 22 + 8 + 8 + samples.size()));
    tag("AIFC");
    tag("COMM");
    p32(22);
    p16(channels);
    p32(static_cast<std::uint32_t>(samples.size() / frameBytes));
    p16(bits);
    // 80-bit extended: exponent, then the mantissa with its top bit set.
    int shift = 0;
    while ((static_cast<std::uint64_t>(rate) << shift) < (1ull << 63))
        ++shift;
    p16(static_cast<std::uint16_t>(16383 + 63 - shift));
    const std::uint64_t mantissa = static_cast<std::uint64_t>(rate) << shift;
    p32(static_cast<std::uint32_t>(mantissa >> 32));
    p32(static_cast<std::uint32_t>(mantissa));
    tag(compression);
    tag("SSND");
    p32(static_cast<std::uint32_t>(8 + samples.size()));
    p32(0);
    p32(0);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

class OmfBuilder {
public:
    OmfBuilder(int version, bool littleEndian) : w_(littleEndian), v2_(version == 2) {
        header_ = object("HEAD");
        value(header_, v2_ ? "OMFI:HEAD:ByteOrder" : "OMFI:ByteOrder", "omfi:Int16",
              w_.u16(littleEndian ? 0x4949 : 0x4D4D));
        Bytes version2{static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version == 2 ? 1 : 0)};
        value(header_, v2_ ? "OMFI:HEAD:Version" : "OMFI:Version", "omfi:VersionType", version2);
        if (v2_) {
            sound_ = object("DDEF");
            value(sound_, "OMFI:DDEF:DataKindID", "omfi:UniqueName", BentoWriter::text("omfi:data:Sound"));
            timecodeKind_ = object("DDEF");
            value(timecodeKind_, "OMFI:DDEF:DataKindID", "omfi:UniqueName", BentoWriter::text("omfi:data:Timecode"));
        }
    }

    BentoWriter& writer() { return w_; }
    bool v2() const { return v2_; }

    std::uint32_t object(const char* cls) {
        const std::uint32_t id = w_.newObject();
        value(id, v2_ ? "OMFI:OOBJ:ObjClass" : "OMFI:ObjID", "omfi:ClassID", Bytes(cls, cls + 4));
        return id;
    }
    void value(std::uint32_t obj, const std::string& prop, const std::string& type, const Bytes& b, int pieces = 1) {
        const std::uint32_t p = w_.prop(prop);
        const std::uint32_t t = w_.type(type);
        w_.value(obj, p, t, b, pieces);
    }
    void refValue(std::uint32_t obj, const std::string& prop, std::uint32_t to) {
        value(obj, prop, "omfi:ObjRef", w_.u32(w_.ref(obj, to)));
    }
    void refArray(std::uint32_t obj, const std::string& prop, const std::vector<std::uint32_t>& to) {
        Bytes b;
        for (std::uint32_t t : to)
            w_.put32(b, w_.ref(obj, t));
        value(obj, prop, "omfi:ObjRefArray", b);
    }
    Bytes uid(const Uid& u) const {
        Bytes b;
        w_.put32(b, u.prefix);
        w_.put32(b, u.major);
        w_.put32(b, u.minor);
        return b;
    }
    Bytes rational(std::int32_t num, std::int32_t den) const {
        Bytes b;
        w_.put32(b, static_cast<std::uint32_t>(num));
        w_.put32(b, static_cast<std::uint32_t>(den));
        return b;
    }

    std::uint32_t mob(const char* cls, const Uid& id, const std::string& name) {
        const std::uint32_t m = object(cls);
        value(m, "OMFI:MOBJ:MobID", "omfi:UID", uid(id));
        value(m, v2_ ? "OMFI:MOBJ:Name" : "OMFI:CPNT:Name", "omfi:String", BentoWriter::text(name));
        mobs_.push_back(m);
        (std::string(cls) == "CMOB" ? compositionMobs_ : sourceMobs_).push_back(m);
        tracks_.emplace_back(m, std::vector<std::uint32_t>{});
        return m;
    }

    // Components: kind is "Sound", "Timecode" or "Picture".
    std::uint32_t component(const char* cls, const std::string& kind, std::int32_t length,
                            std::pair<std::int32_t, std::int32_t> editRate) {
        const std::uint32_t c = object(cls);
        value(c, "OMFI:CPNT:Length", v2_ ? "omfi:Length32" : "omfi:Int32", w_.u32(static_cast<std::uint32_t>(length)));
        if (v2_) {
            refValue(c, "OMFI:CPNT:DataKind", kind == "Sound" ? sound_ : kind == "Timecode" ? timecodeKind_ : picture());
        } else {
            const std::uint16_t k = kind == "Sound" ? 2 : kind == "Timecode" ? 3 : 1;
            value(c, "OMFI:CPNT:TrackKind", "omfi:Int16", w_.u16(k));
            value(c, "OMFI:CPNT:EditRate", "omfi:Rational", rational(editRate.first, editRate.second));
        }
        return c;
    }
    std::uint32_t sourceClip(const std::string& kind, std::int32_t length, std::pair<std::int32_t, std::int32_t> rate,
                             const Uid& source, std::uint32_t track, std::int32_t start) {
        const std::uint32_t c = component("SCLP", kind, length, rate);
        value(c, "OMFI:SCLP:SourceID", "omfi:UID", uid(source));
        if (v2_)
            value(c, "OMFI:SCLP:SourceTrackID", "omfi:UInt32", w_.u32(track));
        else
            value(c, "OMFI:SCLP:SourceTrack", "omfi:Int16", w_.u16(static_cast<std::uint16_t>(track)));
        value(c, v2_ ? "OMFI:SCLP:StartTime" : "OMFI:SCLP:SourcePosition", "omfi:Position32",
              w_.u32(static_cast<std::uint32_t>(start)));
        return c;
    }
    std::uint32_t sequence(const std::string& kind, std::int32_t length, std::pair<std::int32_t, std::int32_t> rate,
                           const std::vector<std::uint32_t>& parts) {
        const std::uint32_t s = component("SEQU", kind, length, rate);
        refArray(s, v2_ ? "OMFI:SEQU:Components" : "OMFI:SEQU:Sequence", parts);
        return s;
    }
    std::uint32_t effect(std::int32_t length, std::pair<std::int32_t, std::int32_t> rate, std::uint32_t rendered) {
        const std::uint32_t e = component("EFFE", "Sound", length, rate);
        if (rendered)
            refValue(e, "OMFI:EFFE:FinalRendering", rendered);
        return e;
    }
    std::uint32_t timecode(std::int32_t length, std::pair<std::int32_t, std::int32_t> rate, std::int32_t start,
                           std::uint16_t fps, bool drop) {
        const std::uint32_t t = component("TCCP", "Timecode", length, rate);
        value(t, "OMFI:TCCP:StartTC", "omfi:Position32", w_.u32(static_cast<std::uint32_t>(start)));
        value(t, "OMFI:TCCP:FPS", "omfi:UInt16", w_.u16(fps));
        if (v2_)
            value(t, "OMFI:TCCP:Flags", "omfi:Boolean", Bytes{static_cast<std::uint8_t>(drop ? 1 : 0)});
        else
            value(t, "OMFI:TCCP:Flags", "omfi:Int32", w_.u32(drop ? 1 : 0));
        return t;
    }

    std::uint32_t track(std::uint32_t mob, std::uint32_t trackId, std::pair<std::int32_t, std::int32_t> rate,
                        const std::string& name, std::uint32_t segment) {
        std::uint32_t t;
        if (v2_) {
            t = object("MSLT");
            value(t, "OMFI:MSLT:EditRate", "omfi:Rational", rational(rate.first, rate.second));
            refValue(t, "OMFI:MSLT:Segment", segment);
            const std::uint32_t d = object("TRKD");
            value(d, "OMFI:TRKD:Origin", "omfi:Position32", w_.u32(0));
            value(d, "OMFI:TRKD:TrackID", "omfi:UInt32", w_.u32(trackId));
            value(d, "OMFI:TRKD:TrackName", "omfi:String", BentoWriter::text(name));
            refValue(t, "OMFI:MSLT:TrackDesc", d);
        } else {
            t = object("TRAK");
            value(t, "OMFI:TRAK:LabelNumber", "omfi:Int16", w_.u16(static_cast<std::uint16_t>(trackId)));
            value(t, "OMFI:TRAK:TrackName", "omfi:String", BentoWriter::text(name));
            refValue(t, "OMFI:TRAK:TrackComponent", segment);
        }
        for (auto& [m, list] : tracks_)
            if (m == mob)
                list.push_back(t);
        return t;
    }

    // A file source mob whose descriptor carries locators (kind, path).
    std::uint32_t fileMob(const Uid& id, const char* descriptorClass, std::int32_t rate,
                          const std::vector<std::pair<std::string, std::string>>& locators = {}) {
        const std::uint32_t m = mob("SMOB", id, "file");
        const std::uint32_t d = object(descriptorClass);
        value(d, "OMFI:MDFL:SampleRate", "omfi:Rational", rational(rate, 1));
        std::vector<std::uint32_t> locs;
        for (const auto& [kind, path] : locators) {
            const std::uint32_t l = object(kind.c_str());
            const std::string p = kind == "DOSL"   ? "OMFI:DOSL:PathName"
                                  : kind == "WINL" ? "OMFI:WINL:PathName"
                                  : kind == "MACL" ? "OMFI:MACL:PathName"
                                  : kind == "UNXL" ? "OMFI:UNXL:PathName"
                                  : kind == "TXTL" ? "OMFI:TXTL:Name"
                                                   : "OMFI:NETL:URLString";
            value(l, p, "omfi:String", BentoWriter::text(path));
            locs.push_back(l);
        }
        if (!locs.empty())
            refArray(d, "OMFI:MDES:Locator", locs);
        refValue(m, "OMFI:SMOB:MediaDescription", d);
        return m;
    }

    // Media data carried in the file; pieces > 1 splits it into segments.
    void embed(const Uid& fileMobId, const Bytes& file, bool aifc, int pieces = 1) {
        const std::uint32_t d = object(aifc ? "AIFC" : "WAVE");
        value(d, aifc ? "OMFI:AIFC:MobID" : "OMFI:WAVE:MobID", "omfi:UID", uid(fileMobId));
        value(d, aifc ? "OMFI:AIFC:Data" : "OMFI:WAVE:Data", "omfi:DataValue", file, pieces);
        media_.push_back(d);
    }

    Bytes finish() {
        for (auto& [m, list] : tracks_)
            refArray(m, v2_ ? "OMFI:MOBJ:Slots" : "OMFI:TRKG:Tracks", list);
        if (v2_) {
            refArray(header_, "OMFI:HEAD:Mobs", mobs_);
        } else {
            refArray(header_, "OMFI:CompositionMobs", compositionMobs_);
            refArray(header_, "OMFI:SourceMobs", sourceMobs_);
        }
        refArray(header_, v2_ ? "OMFI:HEAD:MediaData" : "OMFI:MediaData", media_);
        return w_.finish();
    }

private:
    std::uint32_t picture() {
        if (!picture_) {
            picture_ = object("DDEF");
            value(picture_, "OMFI:DDEF:DataKindID", "omfi:UniqueName", BentoWriter::text("omfi:data:Picture"));
        }
        return picture_;
    }

    BentoWriter w_;
    bool v2_;
    std::uint32_t header_ = 0, sound_ = 0, timecodeKind_ = 0, picture_ = 0;
    std::vector<std::uint32_t> mobs_, compositionMobs_, sourceMobs_, media_;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> tracks_;
};

}  // namespace test_omf
