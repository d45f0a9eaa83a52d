// The test soft synth's class and registered description.
#pragma once

#include "platform/com/guid.h"

inline constexpr CLSID CLSID_TestSynth = platform::com::guidOf("7E3B41D0-58A2-4F1D-9C67-0B5A2E8D41F3");
inline constexpr const char16_t* kTestSynthName = u"Vexil Test Synth";
