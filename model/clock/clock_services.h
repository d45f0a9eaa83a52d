// The neighbours the clock sources drive: the MIDI core, the engine's
// transport side, the audio transport and the video player. Each is
// registered once at start-up (and by tests); null unregisters. A missing
// audio transport or video player means the program runs without audio or
// video; a missing core or engine leaves every clock unable to start. Any
// thread may read.
#pragma once

#include "interfaces/audio_transport_facade.h"
#include "interfaces/clock_engine.h"
#include "interfaces/seq_core.h"
#include "interfaces/video_players.h"

void SetClockSeqCore(ISeqCore* core);
ISeqCore* GetClockSeqCore();

void SetClockEngine(IClockEngine* engine);
IClockEngine* GetClockEngine();

void SetAudioTransportFacade(IAudioTransportFacade* facade);
IAudioTransportFacade* GetAudioTransportFacade();

void SetVideoPlayer(IVideoPlayer* player);
IVideoPlayer* GetVideoPlayer();
