// A table of records addressed by 32-bit tokens (generation << 16 | slot), as the drawing layer
// hands out for DCs and objects: a stale token never reaches a reused slot. Not synchronised;
// callers lock where the table is shared. Internal to platform/ui.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace platform::ui::detail {

template <typename Ptr>
class HandleTable {
public:
    // nullptr when every slot is taken.
    void* add(Ptr rec) {
        std::uint32_t index;
        if (!freeSlots_.empty()) {
            index = freeSlots_.front();
            freeSlots_.pop_front();
        } else {
            if (entries_.size() > 0xFFFF) return nullptr;
            index = static_cast<std::uint32_t>(entries_.size());
            entries_.emplace_back();
        }
        Slot& s = entries_[index];
        s.gen = static_cast<std::uint16_t>(s.gen + 1 == 0 ? 1 : s.gen + 1);
        s.rec = std::move(rec);
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>((std::uint32_t{s.gen} << 16) | index));
    }

    // The record's holder, nullptr for a stale or foreign token.
    Ptr* find(const void* token) {
        const auto v = reinterpret_cast<std::uintptr_t>(token);
        if (v == 0 || v > 0xFFFFFFFFu) return nullptr;
        const auto index = static_cast<std::uint32_t>(v & 0xFFFF);
        const auto gen = static_cast<std::uint16_t>(v >> 16);
        if (index == 0 || index >= entries_.size() || entries_[index].gen != gen || !entries_[index].rec) return nullptr;
        return &entries_[index].rec;
    }

    bool remove(const void* token) {
        if (!find(token)) return false;
        const auto index = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(token) & 0xFFFF);
        entries_[index].rec = Ptr{};
        freeSlots_.push_back(index);
        return true;
    }

private:
    struct Slot {
        std::uint16_t gen = 0;
        Ptr rec{};
    };
    std::vector<Slot> entries_ = std::vector<Slot>(1);  // slot 0 is never used
    std::deque<std::uint32_t> freeSlots_;
};

}  // namespace platform::ui::detail
