// Shared pieces of the bank-select and parameter-number tests: a stream on a
// fake track, channel events at whole ticks, and a readable text per event
// so that whole streams compare as lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/support/fake_stream_track.h"

namespace vexil_test {

struct TranslateStreamFixture {
    FakeProject project;
    FakeStreamTrack track{&project};
    CStream* stream = CStream::CreateStream(&track, 0, CStream::kTrackStream);

    TranslateStreamFixture() = default;
    ~TranslateStreamFixture() { CStream::DestroyStream(stream); }
    TranslateStreamFixture(const TranslateStreamFixture&) = delete;
    TranslateStreamFixture& operator=(const TranslateStreamFixture&) = delete;
};

inline CEvent TrControl(std::int32_t tick, std::uint8_t channel, std::int32_t number,
                        std::int32_t value) {
    CEvent e(static_cast<std::uint8_t>(CEvent::CONTROL | channel), number, value);
    e.SetTick(tick);
    return e;
}

inline CEvent TrPatch(std::int32_t tick, std::uint8_t channel, std::uint8_t program,
                      std::uint8_t method = 0, std::int32_t bank = -1) {
    CEvent e(static_cast<std::uint8_t>(CEvent::PATCH | channel), -1, 0);
    e.SetPatch(program, 0, static_cast<std::int16_t>(bank));
    e.SetPatchMethod(method);  // unclamped, so that unknown methods reach the code
    e.SetTick(tick);
    return e;
}

inline CEvent TrNote(std::int32_t tick, std::uint8_t channel, std::uint8_t key) {
    CEvent e(static_cast<std::uint8_t>(CEvent::NOTE | channel));
    e.SetKey(key);
    e.SetVelocity(100);
    e.SetDuration(10);
    e.SetTick(tick);
    return e;
}

// "cc0=1", "pc10 m0 b133", "rpn0=320", "nrpn130=384", "note60" and so on,
// with the channel when it is not 0 ("@3") and the tick ("@t100").
inline std::string TrDescribe(const CEvent& e, std::int32_t tick) {
    std::string s;
    switch (e.GetKind()) {
        case CEvent::CONTROL:
            s = "cc" + std::to_string(e.GetControlNumber()) + "=" +
                std::to_string(e.GetControlValue());
            break;
        case CEvent::PATCH:
            s = "pc" + std::to_string(e.GetPatchNumber()) + " m" +
                std::to_string(e.GetBankMethod()) + " b" + std::to_string(e.GetBank());
            break;
        case CEvent::RPN:
        case CEvent::NRPN: {
            int flag = 0;
            const std::int32_t value = e.GetControlValue(&flag);
            s = (e.GetKind() == CEvent::RPN ? "rpn" : "nrpn") +
                std::to_string(e.GetControlNumber()) + "=" + std::to_string(value) +
                (flag ? "" : " unflagged");
            break;
        }
        case CEvent::NOTE:
            s = "note" + std::to_string(e.GetKey());
            break;
        default:
            s = "kind" + std::to_string(e.GetKind());
            break;
    }
    if (e.GetChannel() != 0)
        s += " @" + std::to_string(e.GetChannel());
    return s + " t" + std::to_string(tick);
}

inline std::vector<std::string> TrDescribeStream(CStream* stream) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        std::int32_t tick = 0;
        const CEvent* e = stream->GetEventAndTick(i, &tick);
        out.push_back(TrDescribe(*e, tick));
    }
    return out;
}

}  // namespace vexil_test
