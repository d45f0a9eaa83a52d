// The media layer's maker of a document's video player list and video
// engine, registered with the audio documents at start-up.
#pragma once

#include "interfaces/video_players.h"

IVideoFactory& GetMediaVideoFactory();
