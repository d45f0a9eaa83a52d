#include "platform/omf/bento_container.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::omf {

namespace {

// Bounds of one pass over the table: a table larger than this is not an
// interchange file this program can use.
constexpr std::uint64_t kMaxTocBytes = 256u << 20;

struct TocCursor {
    const std::vector<std::uint8_t>& bytes;
    std::size_t pos = 0;
    bool has(std::size_t n) const { return n <= bytes.size() - pos; }
};

}  // namespace

const BentoValue* BentoObject::value(std::uint32_t property) const {
    for (const BentoProperty& p : properties)
        if (p.id == property && !p.values.empty())
            return &p.values.front();
    return nullptr;
}

std::uint16_t BentoContainer::u16(const std::uint8_t* p) const {
    return order_ == ByteOrder::Little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                                       : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t BentoContainer::u32(const std::uint8_t* p) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const int at = order_ == ByteOrder::Little ? 3 - i : i;
        v = (v << 8) | p[at];
    }
    return v;
}

std::uint64_t BentoContainer::u64(const std::uint8_t* p) const {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const int at = order_ == ByteOrder::Little ? 7 - i : i;
        v = (v << 8) | p[at];
    }
    return v;
}

BentoError BentoContainer::open(std::unique_ptr<ByteSource> source) {
    objects_.clear();
    index_.clear();
    propNames_.clear();
    typeNames_.clear();
    refLists_.clear();
    source_.reset();
    if (!source)
        return BentoError::Open;
    const std::uint64_t size = source->size();
    if (size < kBentoLabelSize)
        return BentoError::NoLabel;
    std::uint8_t label[kBentoLabelSize];
    if (!source->readAt(size - kBentoLabelSize, label, sizeof label))
        return BentoError::NoLabel;
    if (std::memcmp(label, kBentoLabelMagic, sizeof kBentoLabelMagic) != 0)
        return BentoError::NoLabel;
    // The flags word is written in the container's own order, so its low
    // byte comes first exactly when the container is little-endian.
    order_ = (label[8] & kBentoLittleEndianFlag) ? ByteOrder::Little : ByteOrder::Big;
    const std::uint16_t flags = u16(label + 8);
    if ((flags & ~kBentoLittleEndianFlag) != 0)
        return BentoError::Unsupported;
    const std::uint32_t bufferSize = static_cast<std::uint32_t>(u16(label + 10)) * 1024u;
    major_ = u16(label + 12);
    const std::uint32_t tocOffset = u32(label + 16);
    const std::uint32_t tocSize = u32(label + 20);
    if (major_ < 1 || major_ > 2)
        return BentoError::Unsupported;
    dataEnd_ = size - kBentoLabelSize;
    if (tocOffset > dataEnd_ || tocSize > dataEnd_ - tocOffset || tocSize > kMaxTocBytes)
        return BentoError::Corrupt;
    std::vector<std::uint8_t> toc(tocSize);
    if (!source->readAt(tocOffset, toc.data(), toc.size()))
        return BentoError::Corrupt;
    source_ = std::move(source);
    const BentoError err = parseToc(toc, bufferSize);
    if (err != BentoError::None) {
        objects_.clear();
        index_.clear();
        source_.reset();
        return err;
    }
    collectNames();
    return BentoError::None;
}

BentoObject& BentoContainer::objectFor(std::uint32_t id) {
    auto [it, added] = index_.emplace(id, objects_.size());
    if (added) {
        objects_.emplace_back();
        objects_.back().id = id;
    }
    return objects_[it->second];
}

