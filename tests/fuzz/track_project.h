// A project with fake neighbours and plain notation layouts, in which track
// chunks can be loaded and saved outside the test framework (fuzz target and
// corpus writer).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream_persist.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"

namespace track_fuzz {

// A layout whose chunk holds one word.
class PlainLayout final : public CZrbPersistObject, public ITrackLayout {
public:
    explicit PlainLayout(std::uint16_t id) : CZrbPersistObject(std::uint32_t{id} << 16) {}
    ITrackLayout* Clone() const override { return new PlainLayout(GetPersistClassId()); }
    void Destroy() override { delete this; }
    IPersistStream* GetPersist() override { return this; }
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override {
        return (tag & 0xFFFF) == 0 ? ddx->ExchangeBytes(4, &word) : E_PERSIST_UNKNOWNVERSION;
    }
    // An older image is the word; a shorter one is refused.
    BOOL LoadLegacyImage(const std::uint8_t* image, std::size_t size) override {
        if (size < 4)
            return FALSE;
        word = std::uint32_t{image[0]} | (std::uint32_t{image[1]} << 8) | (std::uint32_t{image[2]} << 16) |
               (std::uint32_t{image[3]} << 24);
        return TRUE;
    }
    std::uint32_t word = 0;
};

class PlainLayouts final : public ITrackLayoutFactory {
public:
    PlainLayouts() { SetTrackLayoutFactory(this); }
    ~PlainLayouts() { SetTrackLayoutFactory(nullptr); }
    ITrackLayout* CreateTabLayout() override { return new PlainLayout(0x1014); }
    ITrackLayout* CreatePercLayout() override { return new PlainLayout(0x1015); }
};

// Everything a sequence needs, registered for the object's lifetime.
struct Project {
    Project() {
        factory.defaultAutomationDoc = &automationDoc;
        seq = CSeq::CreateDefault();
    }
    ~Project() {
        if (seq)
            CSeq::Destroy(seq);
    }
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    PlainLayouts layouts;
    CSeq* seq = nullptr;
};

}  // namespace track_fuzz
