/*
 * Turns a Frame into wire bytes and back. encodeFrame builds the body first, because the header in
 * front of it holds its length. readFrame checks that header, waits until the whole body is there
 * and parses it through BodyReader, whose failure flag stays set, so fields are read without
 * individual checks and judged once at the end. The two switches must keep the same fields in the
 * same order for each kind, or encoded frames stop being readable.
 */
#include "platform/ui/dde_frame.h"

#include <algorithm>

namespace platform::dde {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Shifting gives little-endian order whatever the host's own: 0x0102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putString(std::vector<std::uint8_t>& out, const std::u16string& s) {
    // The count is written after the cut, so it matches the units that follow: 300 units become
    // 255, with count bytes FF 00. The reader rejects longer strings.
    const std::size_t n = std::min(s.size(), kMaxDdeString);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<std::uint8_t>(s[i]));
        out.push_back(static_cast<std::uint8_t>(s[i] >> 8));
    }
}

void putData(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& d) {
    const std::size_t n = std::min(d.size(), kMaxDdeData);
    put32(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n));
}

// Reads fields from a body; any read past its end or over a limit marks it failed.
class BodyReader {
public:
    // Borrows the bytes without copying them, so the buffer must outlive the reader.
    BodyReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == n_; }

    std::uint8_t u8() {
        if (!need(1)) return 0;
        return p_[pos_++];
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return v;
    }
    std::u16string string() {
        if (!need(2)) return {};
        const std::size_t count = p_[pos_] | (static_cast<std::size_t>(p_[pos_ + 1]) << 8);
        pos_ += 2;
        // The count is in UTF-16 units, so a count of 3 needs 6 bytes. ok_ is cleared here because
        // a count over the limit can fail even when enough bytes are present. Both tests come
        // before the string is allocated.
        if (count > kMaxDdeString || !need(count * 2)) {
            ok_ = false;
            return {};
        }
        std::u16string s(count, u'\0');
        for (std::size_t i = 0; i < count; ++i)
            s[i] = static_cast<char16_t>(p_[pos_ + 2 * i] | (p_[pos_ + 2 * i + 1] << 8));
        pos_ += count * 2;
        return s;
    }
    std::vector<std::uint8_t> data() {
        const std::uint32_t count = u32();
        // A failed u32 gives 0, which looks like an empty block; ok_ tells them apart.
        if (!ok_ || count > kMaxDdeData || !need(count)) {
            ok_ = false;
            return {};
        }
        std::vector<std::uint8_t> d(p_ + pos_, p_ + pos_ + count);
        pos_ += count;
        return d;
    }

private:
    bool need(std::size_t k) {
        // pos_ never passes n_, so the subtraction cannot wrap, while pos_ + k could on a narrow
        // size_t. Once ok_ is false it stays so, which stops a later, smaller read from succeeding
        // at the wrong position.
        if (!ok_ || n_ - pos_ < k) ok_ = false;
        return ok_;
    }
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace

std::vector<std::uint8_t> encodeFrame(const Frame& f) {
    std::vector<std::uint8_t> body;
    body.push_back(static_cast<std::uint8_t>(f.kind));
    switch (f.kind) {
        case FrameKind::Connect:
            putString(body, f.service);
            putString(body, f.topic);
            break;
        case FrameKind::Request:
        case FrameKind::Advise:
            put32(body, f.format);
            putString(body, f.item);
            break;
        case FrameKind::Execute:
            putData(body, f.data);
            break;
        case FrameKind::Poke:
            put32(body, f.format);
            putString(body, f.item);
            putData(body, f.data);
            break;
        case FrameKind::Reply:
            put32(body, f.result);
            // The flag byte is written even without data, so the shortest reply has a body of 1 +
            // 4 + 1 = 6 bytes and takes 10 with its header.
            body.push_back(f.hasData ? 1 : 0);
            if (f.hasData) putData(body, f.data);
            break;
    }
    std::vector<std::uint8_t> out;
    out.reserve(4 + body.size());
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// out and consumed are written only on Complete, so a caller must not use them after another
// status.
ReadStatus readFrame(const std::uint8_t* bytes, std::size_t size, Frame& out, std::size_t& consumed) {
    if (size < 4) return ReadStatus::NeedMore;
    const std::size_t length = static_cast<std::size_t>(bytes[0]) | (static_cast<std::size_t>(bytes[1]) << 8) |
                               (static_cast<std::size_t>(bytes[2]) << 16) |
                               (static_cast<std::size_t>(bytes[3]) << 24);
    // The length is judged before waiting for the body, so a hopeless header fails at once instead
    // of making the caller gather bytes for it. Zero is invalid because the kind byte is required.
    if (length == 0 || length > kMaxFrameBody) return ReadStatus::Invalid;
    if (size - 4 < length) return ReadStatus::NeedMore;

    BodyReader r(bytes + 4, length);
    Frame f;
    // The enum has a fixed underlying type, so any byte may be cast to it; unknown kinds end in
    // the default case.
    f.kind = static_cast<FrameKind>(r.u8());
    switch (f.kind) {
        case FrameKind::Connect:
            f.service = r.string();
            f.topic = r.string();
            break;
        case FrameKind::Request:
        case FrameKind::Advise:
            f.format = r.u32();
            f.item = r.string();
            break;
        case FrameKind::Execute:
            f.data = r.data();
            break;
        case FrameKind::Poke:
            f.format = r.u32();
            f.item = r.string();
            f.data = r.data();
            break;
        case FrameKind::Reply: {
            f.result = r.u32();
            const std::uint8_t has = r.u8();
            // Values above 1 are refused. A missing flag byte reads as 0 and passes here, but the
            // final ok() test catches it.
            if (has > 1) return ReadStatus::Invalid;
            f.hasData = has == 1;
            if (f.hasData) f.data = r.data();
            break;
        }
        default:
            return ReadStatus::Invalid;
    }
    // ok() catches fields that run short and atEnd() catches leftovers: a Request with a 3-unit
    // item fills 1 + 4 + 2 + 6 = 13 bytes, so a length of 14 is invalid.
    if (!r.ok() || !r.atEnd()) return ReadStatus::Invalid;
    out = std::move(f);
    consumed = 4 + length;
    return ReadStatus::Complete;
}

}  // namespace platform::dde
