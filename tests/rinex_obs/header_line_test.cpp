// The shared header-line writer: columns, labels from column 61, CR LF.
#include <gtest/gtest.h>

#include <cmath>

#include "rinex_obs/rinex_obs.h"
#include "test_files.h"

// Checks the building blocks of a header line: text and number fields are appended to a
// HeaderLine, putLabel adds the label and endLine sends the line to the file. Complete lines are
// captured and compared with headerLine, while number fields are read straight from the buffer.
TEST(HeaderLine, LeapSecondsAndEndOfHeaderLines) {
    EXPECT_EQ(captured([](std::FILE* f) { writeLeapSecondsLine(f, 18); }), headerLine("    18", "LEAP SECONDS"));
    EXPECT_EQ(captured([](std::FILE* f) { writeLeapSecondsLine(f, -3); }), headerLine("    -3", "LEAP SECONDS"));
    EXPECT_EQ(captured([](std::FILE* f) { writeEndOfHeaderLine(f); }), headerLine("", "END OF HEADER"));
    const std::string end = captured([](std::FILE* f) { writeEndOfHeaderLine(f); });
    // 60 columns, the 13 letters of the label and CR LF: the label is not padded to column 80.
    EXPECT_EQ(end.size(), 60u + 13u + 2u);
}

TEST(HeaderLine, FieldsKeepTheLabelInColumn61) {
    const std::string line = captured([](std::FILE* f) {
        HeaderLine l;
        // The tab, the control bytes and the byte 0xA8 are dropped, not replaced by blanks, and
        // the cut to 60 comes after that, so 60 printable characters remain.
        putText(l, "A\tVERY\x01LONG MARKER NAME\xA8\x7F THAT GOES ON AND ON PAST THE SIXTY COLUMN FIELD", 60);
        putLabel(l, "MARKER NAME");
        endLine(l, f);
    });
    EXPECT_EQ(line, headerLine("AVERYLONG MARKER NAME THAT GOES ON AND ON PAST THE SIXTY COL", "MARKER NAME"));
}

TEST(HeaderLine, NumberFields) {
    struct Case {
        const char* name;
        void (*put)(HeaderLine&);
        const char* expected;
    };
    // A sign counts towards the width, so -4 in three zero-filled columns is -04. A number wider
    // than its field is written in full.
    const Case cases[] = {
        {"fixed 4 decimals", [](HeaderLine& l) { putFixed(l, -2148177.51249, 14, 4); }, " -2148177.5125"},
        {"widened float 7 decimals", [](HeaderLine& l) { putFixed(l, double(12.3f), 13, 7); }, "   12.3000002"},
        {"NaN as zero", [](HeaderLine& l) { putFixed(l, std::nan(""), 14, 4); }, "        0.0000"},
        {"infinity as zero", [](HeaderLine& l) { putFixed(l, -INFINITY, 14, 4); }, "        0.0000"},
        {"zero-filled", [](HeaderLine& l) { putInt(l, 7, 2, true); }, "07"},
        {"zero-filled negative", [](HeaderLine& l) { putInt(l, -4, 3, true); }, "-04"},
        {"right-justified", [](HeaderLine& l) { putInt(l, -4, 3); }, " -4"},
        {"wider than field", [](HeaderLine& l) { putInt(l, 123456, 3); }, "123456"},
        {"right text", [](HeaderLine& l) { putRightText(l, "GPS", 8); }, "     GPS"},
    };
    for (const Case& c : cases) {
        HeaderLine l;
        c.put(l);
        EXPECT_EQ(std::string(l.text, size_t(l.length)), c.expected) << c.name;
    }
}
