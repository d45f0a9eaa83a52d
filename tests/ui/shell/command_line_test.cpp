// The program's command line: the "DefaultToolBars" switch on top of the framework's reading.

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/win_app.h"
#include "tests/support/command_line_args.h"
#include "tests/support/cstring_printer.h"
#include "ui/shell/command_line.h"

namespace {

// Each row is parsed into its own info object, then the switch flag, the shell command and the
// file name are compared together, so a switch that disturbs the ordinary reading also fails.
TEST(CommandLineInfoExt, DefaultToolBarsIsASwitchOfExactCaseAndTheRestReadsAsUsual) {
    struct Case {
        std::vector<const char*> args;
        BOOL defaultToolBars;
        CCommandLineInfo::ShellCommand command;
        const char16_t* file;
    };
    // Case decides the flag, the prefix decides what the word is: "/defaulttoolbars" leaves the
    // flag FALSE yet is not taken as a file, while a bare "DefaultToolBars" becomes the file to
    // open.
    const std::vector<Case> cases = {
        {{"/DefaultToolBars"}, TRUE, CCommandLineInfo::FileNew, u""},
        {{"-DefaultToolBars", "song.qzp"}, TRUE, CCommandLineInfo::FileOpen, u"song.qzp"},
        {{"song.qzp", "/DefaultToolBars"}, TRUE, CCommandLineInfo::FileOpen, u"song.qzp"},
        {{"/defaulttoolbars"}, FALSE, CCommandLineInfo::FileNew, u""},
        {{"/DEFAULTTOOLBARS"}, FALSE, CCommandLineInfo::FileNew, u""},
        {{"DefaultToolBars"}, FALSE, CCommandLineInfo::FileOpen, u"DefaultToolBars"},
        {{"/DefaultToolBars", "/Embedding"}, TRUE, CCommandLineInfo::FileNothing, u""},
        {{}, FALSE, CCommandLineInfo::FileNew, u""},
    };
    CWinApp app;
    for (const Case& c : cases) {
        // The empty row has no args[0] to read, hence the placeholder.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        // Made anew per row, since parsed values would otherwise carry over.
        CCommandLineInfoExt info;
        vexil_test::parseCommandLine(app, c.args, info);
        EXPECT_EQ(info.m_bDefaultToolBars, c.defaultToolBars);
        EXPECT_EQ(info.m_nShellCommand, c.command);
        EXPECT_EQ(info.m_strFileName, CString(c.file));
    }
}

}  // namespace
