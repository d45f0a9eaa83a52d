// The registry store's tree of keys and values and its text file form. Used
// by the registry stand-in under its lock and by its tests; not thread-safe.
//
// The file is UTF-8, one item a line, each line ended by '\n':
//   ; comment                      ignored, as are blank lines
//   [Software\Name With %0009Tab]  a key path below the root ("[]" is the root);
//                                  '\' separates key names, and '%' plus four hex
//                                  digits stands for a UTF-16 unit that is '%',
//                                  a control character or a lone surrogate
//   class="text"                   the class of the key above
//   "value name"=type:data         a value of the key above; @ names the default
// Types and their data: sz, expand_sz, multi_sz: "text" (the stored units
// without the final terminator; escapes \\ \" \0 \n \r \t \uXXXX);
// dword, qword: decimal; binary: hex bytes; hex(N): any type N as hex bytes
// (also used for a string or number whose size does not fit the short form).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/win_scalars.h"

namespace platform::registry::format {

struct Value {
    std::u16string name;    // as first written
    std::u16string folded;  // case-folded name: the sort and lookup key
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Subkeys and values are kept sorted by their folded names, which is the
// enumeration order.
struct Key : std::enable_shared_from_this<Key> {
    std::u16string name;
    std::u16string folded;
    std::u16string className;
    Key* parent = nullptr;  // null for a root and for a deleted key
    int root = 0;           // which root the key belongs to
    bool deleted = false;   // removed from the tree; open handles answer an error
    std::vector<std::shared_ptr<Key>> children;
    std::vector<Value> values;

    Key* child(std::u16string_view name);
    // Adds a subkey that does not exist yet.
    Key& addChild(std::u16string name);
    // Detaches a subkey; the returned pointer keeps it alive.
    std::shared_ptr<Key> removeChild(Key& child);

    Value* value(std::u16string_view name);
    // The value of that name, added empty (type REG_NONE) when missing.
    Value& setValue(std::u16string_view name);
    bool removeValue(std::u16string_view name);
};

inline const std::u16string& foldedOf(const Value& v) {
    return v.folded;
}
inline const std::u16string& foldedOf(const std::shared_ptr<Key>& k) {
    return k->folded;
}

// The limits the store keeps, in the file as in the calls.
inline constexpr std::size_t kMaxKeyNameChars = 255;
inline constexpr std::size_t kMaxValueNameChars = 16383;
// A key's class is a counted text whose length in bytes fits 16 bits.
inline constexpr std::size_t kMaxClassChars = 32767;
inline constexpr std::size_t kMaxDepth = 512;

struct ParseReport {
    std::size_t badLines = 0;  // lines skipped as unreadable
    bool truncated = false;    // the text ended inside a line, which was skipped
};

// Adds what the text holds to `root`. Reading never fails: a line that does not
// parse is skipped, and so are the value lines under a key line that did not
// parse; a last line without its '\n' is taken as cut off and skipped.
void parse(std::string_view text, Key& root, ParseReport& report);

// The file text of a root; `rootName` goes into the leading comment.
std::string serialize(const Key& root, std::string_view rootName);

}  // namespace platform::registry::format
