// KESTRIN: converts a KRF receiver log into RINEX observation and navigation files.
#include <memory>

#include "app/app.h"

int main(int argc, char** argv) {
    // Every table of the run with its own initial values; the ephemeris stores are written
    // before they are read and left as they are.
    auto conversion = std::make_unique_for_overwrite<Conversion>();
    return runConversion(*conversion, argc, argv);
}
