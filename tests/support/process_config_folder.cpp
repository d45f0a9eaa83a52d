// Gives every test process a configuration folder of its own before any test
// runs, so that no test reads or writes the settings of the user running it
// (a class registered by the program, a stale INI value) and parallel test
// processes never share one. Fixtures that need a fresh folder per test still
// make their own on top of this one. Linked into every test executable as an
// object, so that it is never dropped by the linker.
#include "tests/support/config_folder_fixture.h"

namespace {

const vexil_test::ScopedConfigFolder g_processFolder;

}  // namespace
