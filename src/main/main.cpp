#include <cstdio>
#include <string>
#include <vector>

#include "main/command_line.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tsr::main::run(args, stdout, stderr);
}
