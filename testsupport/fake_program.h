// A stand-in program on PATH for tests of program starts: a small script
// under a scratch folder that writes the arguments it received, one a line,
// so a test sees exactly what reached the program. PATH points at its
// folder first for the life of the object.
#pragma once

#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quil::test {

class FakeProgram {
public:
    explicit FakeProgram(const std::string& name)
    {
        std::filesystem::create_directories(m_dir);
        std::ofstream script(m_dir / name);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
               << m_out.string() << ".tmp\"\nmv \"" << m_out.string() << ".tmp\" \""
               << m_out.string() << "\"\n";
        script.close();
        std::filesystem::permissions(m_dir / name, std::filesystem::perms::owner_all);
    }
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;
    ~FakeProgram() { std::filesystem::remove_all(m_dir); }

    // The arguments of the next run, each followed by a line feed; waits
    // for the run to finish, its file written whole (empty when none came).
    std::string received()
    {
        if (!wait_until(
                "the stand-in program's run", [&] { return std::filesystem::exists(m_out); }))
            return {};
        std::ifstream in(m_out);
        std::stringstream s;
        s << in.rdbuf();
        in.close();
        std::filesystem::remove(m_out);
        return s.str();
    }

private:
    std::filesystem::path m_dir = scratch_path("quil-fake-program");
    std::filesystem::path m_out = m_dir / "arguments";
    std::string m_path = m_dir.string() + ":/usr/bin:/bin";
    ScopedEnv m_env {"PATH", m_path.c_str()};
};

} // namespace quil::test
