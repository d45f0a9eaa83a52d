#include "ui/views/clips/clip_layers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/containers/range_set.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"

namespace {

// A clip that takes part in layering: it has a clip object that freezing has not hidden.
bool LayeredClip(CStream* stream) {
    const CClip* clip = stream ? stream->GetClipPtr() : nullptr;
    return clip && (clip->GetFlags() & CClip::kFrozen) == 0;
}

std::uint32_t LayerOf(CStream* stream) {
    return static_cast<std::uint32_t>(stream->GetClipPtr()->GetLayer());
}

void SetLayerOf(CStream* stream, std::uint32_t layer) {
    stream->GetClipPtr()->SetLayer(static_cast<std::int32_t>(layer));
}

struct ClipExtent {
    std::int32_t a;
    std::int32_t b;
    bool empty;  // the clip itself has no length
};

// The clip's span in whole ticks; an empty span counts as one tick so that it still occupies
// its place.
ClipExtent ExtentOf(CStream* stream) {
    ClipExtent e{stream->GetAbsStart().GetTick(), stream->GetAbsEnd().GetTick(), false};
    if (e.b <= e.a) {
        e.b = e.a + 1;
        e.empty = true;
    }
    return e;
}

std::vector<CStream*> LayeredStreams(CTrack* track) {
    std::vector<CStream*> out;
    const std::int32_t count = track->GetStreamCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CStream* s = track->GetStreamAt(i);
        if (LayeredClip(s))
            out.push_back(s);
    }
    return out;
}

}  // namespace

int UpdateClipLayers(CTrack* track, const ClipSelectedTest& isSelected) {
    if (!track)
        return 1;
    const std::vector<CStream*> streams = LayeredStreams(track);
    std::uint32_t n = track->LayersOn() ? std::max<std::uint32_t>(track->GetLayerCount(), 1) : 1;
    std::vector<CRangeSet> layers(n);
    std::vector<CStream*> conflicts[2];

    // Placement: the unselected clips first, then the selected ones.
    for (int pass = 0; pass < 2; ++pass) {
        for (CStream* s : streams) {
            const bool selected = isSelected && isSelected(s);
            if (selected != (pass == 1))
                continue;
            std::uint32_t k = LayerOf(s);
            if (k >= n) {
                k = n++;
                layers.emplace_back();
                SetLayerOf(s, k);
                track->SetLayerCount(n);
            }
            const ClipExtent e = ExtentOf(s);
            if (layers[k].Overlaps(e.a, e.b))
                conflicts[pass].push_back(s);
            else
                layers[k].AddRange(e.a, e.b);
        }
    }

    // Each conflicting clip gets a new layer of its own at its index; the clips above move up by
    // one and those that fit one layer lower come back down.
    for (const std::vector<CStream*>& list : conflicts) {
        for (CStream* s : list) {
            const std::uint32_t k = LayerOf(s);
            layers.insert(layers.begin() + k, CRangeSet());
            ++n;
            track->SetLayerCount(n);
            for (CStream* other : streams)
                if (other != s && LayerOf(other) >= k)
                    SetLayerOf(other, LayerOf(other) + 1);
            const ClipExtent own = ExtentOf(s);
            layers[k].AddRange(own.a, own.b);
            for (std::uint32_t j = k + 1; j < n; ++j)
                layers[j] = CRangeSet();
            for (std::uint32_t j = k + 1; j < n; ++j) {
                for (CStream* other : streams) {
                    if (LayerOf(other) != j)
                        continue;
                    const ClipExtent e = ExtentOf(other);
                    if (e.empty || !layers[j - 1].Overlaps(e.a, e.b)) {
                        SetLayerOf(other, j - 1);
                        layers[j - 1].AddRange(e.a, e.b);
                    } else {
                        layers[j].AddRange(e.a, e.b);
                    }
                }
            }
        }
    }

    // Layers left empty are removed, from the top down.
    for (std::uint32_t l = n; l-- > 0;) {
        if (layers[l].GetCount() != 0)
            continue;
        for (CStream* s : streams)
            if (LayerOf(s) >= l && LayerOf(s) > 0)
                SetLayerOf(s, LayerOf(s) - 1);
        if (!streams.empty())
            track->SetLayerCount(track->GetLayerCount() > 1 ? track->GetLayerCount() - 1 : 1);
    }
    return 1;
}
