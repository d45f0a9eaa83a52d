// CAudioBus: a bus of the audio graph, so far only its kind and id (the
// mixer, effects chain and outputs come with the graph's rendering). Owned
// by its topology manager; user-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/audio_bus.h"

class CAudioBus final : public IAudioBus {
public:
    CAudioBus(std::uint32_t kind, std::int32_t id) : m_kind(kind), m_id(id) {}

    std::uint32_t GetKind() override { return m_kind; }
    std::int32_t GetId() override { return m_id; }

private:
    std::uint32_t m_kind;
    std::int32_t m_id;
};
