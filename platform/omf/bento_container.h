// Read-only view of a Bento container: the trailing label, the table of
// contents (objects, their properties and the typed values of each), global
// property and type names, object references, and the bytes of any value,
// however many segments it is stored in. Every offset, length and count is
// checked against the file when the table is read. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/omf/byte_source.h"

namespace platform::omf {

enum class ByteOrder { Little, Big };

// Identifiers the container format reserves for itself.
inline constexpr std::uint32_t kBentoGlobalTypeName = 23;
inline constexpr std::uint32_t kBentoGlobalPropName = 24;
inline constexpr std::uint32_t kBentoDynamicValues = 25;
inline constexpr std::size_t kBentoLabelSize = 24;
inline constexpr std::uint8_t kBentoLabelMagic[8] = {0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xA5};

// Table-of-contents entry codes.
namespace toc {
inline constexpr std::uint8_t kNewObject = 1;
inline constexpr std::uint8_t kNewProperty = 2;
inline constexpr std::uint8_t kNewType = 3;
inline constexpr std::uint8_t kExplicitGen = 4;
inline constexpr std::uint8_t kOffset4Len4 = 5;
inline constexpr std::uint8_t kContdOffset4Len4 = 6;
inline constexpr std::uint8_t kOffset8Len4 = 7;
inline constexpr std::uint8_t kContdOffset8Len4 = 8;
inline constexpr std::uint8_t kImmediate0 = 9;
inline constexpr std::uint8_t kImmediate1 = 10;
inline constexpr std::uint8_t kImmediate2 = 11;
inline constexpr std::uint8_t kImmediate3 = 12;
inline constexpr std::uint8_t kImmediate4 = 13;
inline constexpr std::uint8_t kContdImmediate4 = 14;
inline constexpr std::uint8_t kReferenceListId = 15;
inline constexpr std::uint8_t kEndOfBuffer = 24;
inline constexpr std::uint8_t kNop = 0xFF;
}  // namespace toc

// Label flag: the container's numbers are little-endian. No other flag
// (updates, embedded containers) is read.
inline constexpr std::uint16_t kBentoLittleEndianFlag = 0x0001;

struct BentoSegment {
    std::uint64_t offset = 0;  // in the file; unused for immediates
    std::uint32_t length = 0;
    bool immediate = false;
    std::uint8_t bytes[4] = {};  // the immediate's data
};

struct BentoValue {
    std::uint32_t type = 0;
    std::uint64_t size = 0;  // sum of the segments
    std::vector<BentoSegment> segments;
};

struct BentoProperty {
    std::uint32_t id = 0;
    std::vector<BentoValue> values;
};

struct BentoObject {
    std::uint32_t id = 0;
    std::uint32_t referenceList = 0;  // object holding this object's reference pairs, 0 none
    std::vector<BentoProperty> properties;
    const BentoValue* value(std::uint32_t property) const;  // first value, null when absent
};

enum class BentoError {
    None,
    Open,         // the file cannot be opened
    NoLabel,      // too short, or the label's magic bytes are missing
    Unsupported,  // a container feature this reader does not take (updates, dynamic values)
    Corrupt,      // an offset, length, count or entry that does not fit the file
};

class BentoContainer {
public:
    // Reads the label and the whole table of contents. On failure the
    // container is left empty and the reason is returned.
    BentoError open(std::unique_ptr<ByteSource> source);

    ByteOrder byteOrder() const { return order_; }
    std::uint16_t majorVersion() const { return major_; }
    // Objects in table order (the order their first entry appears).
    const std::vector<BentoObject>& objects() const { return objects_; }
    const BentoObject* object(std::uint32_t id) const;
    // Identifier of the property or type with this global name, 0 when none.
    std::uint32_t propertyId(std::string_view name) const;
    std::uint32_t typeId(std::string_view name) const;

    // Copies n bytes from offset within the value; false when they are not there.
    bool read(const BentoValue& value, std::uint64_t offset, void* dst, std::size_t n) const;
    // Bytes the reads above have asked for over this container's life, kept
    // across opens and closes.
    std::uint64_t bytesRead() const { return bytesRead_; }
    // The whole value, refused when larger than limit.
    bool readAll(const BentoValue& value, std::vector<std::uint8_t>& out,
                 std::uint64_t limit = 1u << 20) const;

    // Numbers in the container's byte order.
    std::uint16_t u16(const std::uint8_t* p) const;
    std::uint32_t u32(const std::uint8_t* p) const;
    std::uint64_t u64(const std::uint8_t* p) const;

    // The object a reference key of `from` stands for: through the object's
    // reference list when it has one, else the key is the object's identifier.
    // 0 when the key resolves to no object.
    std::uint32_t resolve(const BentoObject& from, std::uint32_t key) const;

private:
    BentoError parseToc(const std::vector<std::uint8_t>& toc, std::uint32_t bufferSize);
    BentoObject& objectFor(std::uint32_t id);
    void collectNames();

    std::unique_ptr<ByteSource> source_;
    ByteOrder order_ = ByteOrder::Little;
    std::uint16_t major_ = 0;
    std::uint64_t dataEnd_ = 0;  // values lie before the label
    std::vector<BentoObject> objects_;
    std::unordered_map<std::uint32_t, std::size_t> index_;
    std::unordered_map<std::string, std::uint32_t> propNames_;
    std::unordered_map<std::string, std::uint32_t> typeNames_;
    // Reference lists already read: list object -> (key -> object).
    mutable std::unordered_map<std::uint32_t, std::unordered_map<std::uint32_t, std::uint32_t>> refLists_;
    mutable std::uint64_t bytesRead_ = 0;
};

}  // namespace platform::omf
