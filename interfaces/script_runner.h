// IScriptRunner: runs a script file of the program's script language for a project document.
// The script language installs one; without it no script runs. User-interface thread.
#pragma once

#include <string>

class IProjectDocument;

class IScriptRunner {
public:
    // Runs the script `file` (a bare file name, looked up in the script folder, or a full path)
    // for `document` (may be null); false when it could not be started.
    virtual bool RunAutoexecScript(const std::u16string& file, IProjectDocument* document) = 0;
    // Hands a script statement that repeats a user's action (open a file, make a new project)
    // to the script recorder; what becomes of it is the script library's.
    virtual void RecordScriptText(const std::u16string& statement) = 0;

protected:
    ~IScriptRunner() = default;
};
