// Whatever the log filled in, the header keeps every label in column 61 and the records keep
// their block layout, inside their buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "app/passes.h"
#include "rinex_obs/rinex_obs.h"
#include "test_files.h"

namespace {

// Fills a complete Conversion with seeded random values, many outside their proper range, and
// checks that the observation header and the epoch record keep their line structure. Both tests
// call randomState on a fresh Conversion in each of 80 runs, capture the written text and split it
// at CR LF. Layout is checked here, not values. The generator carries on from run to run, so
// changing one draw alters the input of later runs too.
const std::set<std::string> LABELS = {
    "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "OBSERVER / AGENCY",   "MARKER NAME",
    "REC # / TYPE / VERS",  "APPROX POSITION XYZ", "ANT # / TYPE",        "ANTENNA: DELTA H/E/N",
    "SYS / # / OBS TYPES",  "GLONASS SLOT / FRQ #", "GLONASS COD/PHS/BIS", "INTERVAL",
    "TIME OF FIRST OBS",    "TIME OF LAST OBS",    "LEAP SECONDS",        "SYS / PHASE SHIFT",
    "# OF SATELLITES",      "END OF HEADER"};

std::string randomText(std::mt19937& random, int maxLength) {
    // Zero is left out so that no string holds an early terminator, while CR, LF, tabs and bytes
    // above 127 can occur. The bytes are drawn as int because the distribution does not accept
    // char types.
    std::uniform_int_distribution<int> length(0, maxLength), byte(1, 255);
    std::string s(size_t(length(random)), ' ');
    for (char& ch : s) ch = char(byte(random));
    return s;
}

double randomValue(std::mt19937& random) {
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_real_distribution<double> any(-1e9, 1e9);
    // Zero, NaN and 1e300 each come up once in six draws; the other half lie within 1e9 of zero.
    switch (kind(random)) {
    case 0: return 0;
    case 1: return std::numeric_limits<double>::quiet_NaN();
    case 2: return 1e300;
    default: return any(random);
    }
}

void randomState(Conversion& c, std::mt19937& random) {
    std::uniform_int_distribution<int> coin(0, 1), number(-300, 300), small(0, 70);
    c.settings.choice.format = rinexFormat(rinexVersionOf(coin(random) ? 3.05 : 4.01));
    c.settings.choice.glonassCdmaEnabled = coin(random);
    for (bool& e : c.settings.choice.systemEnabled) e = coin(random) || coin(random);
    SiteInfo& site = c.receiver.site;
    site.markerName = randomText(random, 90);
    site.receiverId = randomText(random, 40);
    site.receiverType = randomText(random, 40);
    site.receiverVersion = randomText(random, 40);
    site.antennaType = randomText(random, 60);
    c.settings.antennaNumber = randomText(random, 30);
    for (double& xyz : site.approxPosition) xyz = randomValue(random);
    for (GlonassSlotEntry& e : c.receiver.glonassSlots.entries) e = {number(random), coin(random) ? number(random) : 0};
    // No code is longer than three characters, so strcpy writes at most four bytes with the
    // terminator.
    const char* codes[] = {"C1C", "L1C", "   ", "\t\r\n", "", "L6I", "C7Z"};
    for (auto& system : c.obs.inventory.codes)
        for (auto& code : system) std::strcpy(code, codes[std::uniform_int_distribution<int>(0, 6)(random)]);
    // The remainder keeps its sign, so shifts run from -1.75 to 1.75 in exact quarters.
    for (auto& row : c.obs.phaseShift.shift)
        for (float& shift : row) shift = 0.25f * float(number(random) % 8);   // the converter's own constants
    for (auto& row : c.obs.phaseShift.satellites)
        for (auto& group : row)
            for (int& sat : group) sat = coin(random) ? number(random) : small(random);
    c.obs.satelliteTotal = number(random);
    c.nav.params.leapSeconds = number(random);
    // The month can be 0 or 13, and day, hour and minute can reach 70, so impossible dates are
    // written too.
    c.epochTime.current = {float(number(random)), float(small(random) % 14), float(small(random)), float(small(random)),
                           float(small(random)), float(randomValue(random)), float(number(random))};
    c.epochTime.last = c.epochTime.current;
    for (int system = 0; system < SLOT_SYSTEMS; ++system) {
        // slotArray hands out a const pointer here; writing through it is allowed because c itself
        // is not const.
        ObsSlot* slots = const_cast<ObsSlot*>(slotArray(c.obs.slots, system));
        // Ranges from an empty to a completely full table, and the same number is stored as used
        // after the loop, so the count matches the filled slots.
        const int used = std::uniform_int_distribution<int>(0, SLOT_TABLE_SIZE[system])(random);
        for (int i = 0; i < used; ++i) {
            ObsSlot& s = slots[i];
            s.satNumber = number(random);
            s.glonassSlot = number(random);
            for (int k = 0; k < MAX_SIGNALS; ++k) {
                s.tracked[k] = coin(random);
                s.pseudorange[k] = coin(random) ? 0 : randomValue(random);
                s.carrierPhase[k] = randomValue(random);
                s.doppler[k] = randomValue(random);
                s.snr[k] = float(randomValue(random));
                s.ssi[k] = int8_t(number(random));
            }
        }
        c.obs.slots.used[system] = used;
    }
}

}  // namespace

