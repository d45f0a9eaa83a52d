// The script side of the edit commands: a command's script entry stores the call's values into
// its option properties through SetPropsFromScriptArgs (and reads single values with the helpers
// of interfaces/script_context.h); the macro recorder's hooks take the script text of what the
// user did from the menus. No macro recorder exists, so the hooks record nothing.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "interfaces/script_context.h"
#include "platform/system/win_scalars.h"

class CProperty;

// At most this many options are taken; a longer list sets nothing.
inline constexpr std::size_t kMaxScriptOptions = 64;

// Evaluates words 1..count-1 of the call (word 0 names the command) in order and stores each
// into its option. A count that does not match the options raises error 3 before anything is
// evaluated; a value that is neither a number nor a text, or that its option refuses, raises
// error 14 with the argument's text, the options before it keeping their new values. Numbers
// reach the options as 32-bit integers, texts as strings.
void SetPropsFromScriptArgs(std::int32_t count, const WCHAR* const* words, CScriptContext* context,
                            std::initializer_list<CProperty*> options);

// The macro recorder's hooks: a statement's text (printf style) and a command's text.
void RecordScriptText(const WCHAR* format, ...);
void RecordScriptCommand(const WCHAR* text, ...);
