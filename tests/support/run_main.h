#pragma once
// Runs the program's entry point with captured standard output and error.
#include <cstdio>
#include <string>
#include <vector>

#include "main/command_line.h"

namespace tsr::test_support {

struct Ran {
    int status;
    std::string out, err;
};

inline std::string slurp(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

inline Ran run_main(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = main::run(args, out, err);
    return {status, slurp(out), slurp(err)};
}

}  // namespace tsr::test_support
