// CCmdTempoChangeProps: the options of the tempo change command, made once by the command and
// edited by its option pages (basic and advanced). The method chooses which group of values the
// change uses: a ramp from a start to an end tempo in steps along one of two curves, one tempo,
// two times with one of two scale methods, or one of two further values; the randomize group
// has its own switch and two methods. The times convert through the given project (null: shown
// empty). UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class ITimePropertyHostProvider;

class CCmdTempoChangeProps {
public:
    enum EMethod : std::int32_t { kMethodRamp = 0, kMethodTempo = 1, kMethodTimes = 2, kMethodValueH = 3, kMethodValueI = 4 };
    enum EScaleMethod : std::int32_t { kScaleByTimeF = 0, kScaleByTimeG = 1 };
    enum ERandomizeMethod : std::int32_t { kRandomizeByJ = 0, kRandomizeByK = 1 };
    static constexpr std::int32_t kMinTempo = 800, kMaxTempo = 100000;
    static constexpr std::int32_t kLargestTime = 0x7FFFFFFF;

    explicit CCmdTempoChangeProps(ITimePropertyHostProvider* times = nullptr)
        : timeF(times, 0, 0, kLargestTime, FALSE), timeG(times, 0, 0, kLargestTime, FALSE) {}

    CPropIntFix100 startTempo{10000, kMinTempo, kMaxTempo, 1, 10};
    CPropIntFix100 endTempo{10000, kMinTempo, kMaxTempo, 1, 10};
    CPropIntFix100 step{100, 1, 100, 1, 10};
    CPropInt valueD{0, 0, 1000};
    // Set: the start (A) or the end (B) tempo is not given.
    CPropBool flagA{FALSE};
    CPropBool flagB{FALSE};
    CPropInt curveIndex{0, 0, 1};
    CPropIntFix100 tempoE{10000, kMinTempo, kMaxTempo, 1, 10};
    CPropHMSF timeF;
    CPropHMSF timeG;
    CPropEnum<EScaleMethod> scaleMethod{kScaleByTimeF, kScaleByTimeF, kScaleByTimeG};
    CPropIntFix100 valueH{10000, -99999, 100000, 1, 10};
    CPropInt valueI{0, -2000, 2000};
    CPropInt randomJ{10, 0, 100};
    CPropIntFix100 randomK{10, 0, 1000, 1, 10};
    CPropInt randomL{-5, -10, 10};
    CPropBool randomize{FALSE};
    CPropEnum<ERandomizeMethod> randomizeMethod{kRandomizeByK, kRandomizeByJ, kRandomizeByK};
    CPropBool flagM{FALSE};
    CPropBool flagN{FALSE};
    CPropEnum<EMethod> method{kMethodRamp, kMethodRamp, kMethodValueI};
};
