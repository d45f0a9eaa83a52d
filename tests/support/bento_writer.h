// Test helper: writes small Bento containers by hand, in either byte order,
// so that the reader can be tested without real interchange files. Values go
// into the data area as one segment, several separated segments, or an
// immediate; references go through a per-object reference list.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace test_omf {

using Bytes = std::vector<std::uint8_t>;

class BentoWriter {
public:
    explicit BentoWriter(bool littleEndian) : little_(littleEndian) {}

    bool little() const { return little_; }

    void put16(Bytes& b, std::uint16_t v) const {
        for (int i = 0; i < 2; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * (little_ ? i : 1 - i))));
    }
    void put32(Bytes& b, std::uint32_t v) const {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * (little_ ? i : 3 - i))));
    }
    void put64(Bytes& b, std::uint64_t v) const {
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * (little_ ? i : 7 - i))));
    }
    Bytes u16(std::uint16_t v) const { Bytes b; put16(b, v); return b; }
    Bytes u32(std::uint32_t v) const { Bytes b; put32(b, v); return b; }
    Bytes u64(std::uint64_t v) const { Bytes b; put64(b, v); return b; }
    static Bytes text(const std::string& s) {
        Bytes b(s.begin(), s.end());
        b.push_back(0);
        return b;
    }

    std::uint32_t newObject() { return nextId_++; }

    // The identifier of a property or type with this global name; the
    // naming object is written on first use.
    std::uint32_t prop(const std::string& name) { return named(name, 24); }
    std::uint32_t type(const std::string& name) { return named(name, 23); }

    // pieces > 1 stores the value in that many segments, apart from each other.
    void value(std::uint32_t object, std::uint32_t property, std::uint32_t type, const Bytes& bytes,
               int pieces = 1, bool allowImmediate = true) {
        Entry e;
        e.object = object;
        e.property = property;
        e.type = type;
        if (allowImmediate && pieces == 1 && bytes.size() <= 4) {
            e.immediate = true;
            e.data = bytes;
        } else {
            const std::size_t n = bytes.size();
            std::size_t at = 0;
            for (int i = 0; i < pieces; ++i) {
                const std::size_t take = i == pieces - 1 ? n - at : n / pieces;
                data_.push_back(0xEE);  // a gap, so that the pieces are not contiguous
                e.segments.push_back({data_.size(), take});
                data_.insert(data_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
                at += take;
            }
        }
        entries_.push_back(std::move(e));
    }

    // A reference from `from` to `to`: the key that stands for it in a value.
    std::uint32_t ref(std::uint32_t from, std::uint32_t to) {
        auto& keys = refs_[from];
        const std::uint32_t key = static_cast<std::uint32_t>(keys.size()) + 1;
        keys.push_back({key, to});
        return key;
    }

    // The container's bytes: data, table of contents, label.
    Bytes finish() {
        // Reference lists become objects of their own.
        std::map<std::uint32_t, std::uint32_t> lists;
        for (auto& [from, pairs] : refs_) {
            const std::uint32_t list = newObject();
            Bytes b;
            for (auto [key, to] : pairs) {
                put32(b, key);
                put32(b, to);
            }
            value(list, prop("Test:ReferenceList"), type("Test:References"), b, 1, false);
            lists[from] = list;
        }
        Bytes out = data_;
        tocOffset_ = static_cast<std::uint32_t>(out.size());
        Bytes toc;
        std::uint32_t current = 0;
        for (const Entry& e : entries_) {
            if (e.object != current) {
                toc.push_back(1);
                put32(toc, e.object);
                put32(toc, e.property);
                put32(toc, e.type);
                current = e.object;
                if (auto it = lists.find(e.object); it != lists.end()) {
                    toc.push_back(15);
                    put32(toc, it->second);
                }
            } else {
                toc.push_back(2);
                put32(toc, e.property);
                put32(toc, e.type);
            }
            if (e.immediate) {
                toc.push_back(static_cast<std::uint8_t>(9 + e.data.size()));
                if (!e.data.empty()) {
                    Bytes field = e.data;
                    field.resize(4, 0);
                    toc.insert(toc.end(), field.begin(), field.end());
                }
                continue;
            }
            for (std::size_t i = 0; i < e.segments.size(); ++i) {
                toc.push_back(i + 1 < e.segments.size() ? 6 : 5);
                put32(toc, static_cast<std::uint32_t>(e.segments[i].first));
                put32(toc, static_cast<std::uint32_t>(e.segments[i].second));
            }
        }
        tocSize_ = static_cast<std::uint32_t>(toc.size());
        out.insert(out.end(), toc.begin(), toc.end());
        const std::uint8_t magic[8] = {0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xA5};
        out.insert(out.end(), magic, magic + 8);
        put16(out, little_ ? 1 : 0);  // flags
        put16(out, 1);                // table buffer size in kilobytes
        put16(out, 1);                // major version
        put16(out, 0);                // minor version
        put32(out, tocOffset_);
        put32(out, tocSize_);
        return out;
    }

    std::uint32_t tocOffset() const { return tocOffset_; }
    std::uint32_t tocSize() const { return tocSize_; }

private:
    struct Entry {
        std::uint32_t object = 0, property = 0, type = 0;
        std::vector<std::pair<std::size_t, std::size_t>> segments;
        bool immediate = false;
        Bytes data;
    };

    std::uint32_t named(const std::string& name, std::uint32_t nameProperty) {
        auto& table = nameProperty == 24 ? props_ : types_;
        if (auto it = table.find(name); it != table.end())
            return it->second;
        const std::uint32_t id = newObject();
        table[name] = id;
        value(id, nameProperty, 22, text(name), 1, false);
        return id;
    }

    bool little_;
    std::uint32_t nextId_ = 100;
    Bytes data_;
    std::vector<Entry> entries_;
    std::map<std::string, std::uint32_t> props_, types_;
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> refs_;
    std::uint32_t tocOffset_ = 0, tocSize_ = 0;
};

}  // namespace test_omf
