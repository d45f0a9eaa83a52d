#include "platform/omf/omf_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace platform::omf {

namespace {

constexpr std::size_t kMaxNameChars = 128;
constexpr std::int32_t kMaxChannels = 256;
constexpr std::int32_t kMaxSampleBits = 32;
constexpr int kMaxMobChain = 64;

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The 80-bit extended float of an AIFF sample rate, as a whole number of
// samples per second; 0 when it is not a usable rate.
std::int32_t extendedToRate(const std::uint8_t* p) {
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    std::uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | p[2 + i];
    if ((p[0] & 0x80) || mantissa == 0)
        return 0;
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    if (!(value >= 1.0 && value <= 1.0e7))
        return 0;
    return static_cast<std::int32_t>(std::lround(value));
}

}  // namespace

// Property identifiers of the open file, looked up by their global names;
// 0 for a name the file does not use. Names differ between versions 1 and 2.
struct OmfReader::Names {
    std::uint32_t cls = 0, mobId = 0, mobName = 0, tracks = 0;
    std::uint32_t headMobs = 0, headMobs2 = 0, headMedia = 0;
    std::uint32_t slotSegment = 0, slotRate = 0, slotDesc = 0;
    std::uint32_t descOrigin = 0, descTrackId = 0, descName = 0;
    std::uint32_t trakLabel = 0, trakComponent = 0, trakName = 0;
    std::uint32_t cpntKind = 0, cpntTrackKind = 0, cpntLength = 0, cpntRate = 0, ddefId = 0;
    std::uint32_t seqComponents = 0;
    std::uint32_t clipSource = 0, clipTrack = 0, clipStart = 0;
    std::uint32_t effeRendering = 0;
    std::uint32_t tcFlags = 0, tcFps = 0, tcStart = 0;
    std::uint32_t smobDescriptor = 0, mdesLocators = 0, mdflRate = 0;
    std::uint32_t waveMobId = 0, waveData = 0, aifcMobId = 0, aifcData = 0;
    std::uint32_t dosPath = 0, winPath = 0, macPath = 0, unxPath = 0, txtPath = 0, netUrl = 0;
};

// One open media stream: where its bytes are and what they hold.
struct OmfReader::Media {
    const BentoValue* value = nullptr;    // embedded data
    std::unique_ptr<ByteSource> file;     // or an external file
    std::uint64_t dataOffset = 0;         // of the first sample
    std::int64_t frames = 0;
    std::int64_t position = 0;
    std::int32_t channels = 0;
    std::int32_t bits = 0;
    std::int32_t bytesPerSample = 0;
    OmfRational rate;
    bool bigEndian = false;
    bool signed8 = false;  // 8-bit samples stored signed

    bool readBytes(const BentoContainer& c, std::uint64_t offset, void* dst, std::size_t n) const {
        return value ? c.read(*value, offset, dst, n) : file->readAt(offset, dst, n);
    }
    std::uint64_t size() const { return value ? value->size : file->size(); }
};

OmfReader::OmfReader() = default;
OmfReader::~OmfReader() = default;

OmfStatus OmfReader::beginSession() {
    session_ = true;
    return OmfStatus::Ok;
}

void OmfReader::endSession() {
    closeFile();
    iterators_.clear();
    locate_ = nullptr;
    session_ = false;
}

OmfStatus OmfReader::openFile(const std::string& path) {
    if (!session_)
        return OmfStatus::NotStarted;
    auto source = FileSource::open(path);
    if (!source)
        return OmfStatus::OpenFailed;
    return openSource(std::move(source));
}

OmfStatus OmfReader::openBytes(std::vector<std::uint8_t> bytes) {
    if (!session_)
        return OmfStatus::NotStarted;
    return openSource(std::make_unique<MemorySource>(std::move(bytes)));
}

