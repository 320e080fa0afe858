// KESTRIN: converts a KRF receiver log into RINEX observation and navigation files.
#include <memory>

#include "app/app.h"

int main(int argc, char** argv) {
    auto conversion = std::make_unique<Conversion>();   // every table of the run, zeroed
    return runConversion(*conversion, argc, argv);
}