BentoError BentoContainer::parseToc(const std::vector<std::uint8_t>& bytes, std::uint32_t bufferSize) {
    TocCursor cur{bytes};
    std::uint32_t objectId = 0, propertyId = 0, typeId = 0;
    BentoValue pending;  // segments of a value whose last segment has not come yet
    bool continuing = false;

    auto finish = [&](BentoSegment seg) -> BentoError {
        if (objectId == 0 || propertyId == 0)
            return BentoError::Corrupt;
        if (propertyId == kBentoDynamicValues)
            return BentoError::Unsupported;
        if (!seg.immediate && (seg.offset > dataEnd_ || seg.length > dataEnd_ - seg.offset))
            return BentoError::Corrupt;
        pending.type = typeId;
        pending.size += seg.length;
        pending.segments.push_back(seg);
        return BentoError::None;
    };
    auto store = [&]() {
        BentoObject& obj = objectFor(objectId);
        auto prop = std::find_if(obj.properties.begin(), obj.properties.end(),
                                 [&](const BentoProperty& p) { return p.id == propertyId; });
        if (prop == obj.properties.end()) {
            obj.properties.emplace_back();
            prop = std::prev(obj.properties.end());
            prop->id = propertyId;
        }
        prop->values.push_back(std::move(pending));
        pending = BentoValue{};
        continuing = false;
    };

    while (cur.pos < bytes.size()) {
        const std::uint8_t code = bytes[cur.pos++];
        const std::uint8_t* p = bytes.data() + cur.pos;
        // An object, property or type may change only between values.
        const bool startsEntry = code == toc::kNewObject || code == toc::kNewProperty ||
                                 code == toc::kNewType || code == toc::kReferenceListId;
        if (startsEntry && continuing)
            return BentoError::Corrupt;
        switch (code) {
        case toc::kNop:
            break;
        case toc::kEndOfBuffer: {
            // The rest of this buffer is padding.
            if (bufferSize == 0)
                return BentoError::Corrupt;
            const std::size_t next = (cur.pos + bufferSize - 1) / bufferSize * bufferSize;
            cur.pos = std::min(next, bytes.size());
            break;
        }
        case toc::kNewObject:
            if (!cur.has(12))
                return BentoError::Corrupt;
            objectId = u32(p);
            propertyId = u32(p + 4);
            typeId = u32(p + 8);
            if (objectId == 0)
                return BentoError::Corrupt;
            objectFor(objectId);
            cur.pos += 12;
            break;
        case toc::kNewProperty:
            if (!cur.has(8))
                return BentoError::Corrupt;
            propertyId = u32(p);
            typeId = u32(p + 4);
            cur.pos += 8;
            break;
        case toc::kNewType:
        case toc::kExplicitGen:
            if (!cur.has(4))
                return BentoError::Corrupt;
            if (code == toc::kNewType)
                typeId = u32(p);
            cur.pos += 4;
            break;
        case toc::kReferenceListId:
            if (!cur.has(4) || objectId == 0)
                return BentoError::Corrupt;
            objectFor(objectId).referenceList = u32(p);
            cur.pos += 4;
            break;
        case toc::kOffset4Len4:
        case toc::kContdOffset4Len4:
        case toc::kOffset8Len4:
        case toc::kContdOffset8Len4: {
            const bool wide = code == toc::kOffset8Len4 || code == toc::kContdOffset8Len4;
            const std::size_t need = wide ? 12 : 8;
            if (!cur.has(need))
                return BentoError::Corrupt;
            BentoSegment seg;
            seg.offset = wide ? u64(p) : u32(p);
            seg.length = u32(p + (wide ? 8 : 4));
            cur.pos += need;
            if (BentoError e = finish(seg); e != BentoError::None)
                return e;
            if (code == toc::kContdOffset4Len4 || code == toc::kContdOffset8Len4)
                continuing = true;
            else
                store();
            break;
        }
        case toc::kImmediate0:
        case toc::kImmediate1:
        case toc::kImmediate2:
        case toc::kImmediate3:
        case toc::kImmediate4:
        case toc::kContdImmediate4: {
            if (!cur.has(4))
                return BentoError::Corrupt;
            BentoSegment seg;
            seg.immediate = true;
            seg.length = code == toc::kContdImmediate4 ? 4u : static_cast<std::uint32_t>(code - toc::kImmediate0);
            std::memcpy(seg.bytes, p, 4);
            // An empty value has no data field.
            cur.pos += code == toc::kImmediate0 ? 0 : 4;
            if (BentoError e = finish(seg); e != BentoError::None)
                return e;
            if (code == toc::kContdImmediate4)
                continuing = true;
            else
                store();
            break;
        }
        default:
            return BentoError::Corrupt;
        }
    }
    return continuing ? BentoError::Corrupt : BentoError::None;
}

void BentoContainer::collectNames() {
    std::vector<std::uint8_t> text;
    for (const BentoObject& obj : objects_) {
        for (const BentoProperty& prop : obj.properties) {
            if (prop.id != kBentoGlobalTypeName && prop.id != kBentoGlobalPropName)
                continue;
            if (prop.values.empty() || !readAll(prop.values.front(), text, 4096))
                continue;
            std::string name(text.begin(), std::find(text.begin(), text.end(), std::uint8_t{0}));
            auto& names = prop.id == kBentoGlobalTypeName ? typeNames_ : propNames_;
            names.emplace(std::move(name), obj.id);
        }
    }
}

const BentoObject* BentoContainer::object(std::uint32_t id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &objects_[it->second];
}

std::uint32_t BentoContainer::propertyId(std::string_view name) const {
    auto it = propNames_.find(std::string(name));
    return it == propNames_.end() ? 0 : it->second;
}

std::uint32_t BentoContainer::typeId(std::string_view name) const {
    auto it = typeNames_.find(std::string(name));
    return it == typeNames_.end() ? 0 : it->second;
}

bool BentoContainer::read(const BentoValue& value, std::uint64_t offset, void* dst, std::size_t n) const {
    if (offset > value.size || n > value.size - offset)
        return false;
    bytesRead_ += n;
    auto* out = static_cast<std::uint8_t*>(dst);
    std::uint64_t segStart = 0;
    for (const BentoSegment& seg : value.segments) {
        if (n == 0)
            break;
        const std::uint64_t segEnd = segStart + seg.length;
        if (offset < segEnd) {
            const std::uint64_t within = offset - segStart;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, seg.length - within));
            if (seg.immediate) {
                std::memcpy(out, seg.bytes + within, take);
            } else if (!source_ || !source_->readAt(seg.offset + within, out, take)) {
                return false;
            }
            out += take;
            offset += take;
            n -= take;
        }
        segStart = segEnd;
    }
    return n == 0;
}

bool BentoContainer::readAll(const BentoValue& value, std::vector<std::uint8_t>& out, std::uint64_t limit) const {
    if (value.size > limit)
        return false;
    out.resize(static_cast<std::size_t>(value.size));
    return read(value, 0, out.data(), out.size());
}

std::uint32_t BentoContainer::resolve(const BentoObject& from, std::uint32_t key) const {
    if (from.referenceList == 0)
        return object(key) ? key : 0;
    auto cached = refLists_.find(from.referenceList);
    if (cached == refLists_.end()) {
        // Read once: a list is consulted for every reference its object holds.
        std::unordered_map<std::uint32_t, std::uint32_t> pairs;
        const BentoObject* list = object(from.referenceList);
        std::vector<std::uint8_t> bytes;
        if (list && !list->properties.empty() && !list->properties.front().values.empty() &&
            readAll(list->properties.front().values.front(), bytes, 64u << 20))
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8)
                pairs.emplace(u32(bytes.data() + at), u32(bytes.data() + at + 4));
        cached = refLists_.emplace(from.referenceList, std::move(pairs)).first;
    }
    auto it = cached->second.find(key);
    return it != cached->second.end() && object(it->second) ? it->second : 0;
}

}  // namespace platform::omf
