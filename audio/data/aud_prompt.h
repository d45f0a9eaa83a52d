// The user prompt (folder browser, message boxes) that the audio layer uses;
// the shell installs it. None installed: browsing cancels, nothing shows.
#pragma once

#include "interfaces/user_prompt.h"

void SetAudUserPrompt(IUserPrompt* prompt);
IUserPrompt* GetAudUserPrompt();