OmfStatus OmfReader::openSource(std::unique_ptr<ByteSource> source) {
    closeFile();
    switch (container_.open(std::move(source))) {
    case BentoError::None:
        break;
    case BentoError::Open:
        return OmfStatus::OpenFailed;
    case BentoError::Corrupt:
        return OmfStatus::CorruptContainer;
    default:
        return OmfStatus::NotContainer;
    }
    auto n = std::make_unique<Names>();
    auto id = [&](const char* name) { return container_.propertyId(name); };
    if ((n->cls = id("OMFI:OOBJ:ObjClass")) != 0) {
        version_ = 2;
        n->headMobs = id("OMFI:HEAD:Mobs");
        n->headMedia = id("OMFI:HEAD:MediaData");
        n->mobName = id("OMFI:MOBJ:Name");
        n->tracks = id("OMFI:MOBJ:Slots");
        n->slotSegment = id("OMFI:MSLT:Segment");
        n->slotRate = id("OMFI:MSLT:EditRate");
        n->slotDesc = id("OMFI:MSLT:TrackDesc");
        n->descOrigin = id("OMFI:TRKD:Origin");
        n->descTrackId = id("OMFI:TRKD:TrackID");
        n->descName = id("OMFI:TRKD:TrackName");
        n->cpntKind = id("OMFI:CPNT:DataKind");
        n->ddefId = id("OMFI:DDEF:DataKindID");
        n->seqComponents = id("OMFI:SEQU:Components");
        n->clipTrack = id("OMFI:SCLP:SourceTrackID");
        n->clipStart = id("OMFI:SCLP:StartTime");
        n->effeRendering = id("OMFI:EFFE:FinalRendering");
    } else if ((n->cls = id("OMFI:ObjID")) != 0) {
        version_ = 1;
        n->headMobs = id("OMFI:CompositionMobs");
        n->headMobs2 = id("OMFI:SourceMobs");
        n->headMedia = id("OMFI:MediaData");
        n->mobName = id("OMFI:CPNT:Name");
        n->tracks = id("OMFI:TRKG:Tracks");
        n->trakLabel = id("OMFI:TRAK:LabelNumber");
        n->trakComponent = id("OMFI:TRAK:TrackComponent");
        n->trakName = id("OMFI:TRAK:TrackName");
        n->cpntTrackKind = id("OMFI:CPNT:TrackKind");
        n->cpntRate = id("OMFI:CPNT:EditRate");
        n->seqComponents = id("OMFI:SEQU:Sequence");
        n->clipTrack = id("OMFI:SCLP:SourceTrack");
        n->clipStart = id("OMFI:SCLP:SourcePosition");
    } else {
        container_.open(nullptr);
        return OmfStatus::NotOmf;
    }
    n->mobId = id("OMFI:MOBJ:MobID");
    n->cpntLength = id("OMFI:CPNT:Length");
    n->clipSource = id("OMFI:SCLP:SourceID");
    n->tcFlags = id("OMFI:TCCP:Flags");
    n->tcFps = id("OMFI:TCCP:FPS");
    n->tcStart = id("OMFI:TCCP:StartTC");
    n->smobDescriptor = id("OMFI:SMOB:MediaDescription");
    n->mdesLocators = id("OMFI:MDES:Locator");
    n->mdflRate = id("OMFI:MDFL:SampleRate");
    n->waveMobId = id("OMFI:WAVE:MobID");
    n->waveData = id("OMFI:WAVE:Data");
    n->aifcMobId = id("OMFI:AIFC:MobID");
    n->aifcData = id("OMFI:AIFC:Data");
    n->dosPath = id("OMFI:DOSL:PathName");
    n->winPath = id("OMFI:WINL:PathName");
    n->macPath = id("OMFI:MACL:PathName");
    n->unxPath = id("OMFI:UNXL:PathName");
    n->txtPath = id("OMFI:TXTL:Name");
    n->netUrl = id("OMFI:NETL:URLString");
    names_ = std::move(n);
    open_ = true;

    header_ = 0;
    for (const BentoObject& o : container_.objects())
        if (classOf(o.id) == "HEAD") {
            header_ = o.id;
            break;
        }
    std::vector<OmfHandle> list;
    const bool listed = header_ != 0 && readRefArray(header_, names_->headMobs, list);
    if (!listed) {
        closeFile();
        return OmfStatus::NotOmf;
    }
    std::vector<OmfHandle> more;
    if (names_->headMobs2 && readRefArray(header_, names_->headMobs2, more))
        list.insert(list.end(), more.begin(), more.end());
    std::unordered_set<OmfHandle> seen;
    for (OmfHandle m : list) {
        const std::string c = classOf(m);
        if ((c == "CMOB" || c == "MMOB" || c == "SMOB") && seen.insert(m).second) {
            mobs_.push_back(m);
            OmfUid uid;
            if (readUid(m, names_->mobId, uid))
                mobsById_.emplace(std::make_tuple(uid.prefix, uid.major, uid.minor), m);
        }
    }
    if (names_->headMedia)
        readRefArray(header_, names_->headMedia, mediaData_);
    if (OmfStatus s = checkAcyclic(); s != OmfStatus::Ok) {
        closeFile();
        return s;
    }
    return OmfStatus::Ok;
}

void OmfReader::closeFile() {
    media_.clear();
    mobs_.clear();
    mediaData_.clear();
    mobsById_.clear();
    header_ = 0;
    version_ = 0;
    names_.reset();
    open_ = false;
    container_.open(nullptr);
    mediaById_.clear();
    mediaIndexed_ = false;
    for (IterState& it : iterators_)
        if (it.used)
            it = IterState{true, 0, 0, 0, {}};
}

int OmfReader::omfVersion() const {
    return open_ ? version_ : 0;
}

const BentoObject* OmfReader::obj(OmfHandle h) const {
    return open_ && h != 0 ? container_.object(h) : nullptr;
}

std::string OmfReader::classOf(OmfHandle h) const {
    const BentoObject* o = obj(h);
    const BentoValue* v = o && names_->cls ? o->value(names_->cls) : nullptr;
    char id[4];
    if (!v || v->size < 4 || !container_.read(*v, 0, id, 4))
        return {};
    return std::string(id, 4);
}

bool OmfReader::readInt(OmfHandle h, std::uint32_t prop, std::int64_t& out) const {
    const BentoObject* o = obj(h);
    const BentoValue* v = o && prop ? o->value(prop) : nullptr;
    std::uint8_t b[8];
    if (!v || !container_.read(*v, 0, b, static_cast<std::size_t>(std::min<std::uint64_t>(v->size, 8))))
        return false;
    switch (v->size) {
    case 1: out = static_cast<std::int8_t>(b[0]); return true;
    case 2: out = static_cast<std::int16_t>(container_.u16(b)); return true;
    case 4: out = static_cast<std::int32_t>(container_.u32(b)); return true;
    case 8: out = static_cast<std::int64_t>(container_.u64(b)); return true;
    default: return false;
    }
}

