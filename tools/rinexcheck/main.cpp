// rinexcheck FILE...: prints "FILE:LINE: rule: text" for every fault; exit status 1 on any
// fault or unreadable file, 2 without file names, else 0.
#include <cstdio>

#include "rinexcheck.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rinexcheck FILE...\n");
        return 2;
    }
    bool faulty = false;
    for (int i = 1; i < argc; ++i)
        for (const RinexFault& fault : checkRinexFile(argv[i])) {
            std::printf("%s\n", formatRinexFault(argv[i], fault).c_str());
            faulty = true;
        }
    return faulty ? 1 : 0;
}
