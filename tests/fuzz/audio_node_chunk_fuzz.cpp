// The saved chunks of audio graph nodes. The first input byte chooses the
// reader: even, a plain node; odd, a distributor holding two plain nodes.
// The rest is the chunk.
#include <memory>

#include "audio/graph/nodes/distributor.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class PlainNode final : public CAudioProcessor {
public:
    HRESULT PutInput(std::uint32_t, IMediaSample*) override { return S_OK; }
    HRESULT GetOutput(std::uint32_t, IMediaSample** sample) override {
        *sample = nullptr;
        return S_FALSE;
    }
};

class TwoNodeChain final : public CDistributor {
public:
    TwoNodeChain() {
        MutableChildren().push_back(&m_a);
        MutableChildren().push_back(&m_b);
    }

private:
    PlainNode m_a;
    PlainNode m_b;
};

template <class Node>
void Cycle(std::span<const std::uint8_t> chunk) {
    const fuzz::Image saved = fuzz::ReadSaveReadBack(
        chunk, [] { return std::make_unique<Node>(); },
        [](auto& node, IStream* s) { return node->GetPersistStream()->Load(s); },
        [](auto& node, IStream* s) { return node->GetPersistStream()->Save(s, FALSE); });
    (void)saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> chunk(data + 1, size - 1);
    if (data[0] & 1)
        Cycle<TwoNodeChain>(chunk);
    else
        Cycle<PlainNode>(chunk);
    return 0;
}