bool OmfReader::readString(OmfHandle h, std::uint32_t prop, std::string& out) const {
    const BentoObject* o = obj(h);
    const BentoValue* v = o && prop ? o->value(prop) : nullptr;
    std::vector<std::uint8_t> bytes;
    if (!v || !container_.readAll(*v, bytes, 64 * 1024))
        return false;
    out.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), std::uint8_t{0}));
    return true;
}

bool OmfReader::readUid(OmfHandle h, std::uint32_t prop, OmfUid& out) const {
    const BentoObject* o = obj(h);
    const BentoValue* v = o && prop ? o->value(prop) : nullptr;
    std::uint8_t b[12];
    if (!v || v->size != 12 || !container_.read(*v, 0, b, 12))
        return false;
    out = {container_.u32(b), container_.u32(b + 4), container_.u32(b + 8)};
    return true;
}

bool OmfReader::readRational(OmfHandle h, std::uint32_t prop, OmfRational& out) const {
    const BentoObject* o = obj(h);
    const BentoValue* v = o && prop ? o->value(prop) : nullptr;
    std::uint8_t b[8];
    if (!v || v->size != 8 || !container_.read(*v, 0, b, 8))
        return false;
    out = {static_cast<std::int32_t>(container_.u32(b)), static_cast<std::int32_t>(container_.u32(b + 4))};
    return true;
}

OmfHandle OmfReader::readRef(OmfHandle h, std::uint32_t prop) const {
    const BentoObject* o = obj(h);
    const BentoValue* v = o && prop ? o->value(prop) : nullptr;
    std::uint8_t b[4];
    if (!v || v->size != 4 || !container_.read(*v, 0, b, 4))
        return 0;
    return container_.resolve(*o, container_.u32(b));
}

bool OmfReader::readRefArray(OmfHandle h, std::uint32_t prop, std::vector<OmfHandle>& out) const {
    out.clear();
    const BentoObject* o = obj(h);
    const BentoValue* v = o && prop ? o->value(prop) : nullptr;
    std::vector<std::uint8_t> bytes;
    // A list holds 4-byte references; more of them than objects cannot be sound.
    if (!v || v->size % 4 != 0 || v->size / 4 > container_.objects().size() ||
        !container_.readAll(*v, bytes, UINT32_MAX))
        return false;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const OmfHandle r = container_.resolve(*o, container_.u32(bytes.data() + i));
        if (r == 0)
            return false;
        out.push_back(r);
    }
    return true;
}

std::vector<OmfHandle> OmfReader::tracksOf(OmfHandle mob) const {
    std::vector<OmfHandle> tracks;
    readRefArray(mob, names_->tracks, tracks);
    return tracks;
}

std::uint32_t OmfReader::trackIdOf(OmfHandle track) const {
    std::int64_t v = 0;
    if (version_ == 2)
        readInt(readRef(track, names_->slotDesc), names_->descTrackId, v);
    else
        readInt(track, names_->trakLabel, v);
    return static_cast<std::uint32_t>(v);
}

OmfStatus OmfReader::lookupDataKind(const std::string& name, std::string& kind) {
    if (!open_)
        return OmfStatus::NoFile;
    if (name != kOmfSoundKind && name != kOmfTimecodeKind)
        return OmfStatus::NotFound;
    kind = name;
    return OmfStatus::Ok;
}

void OmfReader::setLocateCallback(OmfLocateCallback callback) {
    locate_ = std::move(callback);
}

namespace {
bool mobIsKind(const std::string& cls, OmfMobKind kind) {
    switch (kind) {
    case OmfMobKind::Composition: return cls == "CMOB";
    case OmfMobKind::Master: return cls == "MMOB";
    case OmfMobKind::Source: return cls == "SMOB";
    case OmfMobKind::Any: return true;
    }
    return false;
}
}  // namespace

OmfStatus OmfReader::countMobs(OmfMobKind kind, std::int32_t& count) {
    if (!open_)
        return OmfStatus::NoFile;
    count = static_cast<std::int32_t>(
        std::count_if(mobs_.begin(), mobs_.end(), [&](OmfHandle m) { return mobIsKind(classOf(m), kind); }));
    return OmfStatus::Ok;
}

OmfStatus OmfReader::allocIterator(OmfIterator& iterator) {
    if (!session_)
        return OmfStatus::NotStarted;
    for (std::size_t i = 0; i < iterators_.size(); ++i)
        if (!iterators_[i].used) {
            iterators_[i] = IterState{true, 0, 0, 0, {}};
            iterator = static_cast<OmfIterator>(i);
            return OmfStatus::Ok;
        }
    iterators_.push_back(IterState{true, 0, 0, 0, {}});
    iterator = static_cast<OmfIterator>(iterators_.size() - 1);
    return OmfStatus::Ok;
}

OmfStatus OmfReader::clearIterator(OmfIterator iterator) {
    IterState* it = this->iterator(iterator);
    if (!it)
        return OmfStatus::BadHandle;
    *it = IterState{true, 0, 0, 0, {}};
    return OmfStatus::Ok;
}

