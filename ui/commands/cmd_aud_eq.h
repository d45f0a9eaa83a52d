// The graphic (ten fixed bands) and parametric (one free band) equalizer
// commands: their options sheet with presets and audition, then the offline
// equalizer over the selected range. A band the project's rate cannot carry
// makes the design, and the run, fail with the last audio error.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/cmd_aud.h"

// What both equalizers share: presets, and audition only when the transport
// was stopped as the options opened.
class CCmdAudEqBase : public CCmdAud {
public:
    BOOL IsPresetCapable(void*, void*, void*) override { return TRUE; }
    BOOL CanAudition() override { return m_auditionAllowed; }

protected:
    BOOL m_auditionAllowed = FALSE;
};

class CCmdAudGraphEq final : public CCmdAudEqBase {
public:
    static constexpr std::uint32_t kCommandId = 32857;

    std::uint32_t GetCommandId() override { return kCommandId; }
    GUID GetPresetClassId() override;
    BOOL RunInteractive(CSelection* selection) override;
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Process(CSelection* selection) override;
};

class CCmdAudParamEq final : public CCmdAudEqBase {
public:
    static constexpr std::uint32_t kCommandId = 32858;

    std::uint32_t GetCommandId() override { return kCommandId; }
    GUID GetPresetClassId() override;
    BOOL RunInteractive(CSelection* selection) override;
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Process(CSelection* selection) override;
};

// The project's sample rate (its audio document's), 0 without one.
std::int32_t ProjectSampleRate(CSeq* project);
