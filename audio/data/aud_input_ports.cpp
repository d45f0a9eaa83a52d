/*
 * Answers questions about audio input ports by passing them to the wave device engine, which is
 * looked up anew on each call. Without an engine the numbers are 0, the names empty, the mapping
 * -1, and every pair is accepted. The text functions return static buffers that their next call
 * overwrites.
 */
#include "audio/data/aud_input_ports.h"

#include <algorithm>

#include "audio/data/aud_layer.h"
#include "interfaces/aud_engine.h"
#include "resources/string_table.h"

namespace {

constexpr std::int32_t kPortTextCapacity = 256;
constexpr std::uint32_t kNoInputText = 27066;

void PortNameInto(std::int32_t port, WCHAR* buffer) {
    std::fill(buffer, buffer + kPortTextCapacity, WCHAR(0));
    IWaveDev* engine = GetAudWaveDev();
    // A failed call may have left part of a name behind, so the text is emptied.
    if (engine != nullptr && FAILED(engine->GetInputChoiceName(port, buffer, kPortTextCapacity)))
        buffer[0] = 0;
    buffer[kPortTextCapacity - 1] = 0;
}

}  // namespace

std::int32_t GetAudioInputPortWidth(std::int32_t port) {
    IWaveDev* engine = GetAudWaveDev();
    return engine != nullptr ? engine->GetInputChoiceWidth(port) : 0;
}

std::int32_t GetAudioInputPortDevice(std::int32_t port) {
    IWaveDev* engine = GetAudWaveDev();
    return engine != nullptr ? engine->GetInputChoiceDriver(port) : 0;
}

const WCHAR* GetAudioInputPortName(std::int32_t port) {
    // Callers must copy the text if they need it past the next call; the label has its own buffer,
    // so the two don't disturb each other.
    static WCHAR name[kPortTextCapacity];
    PortNameInto(port, name);
    return name;
}

const WCHAR* GetAudioInputPortLabel(std::int32_t port) {
    static WCHAR label[kPortTextCapacity];
    // Port -1 stands for no input and gets its text from the string table, without asking the
    // engine.
    if (port == -1) {
        std::fill(label, label + kPortTextCapacity, WCHAR(0));
        resources::LoadStringW(kNoInputText, label, kPortTextCapacity);
        return label;
    }
    PortNameInto(port, label);
    return label;
}

std::int32_t GetAudioInputChannelCount() {
    IWaveDev* engine = GetAudWaveDev();
    return engine != nullptr ? engine->GetEnabledInputChannelCount() : 0;
}

std::int32_t GetAudioInputDeviceCount() {
    IWaveDev* engine = GetAudWaveDev();
    return engine != nullptr ? engine->GetInputDeviceCount() : 0;
}

std::int32_t MapAudioInputPort(std::int32_t port) {
    IWaveDev* engine = GetAudWaveDev();
    return engine != nullptr ? engine->MapInputChoice(port) : -1;
}

bool CheckAudioInputPair(std::int32_t first, std::int32_t second) {
    IWaveDev* engine = GetAudWaveDev();
    return engine == nullptr || engine->CheckInputChoicePair(first, second) >= 0;
}