void OmfReader::disposeIterator(OmfIterator iterator) {
    if (iterator >= 0 && static_cast<std::size_t>(iterator) < iterators_.size())
        iterators_[iterator] = IterState{};
}

namespace {
// The lists an iterator steps through.
enum : int { kMobList = 1, kTrackList = 2, kComponentList = 3 };
}  // namespace

OmfReader::IterState* OmfReader::iterator(OmfIterator id) {
    if (id < 0 || static_cast<std::size_t>(id) >= iterators_.size() || !iterators_[id].used)
        return nullptr;
    return &iterators_[id];
}

void OmfReader::startList(IterState& it, OmfHandle owner, int kind, std::vector<OmfHandle> items) {
    // An iterator moved on to another mob or sequence starts that one afresh.
    if (it.owner != owner) {
        it.owner = owner;
        it.next = 0;
    }
    it.kind = kind;
    it.items = std::move(items);
}

OmfStatus OmfReader::step(IterState& it, OmfHandle& out) {
    if (it.next >= it.items.size())
        return OmfStatus::NoMore;
    out = it.items[it.next++];
    return OmfStatus::Ok;
}

OmfStatus OmfReader::nextMob(OmfIterator iterator, OmfMobKind kind, OmfHandle& mob) {
    if (!open_)
        return OmfStatus::NoFile;
    IterState* it = this->iterator(iterator);
    if (!it)
        return OmfStatus::BadHandle;
    if (it->owner != header_ || it->kind != kMobList)
        startList(*it, header_, kMobList, mobs_);
    for (;;) {
        OmfHandle m = 0;
        if (OmfStatus s = step(*it, m); s != OmfStatus::Ok)
            return s;
        if (mobIsKind(classOf(m), kind)) {
            mob = m;
            return OmfStatus::Ok;
        }
    }
}

OmfStatus OmfReader::countTracks(OmfHandle mob, std::int32_t& count) {
    if (!open_)
        return OmfStatus::NoFile;
    if (!isClass(mob, OmfClass::CompositionMob) && !isClass(mob, OmfClass::MasterMob) &&
        !isClass(mob, OmfClass::SourceMob))
        return OmfStatus::BadHandle;
    count = static_cast<std::int32_t>(tracksOf(mob).size());
    return OmfStatus::Ok;
}

OmfStatus OmfReader::mobInfo(OmfHandle mob, OmfMobInfo& info) {
    if (!open_)
        return OmfStatus::NoFile;
    if (!readUid(mob, names_->mobId, info.id))
        return OmfStatus::BadObject;
    info.name.clear();
    readString(mob, names_->mobName, info.name);
    if (info.name.size() > kMaxNameChars)
        info.name.resize(kMaxNameChars);
    return OmfStatus::Ok;
}

OmfStatus OmfReader::nextTrack(OmfIterator iterator, OmfHandle mob, OmfHandle& track) {
    if (!open_)
        return OmfStatus::NoFile;
    IterState* it = this->iterator(iterator);
    if (!it)
        return OmfStatus::BadHandle;
    if (it->owner != mob || it->kind != kTrackList)
        startList(*it, mob, kTrackList, tracksOf(mob));
    return step(*it, track);
}

OmfStatus OmfReader::trackInfo(OmfHandle track, OmfTrackInfo& info) {
    if (!open_)
        return OmfStatus::NoFile;
    info = OmfTrackInfo{};
    if (version_ == 2) {
        if (classOf(track) != "MSLT")
            return OmfStatus::BadObject;
        info.segment = readRef(track, names_->slotSegment);
        if (!readRational(track, names_->slotRate, info.editRate))
            return OmfStatus::BadObject;
        const OmfHandle desc = readRef(track, names_->slotDesc);
        readInt(desc, names_->descOrigin, info.origin);
        readString(desc, names_->descName, info.name);
    } else {
        if (classOf(track) != "TRAK")
            return OmfStatus::BadObject;
        info.segment = readRef(track, names_->trakComponent);
        if (!readRational(info.segment, names_->cpntRate, info.editRate))
            return OmfStatus::BadObject;
        readString(track, names_->trakName, info.name);
    }
    if (info.segment == 0)
        return OmfStatus::BadObject;
    info.trackId = trackIdOf(track);
    return OmfStatus::Ok;
}

bool OmfReader::isClass(OmfHandle object, OmfClass cls) {
    if (!obj(object))
        return false;
    const std::string c = classOf(object);
    switch (cls) {
    case OmfClass::Component: {
        std::int64_t length = 0;
        return readInt(object, names_->cpntLength, length);
    }
    case OmfClass::Sequence: return c == "SEQU";
    case OmfClass::SourceClip: return c == "SCLP";
    case OmfClass::Filler: return c == "FILL";
    case OmfClass::Effect: return c == "EFFE";
    case OmfClass::Timecode: return c == "TCCP";
    case OmfClass::CompositionMob: return c == "CMOB";
    case OmfClass::MasterMob: return c == "MMOB";
    case OmfClass::SourceMob: return c == "SMOB";
    }
    return false;
}

bool OmfReader::isDataKind(const std::string& kind, OmfDataKind wanted) {
    return kind == (wanted == OmfDataKind::Sound ? kOmfSoundKind : kOmfTimecodeKind);
}

