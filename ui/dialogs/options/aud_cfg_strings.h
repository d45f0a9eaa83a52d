// The string numbers of the audio options pages and sheet.
#pragma once

#include "platform/ui/win_types.h"

namespace aud_cfg {

inline constexpr UINT kIdsProgramName = 1;
inline constexpr UINT kIdsRestartNotice = 17074;
// The sheet joins this text and one of the model names with " - " to make its caption, and the
// restart notice box carries the same caption.
inline constexpr UINT kIdsSheetCaption = 17382;
inline constexpr UINT kIdsDriverBitDepths = 18152;
inline constexpr UINT kIdsOutputPort = 18153;
inline constexpr UINT kIdsInputPort = 18154;
inline constexpr UINT kIdsRateLabel = 18157;
inline constexpr UINT kIdsPackingChoices = 18158;
inline constexpr UINT kIdsNone = 18160;
inline constexpr UINT kIdsFileBitDepths = 18161;
inline constexpr UINT kIdsRateReadout = 18162;
// ModelNameString picks this name for driver model 2000 and the next three for 32, 16 and 666; for
// another number the caption stays without a name.
inline constexpr UINT kIdsModelKs = 18432;
inline constexpr UINT kIdsModelWave = 18433;
inline constexpr UINT kIdsModelLegacy = 18434;
inline constexpr UINT kIdsModelAsio = 18435;
inline constexpr UINT kIdsAsioPanelButton = 18437;
inline constexpr UINT kIdsProfileNewRate = 18474;
inline constexpr UINT kIdsFirstDither = 18543;  // 18543..18546, after the "none" entry
inline constexpr UINT kIdsFirstPanLaw = 18649;  // 18649..18654

}  // namespace aud_cfg
