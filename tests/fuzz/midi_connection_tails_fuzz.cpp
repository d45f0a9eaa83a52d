// The MIDI input and track output connections' records, and live MIDI fed
// to an input connection manager. The first byte picks: 0 an input
// connection's record, 1 a track output connection's record (each read,
// saved, read back and saved again to the same bytes); anything else a
// stream of short messages (three bytes each, a lead byte 0xF0 starting a
// system-exclusive message whose next byte is its length) dispatched to
// connections of every kind, with learning on.
#include <memory>
#include <vector>

#include "foundation/containers/guid_atoms.h"
#include "foundation/persist/legacy_file.h"
#include "midi/connections/midi_in_connection.h"
#include "midi/connections/midi_out_connection.h"
#include "model/automation/param_connection_support.h"
#include "model/events/event.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"

namespace {

// Routes an input by its first byte into a record round trip or a message feed, both run against a
// fake document and an atom table that live for this call only. TailHolder carries a connection
// through the round trip and owns one reference, which a move hands over so that it is released
// once. FeedMessages keeps raw pointers instead and releases them itself, after the manager is
// gone.
template <class C>
struct TailHolder {
    C* conn = nullptr;
    TailHolder(C* made) : conn(made) { FUZZ_CHECK(conn); }
    TailHolder(TailHolder&& other) noexcept : conn(other.conn) { other.conn = nullptr; }
    ~TailHolder() {
        if (conn)
            conn->Release();
    }
    C* operator->() const { return conn; }
};

template <class Make>
void TailRoundTrip(std::span<const std::uint8_t> input, Make make) {
    fuzz::ReadSaveReadBack(
        input, make,
        [](auto& c, IStream* s) {
            CFile file(s);
            // A record counts as read only if Load returns S_OK and leaves this starting value as
            // it is; otherwise the input is reported as refused.
            std::int32_t result = 21;
            const HRESULT hr = c->Load(&file, 0, &result);
            return hr == S_OK && result == 21 ? S_OK : E_FAIL;
        },
        [](auto& c, IStream* s) {
            CFile file(s);
            return c->Save(&file);
        });
}

void FeedMessages(IUnknown* doc, std::span<const std::uint8_t> input) {
    vexil_test::FakeParamGroup group{GUID_NULL};
    auto mgr = std::make_unique<CMidiInConnectionMgr>();
    mgr->SetSysxLearn(1);
    std::vector<CMidiInConnection*> conns;
    const std::uint8_t prefix[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::uint8_t suffix[] = {0xF7};
    for (int kind = 0; kind < 10; ++kind) {
        for (int mode = 0; mode < 4; ++mode) {
            CMidiInConnection* c = nullptr;
            FUZZ_CHECK(CreateMidiInConnection(&c, doc, nullptr, mgr.get()) == S_OK);
            c->SetMessageType(static_cast<CBaseMidiConnection::eMsgType>(kind));
            c->SetControllerNumber(7);
            c->SetNoteNumber(60);
            // The prefix grows with the mode to 2, 4, 6 or 8 of the 9 bytes, so the connections of
            // one kind differ in how much of a message they ask for.
            c->SetMessagePrefix(prefix, static_cast<std::uint32_t>(2 + mode * 2));
            c->SetMessageSuffix(suffix, 1);
            c->SetInputMode(static_cast<std::uint32_t>(mode));
            c->SetAllChannels(mode == 1);
            c->Steps().Add(1, 0.25f);
            c->Scale().Add(2, 2.0f);
            c->SetSuspended(0);
            c->SetConnectionGroup(&group);
            c->Register();
            conns.push_back(c);
        }
    }
    MidiInputRecord record;
    std::size_t at = 0;
    while (at < input.size()) {
        if (input[at] == 0xF0 && at + 1 < input.size()) {
            // Capped by what remains: F0 05 01 02 at the end of the input gives n = 2. The test
            // above keeps the subtraction from wrapping, and sends an F0 that is the last byte
            // down the short message path.
            const std::size_t n = std::min<std::size_t>(input[at + 1], input.size() - at - 2);
            mgr->OnEvent(
                CEvent(CEvent::SYSXDATA, input.data() + at + 2, static_cast<std::uint32_t>(n)));
            at += 2 + n;
            continue;
        }
        // Packed lowest byte first, so 90 3C 7F becomes 0x7F3C90; bytes missing at the end stay
        // zero.
        std::uint32_t message = 0;
        for (std::size_t i = 0; i < 3 && at + i < input.size(); ++i)
            message |= std::uint32_t{input[at + i]} << (8 * i);
        mgr->OnShortMsg(message, &record);
        at += 3;
    }
    // The manager goes first, so that it no longer holds any connection; each Release below must
    // then drop the last reference and return 0.
    mgr.reset();
    for (CMidiInConnection* c : conns)
        FUZZ_CHECK(c->Release() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    foundation::GuidAtomTable atoms;
    param_connection::UseAtomTable(&atoms);
    {
        // The inner block ends the document and the connections while the atom table is still in
        // place.
        vexil_test::FakeAutomationDocument doc;
        IUnknown* unknown = static_cast<IParamConnections*>(&doc);
        const std::span<const std::uint8_t> rest(data + 1, size - 1);
        if (data[0] == 0) {
            TailRoundTrip(rest, [&] {
                CMidiInConnection* c = nullptr;
                // The result is left to TailHolder, whose constructor checks for a null pointer.
                CreateMidiInConnection(&c, unknown, nullptr, nullptr);
                return TailHolder<CMidiInConnection>(c);
            });
        } else if (data[0] == 1) {
            TailRoundTrip(rest, [&] {
                CTrackMidiOutConnection* c = nullptr;
                CreateTrackMidiOutConnection(&c, unknown, nullptr);
                return TailHolder<CTrackMidiOutConnection>(c);
            });
        } else {
            FeedMessages(unknown, rest);
        }
    }
    // The table is a local, so its address must not stay installed once this call returns.
    param_connection::UseAtomTable(nullptr);
    return 0;
}