OmfStatus OmfReader::componentInfo(OmfHandle component, std::string& dataKind, std::int64_t& length) {
    if (!open_)
        return OmfStatus::NoFile;
    if (!readInt(component, names_->cpntLength, length))
        return OmfStatus::BadObject;
    dataKind.clear();
    if (version_ == 2) {
        readString(readRef(component, names_->cpntKind), names_->ddefId, dataKind);
    } else {
        // Version 1 numbers its kinds of track.
        std::int64_t kind = 0;
        readInt(component, names_->cpntTrackKind, kind);
        dataKind = kind == 2 ? kOmfSoundKind : kind == 3 ? kOmfTimecodeKind : kind == 1 ? "omfi:data:Picture" : "";
    }
    return OmfStatus::Ok;
}

OmfStatus OmfReader::nextComponent(OmfIterator iterator, OmfHandle sequence, OmfHandle& component) {
    if (!open_)
        return OmfStatus::NoFile;
    IterState* it = this->iterator(iterator);
    // Only an iterator not yet on this sequence reads its list, and checks it.
    if (!it || it->owner != sequence || it->kind != kComponentList) {
        if (classOf(sequence) != "SEQU")
            return OmfStatus::BadObject;
        std::vector<OmfHandle> parts;
        if (!readRefArray(sequence, names_->seqComponents, parts))
            return OmfStatus::BadObject;
        if (!it)
            return OmfStatus::BadHandle;
        startList(*it, sequence, kComponentList, std::move(parts));
    }
    return step(*it, component);
}

OmfStatus OmfReader::sourceClipInfo(OmfHandle clip, OmfSourceRef& ref, std::int64_t& length) {
    if (!open_)
        return OmfStatus::NoFile;
    std::int64_t track = 0;
    if (classOf(clip) != "SCLP" || !readInt(clip, names_->cpntLength, length) ||
        !readUid(clip, names_->clipSource, ref.sourceId) || !readInt(clip, names_->clipTrack, track) ||
        !readInt(clip, names_->clipStart, ref.start))
        return OmfStatus::BadObject;
    ref.sourceTrack = static_cast<std::uint32_t>(track);
    return OmfStatus::Ok;
}

OmfStatus OmfReader::effectInfo(OmfHandle effect, std::int64_t& length, OmfHandle& renderedClip) {
    if (!open_)
        return OmfStatus::NoFile;
    if (classOf(effect) != "EFFE" || !readInt(effect, names_->cpntLength, length))
        return OmfStatus::BadObject;
    renderedClip = 0;
    if (version_ == 2) {
        const OmfHandle r = readRef(effect, names_->effeRendering);
        if (classOf(r) == "SCLP")
            renderedClip = r;
    }
    return OmfStatus::Ok;
}

OmfStatus OmfReader::timecodeInfo(OmfHandle timecode, OmfTimecodeInfo& info) {
    if (!open_)
        return OmfStatus::NoFile;
    // A timecode track may hold its timecode inside a sequence.
    if (classOf(timecode) == "SEQU") {
        std::vector<OmfHandle> parts;
        readRefArray(timecode, names_->seqComponents, parts);
        auto tc = std::find_if(parts.begin(), parts.end(), [&](OmfHandle p) { return classOf(p) == "TCCP"; });
        timecode = tc == parts.end() ? 0 : *tc;
    }
    std::int64_t flags = 0, fps = 0;
    if (classOf(timecode) != "TCCP" || !readInt(timecode, names_->tcStart, info.startFrame) ||
        !readInt(timecode, names_->tcFps, fps) || !readInt(timecode, names_->tcFlags, flags))
        return OmfStatus::BadObject;
    info.drop = (flags & 1) != 0;
    info.framesPerSecond = static_cast<std::uint16_t>(fps);
    return OmfStatus::Ok;
}

OmfStatus OmfReader::findMob(const OmfUid& id, OmfHandle& mob) {
    if (!open_)
        return OmfStatus::NoFile;
    auto it = mobsById_.find(std::make_tuple(id.prefix, id.major, id.minor));
    if (it == mobsById_.end())
        return OmfStatus::NotFound;
    mob = it->second;
    return OmfStatus::Ok;
}

OmfHandle OmfReader::firstClipOf(OmfHandle segment) const {
    if (classOf(segment) == "SCLP")
        return segment;
    std::vector<OmfHandle> parts;
    if (classOf(segment) == "SEQU" && readRefArray(segment, names_->seqComponents, parts))
        for (OmfHandle p : parts)
            if (classOf(p) == "SCLP")
                return p;
    return 0;
}

