// Test fixture: a fresh configuration folder whose "AUD.INI" a test writes by
// hand and reads back whole.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/config_folder_fixture.h"

namespace vexil_test {

class AudIniTest : public ::testing::Test {
protected:
    void Write(const std::string& text) { std::ofstream(home.path() / "AUD.INI") << text; }
    std::string Read() const {
        std::ifstream in(home.path() / "AUD.INI");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    ScopedConfigFolder home;
};

}  // namespace vexil_test
