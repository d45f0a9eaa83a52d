// One MIDI parameter connection's binding record, read against a document
// stand-in; what reads cleanly must save and read back to the same bytes.
// Every record read, clean or not, is also turned into an event and asked
// for its parameter information.
#include "foundation/containers/guid_atoms.h"
#include "foundation/persist/legacy_file.h"
#include "model/automation/param_connection_support.h"
#include "model/events/event.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/midi/test_midi_connection.h"
#include "tests/support/fake_automation_document.h"

namespace {

struct ConnectionHolder {
    vexil_test::McConnection* conn = nullptr;
    ConnectionHolder(IUnknown* doc) { FUZZ_CHECK(NewParamConnection(&conn, doc, nullptr) == S_OK); }
    ConnectionHolder(ConnectionHolder&& other) noexcept : conn(other.conn) { other.conn = nullptr; }
    ~ConnectionHolder() {
        if (conn)
            conn->Release();
    }
    vexil_test::McConnection* operator->() const { return conn; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A table of its own, so that GUIDs of earlier inputs never fill it.
    foundation::GuidAtomTable atoms;
    param_connection::UseAtomTable(&atoms);
    {
        vexil_test::FakeAutomationDocument doc;
        IUnknown* unknown = static_cast<IParamConnections*>(&doc);
        fuzz::ReadSaveReadBack(
            {data, size}, [&] { return ConnectionHolder(unknown); },
            [](auto& c, IStream* s) {
                CFile file(s);
                std::int32_t result = 21;
                const HRESULT hr = c->Load(&file, 0, &result);
                CEvent event(CEvent::CONTROL);
                c->BuildEvent(0.5, &event, nullptr);
                _MP_PARAMINFO info;
                c->GetParamInfo(&info);
                return hr == S_OK && result == 21 ? S_OK : E_FAIL;
            },
            [](auto& c, IStream* s) {
                CFile file(s);
                return c->Save(&file);
            });
    }
    param_connection::UseAtomTable(nullptr);
    return 0;
}