// Mobs reach other mobs through source clips; the file is refused when any
// chain of segments, effects and clips leads back to where it started.
OmfStatus OmfReader::checkAcyclic() const {
    auto children = [&](OmfHandle h) {
        std::vector<OmfHandle> out;
        const std::string c = classOf(h);
        if (c == "CMOB" || c == "MMOB" || c == "SMOB") {
            for (OmfHandle t : tracksOf(h)) {
                const OmfHandle seg = readRef(t, version_ == 2 ? names_->slotSegment : names_->trakComponent);
                if (seg)
                    out.push_back(seg);
            }
        } else if (c == "SEQU") {
            readRefArray(h, names_->seqComponents, out);
        } else if (c == "EFFE") {
            if (OmfHandle r = readRef(h, names_->effeRendering))
                out.push_back(r);
        } else if (c == "SCLP") {
            OmfUid uid;
            if (readUid(h, names_->clipSource, uid)) {
                auto it = mobsById_.find(std::make_tuple(uid.prefix, uid.major, uid.minor));
                if (it != mobsById_.end())
                    out.push_back(it->second);
            }
        }
        return out;
    };
    enum : std::uint8_t { White, Grey, Black };
    std::unordered_map<OmfHandle, std::uint8_t> colour;
    struct Frame {
        OmfHandle node;
        std::vector<OmfHandle> next;
        std::size_t at = 0;
    };
    for (OmfHandle root : mobs_) {
        if (colour[root] != White)
            continue;
        std::vector<Frame> stack;
        colour[root] = Grey;
        stack.push_back({root, children(root)});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.at == top.next.size()) {
                colour[top.node] = Black;
                stack.pop_back();
                continue;
            }
            const OmfHandle child = top.next[top.at++];
            const std::uint8_t c = colour[child];
            if (c == Grey)
                return OmfStatus::Cycle;
            if (c == White) {
                colour[child] = Grey;
                auto next = children(child);
                stack.push_back({child, std::move(next)});
            }
        }
    }
    return OmfStatus::Ok;
}

// From a master mob's track down the chain of source clips to the mob that
// describes a sound file.
OmfStatus OmfReader::findFileMob(OmfHandle masterMob, std::uint32_t trackId, OmfHandle& fileMob) const {
    OmfHandle mob = masterMob;
    std::uint32_t track = trackId;
    std::unordered_set<OmfHandle> visited;
    for (int depth = 0; depth < kMaxMobChain; ++depth) {
        if (!visited.insert(mob).second)
            return OmfStatus::Cycle;
        if (classOf(mob) == "SMOB") {
            const std::string d = classOf(readRef(mob, names_->smobDescriptor));
            if (d == "WAVD" || d == "AIFD") {
                fileMob = mob;
                return OmfStatus::Ok;
            }
        }
        OmfHandle clip = 0;
        for (OmfHandle t : tracksOf(mob))
            if (trackIdOf(t) == track) {
                clip = firstClipOf(readRef(t, version_ == 2 ? names_->slotSegment : names_->trakComponent));
                break;
            }
        OmfUid next;
        std::int64_t nextTrack = 0;
        if (!clip || !readUid(clip, names_->clipSource, next) || !readInt(clip, names_->clipTrack, nextTrack))
            return OmfStatus::MediaNotFound;
        auto it = mobsById_.find(std::make_tuple(next.prefix, next.major, next.minor));
        if (it == mobsById_.end())
            return OmfStatus::MediaNotFound;
        mob = it->second;
        track = static_cast<std::uint32_t>(nextTrack);
    }
    return OmfStatus::Cycle;
}

OmfStatus OmfReader::parseMediaHeader(Media& m) const {
    const std::uint64_t size = m.size();
    std::uint8_t head[12];
    if (size < 12 || !m.readBytes(container_, 0, head, 12))
        return OmfStatus::MediaUnreadable;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp(head, "FORM", 4) == 0 &&
                      (std::memcmp(head + 8, "AIFC", 4) == 0 || std::memcmp(head + 8, "AIFF", 4) == 0);
    if (!riff && !aiff)
        return OmfStatus::MediaUnreadable;
    const bool aifc = aiff && std::memcmp(head + 8, "AIFC", 4) == 0;
    bool haveFormat = false, haveData = false;
    std::uint64_t dataBytes = 0;
    std::int64_t aiffFrames = -1;
    std::uint64_t at = 12;
    while (at + 8 <= size && !(haveFormat && haveData)) {
        std::uint8_t ch[8];
        if (!m.readBytes(container_, at, ch, 8))
            return OmfStatus::MediaUnreadable;
        const std::uint64_t len = riff ? le32(ch + 4) : be32(ch + 4);
        const std::uint64_t body = at + 8;
        if (len > size - body)
            return OmfStatus::MediaUnreadable;
        if (riff && std::memcmp(ch, "fmt ", 4) == 0) {
            std::uint8_t f[16];
            if (len < 16 || !m.readBytes(container_, body, f, 16))
                return OmfStatus::MediaUnreadable;
            const std::uint16_t tag = le16(f);
            if (tag != 1 && tag != 0xFFFE)
                return OmfStatus::MediaUnreadable;
            m.channels = le16(f + 2);
            m.rate = {static_cast<std::int32_t>(le32(f + 4) & 0x7FFFFFFF), 1};
            m.bits = le16(f + 14);
            const std::uint32_t align = le16(f + 12);
            if (m.channels < 1 || m.channels > kMaxChannels || m.bits < 1 || m.bits > kMaxSampleBits ||
                align != static_cast<std::uint32_t>((m.bits + 7) / 8 * m.channels))
                return OmfStatus::MediaUnreadable;
            haveFormat = true;
        } else if (riff && std::memcmp(ch, "data", 4) == 0) {
            m.dataOffset = body;
            dataBytes = len;
            haveData = true;
        } else if (aiff && std::memcmp(ch, "COMM", 4) == 0) {
            std::uint8_t c[22];
            if (len < (aifc ? 22u : 18u) || !m.readBytes(container_, body, c, aifc ? 22 : 18))
                return OmfStatus::MediaUnreadable;
            m.channels = static_cast<std::int16_t>(be16(c));
            aiffFrames = be32(c + 2);
            m.bits = static_cast<std::int16_t>(be16(c + 6));
            m.rate = {extendedToRate(c + 8), 1};
            m.bigEndian = true;
            m.signed8 = true;
            if (aifc) {
                if (std::memcmp(c + 18, "sowt", 4) == 0)
                    m.bigEndian = false;
                else if (std::memcmp(c + 18, "NONE", 4) != 0)
                    return OmfStatus::MediaUnreadable;  // compressed sound
            }
            if (m.channels < 1 || m.channels > kMaxChannels || m.bits < 1 || m.bits > kMaxSampleBits)
                return OmfStatus::MediaUnreadable;
            haveFormat = true;
        } else if (aiff && std::memcmp(ch, "SSND", 4) == 0) {
            std::uint8_t s[8];
            if (len < 8 || !m.readBytes(container_, body, s, 8))
                return OmfStatus::MediaUnreadable;
            const std::uint64_t skip = be32(s);
            if (skip > len - 8)
                return OmfStatus::MediaUnreadable;
            m.dataOffset = body + 8 + skip;
            dataBytes = len - 8 - skip;
            haveData = true;
        }
        at = body + len + (len & 1);
    }
    if (!haveFormat || !haveData)
        return OmfStatus::MediaUnreadable;
    m.bytesPerSample = (m.bits + 7) / 8;
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(m.bytesPerSample) * m.channels;
    m.frames = static_cast<std::int64_t>(dataBytes / frameBytes);
    if (aiffFrames >= 0)
        m.frames = std::min<std::int64_t>(m.frames, aiffFrames);
    return OmfStatus::Ok;
}

