// Feeds arbitrary records, messages and buffer tokens to the engine's
// effect-event queue and short-message queue, with buffers of the queue's
// own factory, of a foreign factory and made-up tokens. Both queues must
// stay in time order, never hold more than their capacity, and accept
// exactly what they report accepting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "midi/mfx/imfx_buffer_factory.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/mfx/midi_event_queue.h"
#include "model/events/event.h"

namespace {

using platform::com::ComPtr;

// Turns the input into a script: two bytes size the queues, then each pass of the main loop takes
// an op byte, whose value modulo 10 picks the operation, and draws the arguments from the same
// Input. Tokens from both factories collect in one pool that later records draw on. Each pass ends
// in CheckOrder, so a broken queue is caught right after the operation that broke it, and a failed
// check aborts.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_size == 0; }
    // Zeroes all n bytes before copying what is left, so reading past the end yields zeros instead
    // of failing: with 2 bytes left, a 4-byte Get returns those two and two zeros.
    void Take(void* out, std::size_t n) {
        std::memset(out, 0, n);
        const std::size_t k = n < m_size ? n : m_size;
        std::memcpy(out, m_data, k);
        m_data += k;
        m_size -= k;
    }
    template <class T>
    T Get() {
        T v;
        Take(&v, sizeof v);
        return v;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// Comparing neighbours is enough to prove the whole queue ordered. Equal times pass, so 5, 5, 9 is
// in order.
void CheckOrder(CMidiEventQueue& events, CMidiDataQueue& data) {
    Check(events.GetEventCount() <= events.GetCapacity());
    Check(data.GetCount() <= data.GetCapacity());
    for (std::int32_t i = 1; i < events.GetEventCount(); ++i)
        Check(events.GetRecord(i - 1)->time <= events.GetRecord(i)->time);
    for (std::int32_t i = 1; i < data.GetCount(); ++i)
        Check(data.At(i - 1)->time <= data.At(i)->time);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Input in(bytes, size);
    ComPtr<CIMfxBufferFactory> own = CIMfxBufferFactory::Create();
    ComPtr<CIMfxBufferFactory> foreign = CIMfxBufferFactory::Create();
    // The modulo binds first, giving 1 to 8 and never zero; a byte of 15 gives 8.
    ComPtr<CMidiEventQueue> events =
        CMidiEventQueue::Create(own.Get(), 1 + in.Get<std::uint8_t>() % 8);
    ComPtr<CMidiDataQueue> data = CMidiDataQueue::Create(1 + in.Get<std::uint8_t>() % 8);
    Check(events && data && own && foreign);
    std::vector<MfxBuffer> tokens;

    // Every pass consumes at least the op byte, so the loop ends even on operations without
    // arguments.
    while (!in.Empty()) {
        const std::uint8_t op = in.Get<std::uint8_t>();
        switch (op % 10) {
            case 0:
            case 1: {  // a record, its buffer word taken from the pool on odd ops
                MfxEvent e = in.Get<MfxEvent>();
                if (op % 10 == 1 && !tokens.empty())
                    e.buffer = tokens[in.Get<std::uint8_t>() % tokens.size()];
                const std::int32_t before = events->GetEventCount();
                // Asked before Add, so that it judges the queue as Add will find it.
                const bool valid = events->IsValid(e);
                const HRESULT hr = events->Add(&e);
                Check((hr == S_OK) == valid);
                Check(events->GetEventCount() == before + (hr == S_OK ? 1 : 0));
                break;
            }
            case 2: {  // a buffer filled from the input, of our factory or another
                // Bit 0x10 varies independently of the case: op 2 uses our own factory, op 22
                // (0x16) the foreign one.
                IMfxBufferFactory* f = (op & 0x10) ? foreign.Get() : own.Get();
                const std::uint32_t n = in.Get<std::uint8_t>();
                MfxBuffer t = 0;
                if (f->Alloc(n, &t) == S_OK) {
                    void* p = nullptr;
                    std::uint32_t got = 0;
                    // The size must match before Take runs, because Take writes n bytes through p
                    // however little input is left.
                    Check(f->GetPointer(t, &p, &got) == S_OK && got == n);
                    in.Take(p, n);
                    tokens.push_back(t);
                }
                break;
            }
            case 3: {
                const MfxDataRecord r = in.Get<MfxDataRecord>();
                const std::int32_t before = data->GetCount();
                const HRESULT hr = (op & 0x10)
                                       ? data->AddRecord(&r)
                                       : data->AddMessage(reinterpret_cast<const MfxMessage*>(&r));
                // The validity test is static and cannot know how full the queue is, so a valid
                // message has to be accepted at any fill level.
                Check((hr == S_OK) == CMidiDataQueue::IsValidMessage(r.status, r.data1, r.data2));
                Check(data->GetCount() == before + (hr == S_OK ? 1 : 0));
                break;
            }
            case 4: {
                const std::int32_t index = in.Get<std::int32_t>();
                MfxEvent e{};
                MfxDataRecord r{};
                // The index is unrestricted: with 3 events, 2 must succeed while 3 and -1 must
                // fail.
                const bool inEvents = index >= 0 && index < events->GetEventCount();
                const bool inData = index >= 0 && index < data->GetCount();
                Check((events->GetAt(index, &e) == S_OK) == inEvents);
                Check((data->GetRecord(index, &r) == S_OK) == inData);
                break;
            }
            case 5: {  // back to a project event and in again
                const std::int32_t count = events->GetEventCount();
                // Also keeps count, the divisor below, from being zero.
                if (count == 0)
                    break;
                const CEvent e = events->GetAsSeqEvent(in.Get<std::uint16_t>() % count);
                events->PushSeqEvent(e, in.Get<std::uint8_t>());
                break;
            }
            case 6:  // the engine's end of a window
                events->Clear();
                data->Clear();
                // Reset follows both clears, so no queued record still carries a token of this
                // factory. The token pool is kept, so later records may carry tokens issued before
                // the reset.
                Check(own->Reset() == S_OK);
                break;
            case 7: {  // positional insert at the ordered place, and a removal
                const MfxEvent e = in.Get<MfxEvent>();
                const std::int32_t k = in.Get<std::uint8_t>() % 4;
                // Inserts 0 to 3 copies; inserting none must also report success.
                Check(events->InsertAt(events->UpperBound(e.time), e, k));
                // Read after the insert, so the removal can also hit a new record; with k at 0 the
                // queue may still be empty.
                const std::int32_t count = events->GetEventCount();
                if (count > 0)
                    Check(events->RemoveAt(in.Get<std::uint16_t>() % count, 1));
                break;
            }
            case 8:
                Check(events->AddTwoState(op & 0x10, in.Get<std::int32_t>(),
                                          in.Get<std::uint32_t>()) == S_OK);
                break;
            case 9: {  // a made-up token
                void* p = nullptr;
                std::uint32_t n = 0;
                const MfxBuffer t = in.Get<MfxBuffer>();
                if (own->GetPointer(t, &p, &n) == S_OK)
                    Check(p != nullptr);
                break;
            }
        }
        CheckOrder(*events.Get(), *data.Get());
    }
    return 0;
}
