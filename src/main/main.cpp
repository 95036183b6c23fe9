#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::puts("tessarine 0.6.8");
            return 0;
        }
    }
    std::fputs("tessarine: the editor window is not part of this build yet; try --version\n", stderr);
    return 1;
}