OmfHandle OmfReader::embeddedMedia(const OmfUid& mob) {
    if (!mediaIndexed_) {
        // One pass over the file's media, so that opening each costs the same
        // however many the file holds.
        for (OmfHandle d : mediaData_) {
            const std::string c = classOf(d);
            const bool wave = c == "WAVE";
            OmfUid id;
            if ((wave || c == "AIFC") && readUid(d, wave ? names_->waveMobId : names_->aifcMobId, id))
                mediaById_.emplace(std::make_tuple(id.prefix, id.major, id.minor), d);
        }
        mediaIndexed_ = true;
    }
    auto it = mediaById_.find(std::make_tuple(mob.prefix, mob.major, mob.minor));
    return it == mediaById_.end() ? 0 : it->second;
}

OmfStatus OmfReader::openMediaData(OmfHandle fileMob, Media& m) {
    OmfUid want;
    if (!readUid(fileMob, names_->mobId, want))
        return OmfStatus::BadObject;
    if (const OmfHandle d = embeddedMedia(want)) {
        const BentoObject* o = obj(d);
        m.value = o->value(classOf(d) == "WAVE" ? names_->waveData : names_->aifcData);
        if (!m.value)
            return OmfStatus::BadObject;
        return parseMediaHeader(m);
    }
    // Not embedded: the descriptor's locators say where the file is; failing
    // them, the locate callback may name another place.
    const OmfHandle descriptor = readRef(fileMob, names_->smobDescriptor);
    std::vector<OmfLocator> found;
    locators(descriptor, found);
    for (const OmfLocator& loc : found) {
        std::string path = loc.path;
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!path.empty() && (m.file = FileSource::open(path)))
            return parseMediaHeader(m);
    }
    if (locate_) {
        locatedPath_.reset();
        locate_(*this, descriptor);
        if (locatedPath_ && (m.file = FileSource::open(*locatedPath_))) {
            locatedPath_.reset();
            return parseMediaHeader(m);
        }
        locatedPath_.reset();
    }
    return OmfStatus::MediaNotFound;
}

OmfStatus OmfReader::openMedia(OmfHandle masterMob, std::uint32_t trackId, OmfMedia& media) {
    if (!open_)
        return OmfStatus::NoFile;
    if (classOf(masterMob) != "MMOB")
        return OmfStatus::BadHandle;
    OmfHandle fileMob = 0;
    if (OmfStatus s = findFileMob(masterMob, trackId, fileMob); s != OmfStatus::Ok)
        return s;
    auto m = std::make_unique<Media>();
    if (OmfStatus s = openMediaData(fileMob, *m); s != OmfStatus::Ok)
        return s;
    // The descriptor's rate, when it gives one, is the media's own.
    OmfRational rate;
    if (readRational(readRef(fileMob, names_->smobDescriptor), names_->mdflRate, rate) && rate.numerator > 0 &&
        rate.denominator > 0)
        m->rate = rate;
    media = nextMedia_++;
    media_.emplace(media, std::move(m));
    return OmfStatus::Ok;
}

OmfReader::Media* OmfReader::media(OmfMedia id) {
    auto it = media_.find(id);
    return it == media_.end() ? nullptr : it->second.get();
}

