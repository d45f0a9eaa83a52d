/*
 * Drives the graphic and parametric equalizers from a dialog or a script. Both ways leave the
 * settings in shared option objects and then call Do; Process reads the same objects again, builds
 * the band list and passes an equalizer effect to ApplyEffect. The interactive way also records a
 * script command whose arguments stand in the order the script way reads them, so the two lists
 * must change together. The project's sample rate is needed both for limiting the options and for
 * designing the filter.
 */
#include "ui/commands/cmd_aud_eq.h"

#include <vector>

#include "audio/data/aud_fx_eq.h"
#include "audio/plugins/ui/preset_audition_sheet.h"
#include "interfaces/audio_document.h"
#include "model/seq/seq.h"
#include "model/undo/undo_services.h"
#include "platform/ui/dialog.h"
#include "ui/commands/aud_eq_options.h"
#include "ui/commands/command_audition.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/eq_option_pages.h"
#include "ui/commands/script_args.h"
#include "ui/commands/selection.h"
#include "ui/shell/shell_state.h"

namespace {

// Shows the page in the preset sheet of the command; TRUE after OK.
BOOL RunOptionSheet(CCommand* command, CSelection* selection, CGenPropertyPage* page) {
    // The sheet receives the addresses of this local and of the audition object, so both are
    // declared before it and outlive its modal loop.
    const GUID presetClass = command->GetPresetClassId();
    CCommandAudition audition(command);
    CPresetAuditionPropertySheet sheet(GetDocFromSeq(selection->GetSeq()), &presetClass, &audition,
                                       nullptr, nullptr, 0);
    sheet.AddPage(page);
    return sheet.DoModal() == IDOK ? TRUE : FALSE;
}

}  // namespace

std::int32_t ProjectSampleRate(CSeq* project) {
    IAudioDocument* audio = project ? project->GetAudioDocument() : nullptr;
    return audio ? static_cast<std::int32_t>(audio->GetSampleRate()) : 0;
}

GUID CCmdAudGraphEq::GetPresetClassId() {
    return GUID{0x93CDCBC0, 0xFBF9, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}

BOOL CCmdAudGraphEq::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    // Sampled once, before the sheet opens; CanAudition keeps giving this answer even if the
    // transport changes while the sheet is up.
    m_auditionAllowed = shell::IsTransportRunning() ? FALSE : TRUE;
    GraphicEqOptions& options = GetGraphicEqOptions();
    // The options learn the rate before the page is built over them.
    options.SetUsableForRate(ProjectSampleRate(selection->GetSeq()));
    // The page outlives the sheet: the sheet's preset manager holds it while it closes.
    CGraphicEQPropPage page(&options);
    if (!RunOptionSheet(this, selection, &page))
        return FALSE;
    const auto& g = options.gains;
    // Recorded after OK but before Do, so the script line is written even when the processing then
    // fails.
    RecordScriptCommand(u"ProcessAudioGraphicEQ %d %d %d %d %d %d %d %d %d %d", g[0].Get(),
                        g[1].Get(), g[2].Get(), g[3].Get(), g[4].Get(), g[5].Get(), g[6].Get(),
                        g[7].Get(), g[8].Get(), g[9].Get());
    return Do(selection);
}

CScriptValue CCmdAudGraphEq::RunFromScript(CSelection* selection, std::int32_t argc,
                                           const WCHAR* const* argv, CScriptContext* context) {
    auto& g = GetGraphicEqOptions().gains;
    // The values go into the shared options, where Process picks them up; the next dialog opens
    // over the same object.
    SetPropsFromScriptArgs(argc, argv, context,
                           {&g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6], &g[7], &g[8], &g[9]});
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdAudGraphEq::Process(CSelection*) {
    const std::vector<EqBand> bands = GetGraphicEqOptions().BuildBands();
    // TRUE counts as success, so DoIt still finishes its last walk. The effect gets only a pointer
    // and no count, so the length has to be judged here.
    if (bands.size() < 2)
        return TRUE;  // no band has a gain: the audio stays as it is
    CAudFxEq effect(ProjectSampleRate(m_journal ? m_journal->GetProjectSeq() : nullptr),
                    bands.data());
    return ApplyEffect(&effect);
}

GUID CCmdAudParamEq::GetPresetClassId() {
    return GUID{0x93CDCBC1, 0xFBF9, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}

BOOL CCmdAudParamEq::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    m_auditionAllowed = shell::IsTransportRunning() ? FALSE : TRUE;
    CParametricEqProps& options = GetParametricEqOptions();
    CParametricEqDlg page(&options, ProjectSampleRate(selection->GetSeq()));
    if (!RunOptionSheet(this, selection, &page))
        return FALSE;
    RecordScriptCommand(u"ProcessAudioParametricEQ %d %d %d %d %d %d", options.frequency1.Get(),
                        options.frequency2.Get(), options.order.Get(),
                        static_cast<int>(options.filterType.Get()), options.level1.Get(),
                        options.level2.Get());
    return Do(selection);
}

CScriptValue CCmdAudParamEq::RunFromScript(CSelection* selection, std::int32_t argc,
                                           const WCHAR* const* argv, CScriptContext* context) {
    CParametricEqProps& o = GetParametricEqOptions();
    // Unlike the graphic command, the limits are set from the project's rate before the script's
    // values are stored. A null selection gives rate 0 here.
    o.LimitFrequencies(ProjectSampleRate(selection ? selection->GetSeq() : nullptr));
    SetPropsFromScriptArgs(argc, argv, context,
                           {&o.frequency1, &o.frequency2, &o.order, &o.filterType, &o.level1,
                            &o.level2});
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdAudParamEq::Process(CSelection*) {
    // There is no early return as in the graphic command: the effect is applied whatever the
    // settings. The vector is declared before the effect, so the band data outlives it.
    const std::vector<EqBand> bands = GetParametricEqOptions().BuildBands();
    CAudFxEq effect(ProjectSampleRate(m_journal ? m_journal->GetProjectSeq() : nullptr),
                    bands.data());
    return ApplyEffect(&effect);
}
