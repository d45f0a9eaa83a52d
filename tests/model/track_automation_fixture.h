// Projects whose automation documents are the real automation library's, for
// the tests of a track's connections, synth links and copies; with the fake
// engine ports, synth rack and audio bridge they reach. The console's
// connection of a track parameter is a test connection that hands every
// value the group sends it to a callback.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "model/automation/named_connection.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/support/fake_track_connection_factory.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace vexil_test {

class ConsoleConnection final : public CPassiveParamConnection<ConsoleConnection> {
public:
    // A connection of (track container, id, type, number) in the document,
    // bound to its group; null on failure.
    static platform::com::ComPtr<ConsoleConnection> Make(IAutomationDoc* doc, std::int32_t id,
                                                         const GUID& type, std::uint32_t number,
                                                         std::function<void(double)> heard) {
        platform::com::ComPtr<ConsoleConnection> c;
        auto* made = new ConsoleConnection();
        made->AddRef();
        c.Attach(made);
        c->heard = std::move(heard);
        // A group made for it starts at 0 (a button that is off).
        if (FAILED(c->AttachToDocument(GUID_NULL, doc)) ||
            FAILED(SetUpNamedConnection(c.Get(), u"console", 0.0, id, type, number)) ||
            FAILED(c->BindToConnectionGroup()))
            return nullptr;
        return c;
    }
    platform::com::ComPtr<IParamConnectionGroup> Group() {
        platform::com::ComPtr<IParamConnectionGroup> g;
        GetConnectionGroup(g.GetAddressOf());
        return g;
    }

    std::function<void(double)> heard;
    std::vector<double> values;

    HRESULT OnNotify(double value) override {
        values.push_back(value);
        if (heard)
            heard(value);
        return S_OK;
    }
};

class TrackAutomationFixture : public ::testing::Test {
protected:
    static constexpr GUID kVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
    static constexpr GUID kPan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
    static constexpr GUID kKeyOffset =
        platform::com::guidOf("27C8CB60-388A-11D4-9CD2-0050DAC9CAC1");
    static constexpr GUID kController =
        platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
    static constexpr GUID kSolo = platform::com::guidOf("B7BDD952-001C-11D4-8544-009027DC745A");
    static constexpr GUID kMute = platform::com::guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");

    TrackAutomationFixture() {
        bridges.audTrack = &audTrack;
        outPorts.portCount = 8;
    }
    ~TrackAutomationFixture() override {
        // A connection left in its group keeps the document alive through
        // the group, and the document the connection.
        for (auto& c : m_bound) {
            platform::com::ComPtr<IParamConnectionGroup> group;
            if (c->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
                group->Unadvise(c.Get());
        }
        m_bound.clear();
        for (CSeq* s : m_seqs)
            EXPECT_EQ(CSeq::Destroy(s), S_OK);
    }
    // A console connection that leaves its group when the test ends.
    platform::com::ComPtr<ConsoleConnection> Console(IAutomationDoc* doc, std::int32_t id,
                                                     const GUID& type, std::uint32_t number,
                                                     std::function<void(double)> heard = {}) {
        auto c = ConsoleConnection::Make(doc, id, type, number, std::move(heard));
        if (c)
            m_bound.emplace_back(c.Get());
        return c;
    }
    // Takes a connection out of its group when the test ends.
    void LeaveAtEnd(IParamConnection* c) { m_bound.emplace_back(c); }
    // A new document, kept until the fixture ends.
    IAutomationDoc* NewDoc() {
        m_docs.push_back(library.NewDocument(&time));
        EXPECT_TRUE(m_docs.back());
        return m_docs.back().Get();
    }
    // A project over `doc` (a new document when null), connected when asked.
    CSeq* NewSeq(bool connect, IAutomationDoc* doc = nullptr) {
        factory.defaultAutomationDoc = doc ? doc : NewDoc();
        CSeq* s = CSeq::Create(nullptr, 0, 0);
        EXPECT_NE(s, nullptr);
        if (s) {
            m_seqs.push_back(s);
            if (connect)
                s->ConnectHost();
        }
        return s;
    }
    // Hand a project over to the test (it destroys it itself).
    void Forget(CSeq* s) { std::erase(m_seqs, s); }
    platform::com::ComPtr<IAutomationDoc> DocOf(CSeq* s) {
        platform::com::ComPtr<IAutomationDoc> d;
        s->GetAutomationDoc(d.GetAddressOf());
        return d;
    }

    PelmoxaDocuments library;
    FakeTimeConvert time;
    Journal journal;
    FakeAudioDocumentFactory factory{&journal};
    FakeSeqEngineState engine{&journal};
    FakeAudTrack audTrack;
    FakeSeqAudBridgeFactory bridges;
    FakeSynthRacks racks;
    FakeMidiOutPorts outPorts;
    FakeMidiInPorts inPorts;
    FakeTrackConnectionFactory connectionFactory;

private:
    std::vector<platform::com::ComPtr<IAutomationDoc>> m_docs;
    std::vector<platform::com::ComPtr<IParamConnection>> m_bound;
    std::vector<CSeq*> m_seqs;
};

}  // namespace vexil_test
