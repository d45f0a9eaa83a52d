// A graph node hosting a plug-in that keeps a song position of its own (the
// capsule of a rack synth): after a relocation the topology chases it to
// the new position in ticks. The topology finds it on a node by a cast from
// the node's IAudioProcessor.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

class IChasedNode {
public:
    virtual HRESULT ChaseTo(std::int64_t ticks) = 0;

protected:
    ~IChasedNode() = default;
};