OmfStatus OmfReader::mediaSampleCount(OmfMedia id, std::int64_t& frames) {
    Media* m = media(id);
    if (!m)
        return OmfStatus::BadHandle;
    frames = m->frames;
    return OmfStatus::Ok;
}

OmfStatus OmfReader::mediaChannels(OmfMedia id, std::int32_t& channels) {
    Media* m = media(id);
    if (!m)
        return OmfStatus::BadHandle;
    channels = m->channels;
    return OmfStatus::Ok;
}

OmfStatus OmfReader::mediaSampleRate(OmfMedia id, OmfRational& rate) {
    Media* m = media(id);
    if (!m)
        return OmfStatus::BadHandle;
    rate = m->rate;
    return OmfStatus::Ok;
}

OmfStatus OmfReader::mediaSampleSize(OmfMedia id, std::int32_t& bits) {
    Media* m = media(id);
    if (!m)
        return OmfStatus::BadHandle;
    bits = m->bits;
    return OmfStatus::Ok;
}

OmfStatus OmfReader::setMemoryFormat(OmfMedia id, OmfMemoryFormat format) {
    if (!media(id))
        return OmfStatus::BadHandle;
    return format == OmfMemoryFormat::InterleavedPcm ? OmfStatus::Ok : OmfStatus::BadArgument;
}

OmfStatus OmfReader::readSamples(OmfMedia id, std::int64_t maxFrames, void* buffer, std::size_t bufferBytes,
                                 std::int64_t& framesRead) {
    framesRead = 0;
    Media* m = media(id);
    if (!m)
        return OmfStatus::BadHandle;
    if (maxFrames < 0 || (maxFrames > 0 && !buffer))
        return OmfStatus::BadArgument;
    const std::size_t frameBytes = static_cast<std::size_t>(m->bytesPerSample) * m->channels;
    const std::int64_t fit = static_cast<std::int64_t>(bufferBytes / frameBytes);
    const std::int64_t n = std::min({maxFrames, fit, m->frames - m->position});
    if (n <= 0)
        return OmfStatus::Ok;
    const std::size_t bytes = static_cast<std::size_t>(n) * frameBytes;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (!m->readBytes(container_, m->dataOffset + static_cast<std::uint64_t>(m->position) * frameBytes, out, bytes))
        return OmfStatus::MediaUnreadable;
    const int w = m->bytesPerSample;
    if (m->bigEndian && w > 1)
        for (std::size_t i = 0; i < bytes; i += w)
            std::reverse(out + i, out + i + w);
    if (m->signed8 && w == 1)
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] ^= 0x80;
    m->position += n;
    framesRead = n;
    return OmfStatus::Ok;
}

void OmfReader::closeMedia(OmfMedia id) {
    media_.erase(id);
}

std::string OmfReader::errorText(OmfStatus status) {
    switch (status) {
    case OmfStatus::Ok: return "No error.";
    case OmfStatus::NoMore: return "No more objects.";
    case OmfStatus::NotStarted: return "The interchange reader was not started.";
    case OmfStatus::NoFile: return "No interchange file is open.";
    case OmfStatus::OpenFailed: return "The file could not be opened.";
    case OmfStatus::NotContainer: return "The file is not an OMF container this program can read.";
    case OmfStatus::CorruptContainer: return "The file's table of contents is damaged.";
    case OmfStatus::NotOmf: return "The file holds no OMF header.";
    case OmfStatus::BadObject: return "An object of the file is missing a property or is damaged.";
    case OmfStatus::BadHandle: return "An object, iterator or media handle is not valid.";
    case OmfStatus::NotFound: return "No mob with that identifier is in the file.";
    case OmfStatus::MediaNotFound: return "The media data could not be found.";
    case OmfStatus::MediaUnreadable: return "The media data is in a form that cannot be read.";
    case OmfStatus::Cycle: return "The file's mobs refer to themselves.";
    case OmfStatus::BadArgument: return "An argument is not valid.";
    }
    return "Unknown error.";
}

OmfStatus OmfReader::locators(OmfHandle mediaDescriptor, std::vector<OmfLocator>& out) {
    out.clear();
    if (!open_)
        return OmfStatus::NoFile;
    if (!obj(mediaDescriptor))
        return OmfStatus::BadHandle;
    std::vector<OmfHandle> list;
    if (!names_->mdesLocators || !obj(mediaDescriptor)->value(names_->mdesLocators))
        return OmfStatus::Ok;
    if (!readRefArray(mediaDescriptor, names_->mdesLocators, list))
        return OmfStatus::BadObject;
    for (OmfHandle l : list) {
        OmfLocator loc;
        loc.kind = classOf(l);
        const std::uint32_t prop = loc.kind == "DOSL"   ? names_->dosPath
                                   : loc.kind == "WINL" ? names_->winPath
                                   : loc.kind == "MACL" ? names_->macPath
                                   : loc.kind == "UNXL" ? names_->unxPath
                                   : loc.kind == "TXTL" ? names_->txtPath
                                   : loc.kind == "NETL" ? names_->netUrl
                                                        : 0;
        if (prop == 0)
            continue;
        readString(l, prop, loc.path);
        out.push_back(std::move(loc));
    }
    return OmfStatus::Ok;
}

void OmfReader::setMediaLocation(const std::string& path) {
    locatedPath_ = path;
}

}  // namespace platform::omf