TEST(ArbitraryInput, HeaderLabelsStayInColumn61) {
    std::mt19937 random(4242);
    for (int run = 0; run < 80; ++run) {
        auto c = std::make_unique<Conversion>();
        randomState(*c, random);
        const std::string text =
            captured([&](std::FILE* f) { writeObsHeader(f, obsHeaderInput(*c, float(randomValue(random)))); });
        size_t pos = 0, lines = 0;
        while (pos < text.size()) {
            const size_t end = text.find("\r\n", pos);
            ASSERT_NE(end, std::string::npos) << "run " << run;
            const std::string line = text.substr(pos, end - pos);
            ASSERT_GT(line.size(), 60u) << "run " << run << ": " << line;
            // The whole rest of the line must equal a label, so a field that runs one column too
            // far fails, as do trailing blanks.
            EXPECT_TRUE(LABELS.count(line.substr(60))) << "run " << run << ": " << line;
            // Lines are split at CR LF pairs, so a lone CR or LF from the random text would still
            // be inside the line.
            EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos) << "run " << run << ": " << line;
            pos = end + 2;
            ++lines;
        }
        EXPECT_EQ(text.substr(text.size() - 15), "END OF HEADER\r\n") << "run " << run;
        EXPECT_GE(lines, 13u);
    }
}

TEST(ArbitraryInput, SatelliteLinesKeepTheirBlocks) {
    std::mt19937 random(777);
    for (int run = 0; run < 80; ++run) {
        auto c = std::make_unique<Conversion>();
        randomState(*c, random);
        const std::string text = captured([&](std::FILE* f) {
            writeEpochRecord(f, c->obs, c->settings.choice, c->epochTime.current, randomValue(random), 0);
        });
        ASSERT_EQ(text.substr(0, 2), "> ") << "run " << run;
        const size_t first = text.find("\r\n");
        // Columns 33 to 35 of the epoch line hold the satellite count.
        const int count = std::stoi(text.substr(32, 3));
        int lines = 0;
        for (size_t pos = first + 2; pos < text.size(); ++lines) {
            const size_t end = text.find("\r\n", pos);
            ASSERT_NE(end, std::string::npos);
            const std::string line = text.substr(pos, end - pos);
            EXPECT_NE(std::string("GREJCIS").find(line[0]), std::string::npos) << line.substr(0, 3);
            // Satellite numbers are drawn from -300 to 300, and a minus sign or a blank in the two
            // digit columns fails here. The casts keep isdigit defined for bytes above 127.
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])))
                << line.substr(0, 3);
            pos = end + 2;
        }
        // A slot left out of the satellite lines must be left out of the count in the epoch line
        // as well.
        EXPECT_EQ(lines, count) << "run " << run;
    }
}
