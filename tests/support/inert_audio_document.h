// InertAudioDocument: the project-facing half of an audio document for tests
// whose document only hands the graph its topology, automation and format.
// It reports no errors, keeps no safe mode, records nothing, has no tracks to
// end, keeps pan law 0, plays no synths and binds no clip parameters; a
// connect has nothing to go live. Fakes derive from it, give the document's
// core answers and override what their test looks at.
#pragma once

#include <string>

#include "interfaces/audio_document.h"

namespace vexil_test {

class InertAudioDocument : public IAudioDocument {
public:
    HRESULT ReportError(HRESULT, const WCHAR*) override { return E_NOTIMPL; }
    void SetSafeMode(ISafeMode*) override {}
    ISafeMode* GetSafeMode() override { return nullptr; }
    std::u16string GetRecordFolder() override { return {}; }
    void SetRecordingFailed(BOOL) override {}
    BOOL IsRecordingFailed() override { return 0; }
    std::int32_t GetRecordArmedInput(std::int32_t) override { return -1; }
    HRESULT NameTakeFile(std::u16string*) override { return E_NOTIMPL; }
    BOOL ImportTakeFile(const WCHAR*, CAudEvent*) override { return 0; }
    std::int32_t ComputeEndTime() override { return 0; }
    std::uint32_t GetPanLawMode() override { return 0; }
    void SetPanLawMode(std::uint32_t) override {}
    HRESULT Connect() override { return S_OK; }
    ISynthRack* GetSynthRack() const override { return nullptr; }
    IClipAutomationHost* GetClipAutomationHost() override { return nullptr; }
    void SetSynthRack(ISynthRack*) override {}

protected:
    ~InertAudioDocument() = default;
};

}  // namespace vexil_test
