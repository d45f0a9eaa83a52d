// First-run copy of an earlier installation's settings into the application
// key, and the rename of the recent-file list key. Called by the shell on the
// user-interface thread at start-up, before any other settings are written.
#pragma once

#include <span>

#include "platform/system/win_scalars.h"

namespace foundation {

// One list of earlier product key names with the version key names to try
// for them, newest first. The settings copy searches versions in the outer
// loop and products in the inner one.
struct OldSettingsCandidates {
    std::span<const LPCWSTR> products;
    std::span<const LPCWSTR> versions;
};

// The earlier releases of this product (the first list; their machine-wide
// "Core" value is carried over too) and of its earlier editions (the second).
const OldSettingsCandidates& FirstOldSettingsCandidates();
const OldSettingsCandidates& SecondOldSettingsCandidates();

}  // namespace foundation

// TRUE when the current user has settings of one of the candidate releases.
BOOL FindOldSettingsKey();

// Copies the newest candidate release's settings into the application key,
// minus window layout, toolbars, colours and tips, then moves the old recent
// file list. TRUE and nothing changed when the application key exists
// already; FALSE when no earlier settings were found or the application key
// could not be made.
BOOL CopySettingsFromOldVersion();

// Renames the application key's subkey oldName to newName (copying its tree)
// unless oldName is missing or newName exists already.
void MigrateRecentFileList(LPCWSTR oldName, LPCWSTR newName);
