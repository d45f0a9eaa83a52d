// Gives a test's stream a clip of its own, in a layer when given one (-1: none). Test thread only.
#pragma once

#include <gtest/gtest.h>

#include "model/streams/clip.h"
#include "model/streams/stream.h"

namespace vexil_test {

inline void AttachNewClip(CStream* stream, int layer) {
    CClip* clip = nullptr;
    ASSERT_EQ(CClip::Create(&clip), S_OK);
    if (layer >= 0)
        clip->SetLayer(layer);
    EXPECT_EQ(stream->SetClip(clip), S_OK);
    clip->Release();
}

}  // namespace vexil_test
