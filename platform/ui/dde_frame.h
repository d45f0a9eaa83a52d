// The wire format of DDE conversations between programs of one user. A conversation is one
// connection to the service's local socket; every message is a frame: a 32-bit little-endian
// body length, then the body. The body starts with a kind byte; its fields follow in a fixed
// order per kind: 32-bit little-endian numbers, strings as a 16-bit little-endian count of
// UTF-16 units and the little-endian units, data as a 32-bit little-endian byte count and the
// bytes. A frame whose fields do not fill its body exactly is invalid.
//
//   Connect  (1): service, topic                 reply: result 1 (accepted) or 0
//   Request  (2): format, item                   reply: hasData 1 and the data, or hasData 0
//   Execute  (3): data                           reply: result (DDE_FACK, DDE_FBUSY or 0)
//   Poke     (4): format, item, data             reply: result
//   Advise   (5): format, item                   reply: result 1 (started) or 0
//   Reply  (129): result, hasData (one byte), data when hasData is 1
//
// Lengths come from another program: a body over kMaxFrameBody, a string over kMaxDdeString
// units or data over kMaxDdeData bytes makes the frame invalid before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::dde {

inline constexpr std::size_t kMaxDdeString = 255;
inline constexpr std::size_t kMaxDdeData = 1u << 20;
inline constexpr std::size_t kMaxFrameBody = kMaxDdeData + 3 * (2 + 2 * kMaxDdeString) + 16;

enum class FrameKind : std::uint8_t {
    Connect = 1,
    Request = 2,
    Execute = 3,
    Poke = 4,
    Advise = 5,
    Reply = 129,
};

struct Frame {
    FrameKind kind = FrameKind::Reply;
    std::u16string service;  // Connect
    std::u16string topic;    // Connect
    std::u16string item;     // Request, Poke, Advise
    std::uint32_t format = 0;  // Request, Poke, Advise
    std::uint32_t result = 0;  // Reply
    bool hasData = false;      // Reply
    std::vector<std::uint8_t> data;  // Execute, Poke, Reply with data

    bool operator==(const Frame&) const = default;
};

// The frame's bytes, header included. Strings and data over the limits are cut to them.
std::vector<std::uint8_t> encodeFrame(const Frame& frame);

enum class ReadStatus { Complete, NeedMore, Invalid };
// Reads the frame at the front of `bytes`. Complete sets `out` and `consumed` (header and body);
// NeedMore when the bytes end inside the frame; Invalid when the header or body breaks a rule.
ReadStatus readFrame(const std::uint8_t* bytes, std::size_t size, Frame& out, std::size_t& consumed);

}  // namespace platform::dde
