#include "foundation/containers/guid_atoms.h"

#include <set>
#include <string>

namespace foundation {

GuidAtomTable::GuidAtomTable() {
    numbers_.emplace(GUID_NULL, 0);
    guids_.emplace(0, GUID_NULL);
}

std::uint16_t GuidAtomTable::Register(const GUID& guid) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = numbers_.find(guid);
    if (it != numbers_.end())
        return it->second;
    // Wrapping the counter would hand out 0, the number of GUID_NULL, and
    // after it numbers that already stand for other GUIDs.
    if (last_ == UINT16_MAX)
        return 0;
    const std::uint16_t number = ++last_;
    numbers_.emplace(guid, number);
    guids_.emplace(number, guid);
    return number;
}

const GUID* GuidAtomTable::Lookup(std::uint16_t number) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = guids_.find(number);
    return it != guids_.end() ? &it->second : &guids_.find(0)->second;
}

}  // namespace foundation

namespace {

// Both registries hand out pointers that must stay valid for the rest of the
// process, including while other static objects are torn down at exit, so
// their state is created once and never destroyed.
foundation::GuidAtomTable& Atoms() {
    static auto* atoms = new foundation::GuidAtomTable;
    return *atoms;
}

struct InternedNames {
    std::mutex lock;
    // std::u16string compares code units as unsigned 16-bit values, a prefix
    // before the longer text.
    std::set<std::u16string> names;
};

InternedNames& Names() {
    static auto* names = new InternedNames;
    return *names;
}

}  // namespace

std::uint16_t RegisterGuidAtom(const GUID& guid) {
    return Atoms().Register(guid);
}

const GUID* LookupGuidAtom(std::uint16_t number) {
    return Atoms().Lookup(number);
}

const WCHAR* InternString(const WCHAR* text) {
    if (text == nullptr)
        return nullptr;
    InternedNames& n = Names();
    std::lock_guard<std::mutex> guard(n.lock);
    return n.names.emplace(text).first->c_str();
}
