// A Compact RINEX 3.0 decompressor for the tests, built from the format's rules alone:
// header copy, epoch text rebuilt from its differences, arcs of order M integrated back,
// flags rebuilt per satellite.
#include "support/crinex_decoder.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// take() does no bounds check, so callers ask more() first. After a take, next equals the 1-based
// number of the line just handed out, which decodeCompactRinex puts into its error text.
struct Lines {
    std::vector<std::string> line;
    size_t next = 0;
    bool more() const { return next < line.size(); }
    const std::string& take() { return line[next++]; }
};

// Cuts at LF and drops one CR before it. Empty lines inside the text are kept, because a blank
// clock line carries meaning; a final LF adds no extra empty line, and a last line without LF
// still counts.
Lines splitLines(const std::string& text) {
    Lines l;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) lf = text.size();
        std::string line = text.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        l.line.push_back(line);
        pos = lf + 1;
    }
    return l;
}

std::string stripped(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Arc of maximum order M: s[0..M] and the count of values.
struct Arc {
    int order = 0;
    // Once the arc runs, s[0] is the latest value and s[k] its latest k-th difference. Ten entries
    // suffice because applyField takes a single digit as the order.
    int64_t s[10] = {};
    // 0 means that no arc is running; a plain difference is then refused until a field with '&'
    // starts one.
    int count = 0;
};

struct Fault {
    std::string text;
};

// Stricter than atoi: an optional minus and then digits only. Anything else throws a Fault, so a
// damaged field cannot pass as a shorter number.
int64_t integer(const std::string& text) {
    if (text.empty()) throw Fault{"empty number"};
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) throw Fault{"bad number " + text};
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') throw Fault{"bad number " + text};
        v = v * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -v : v;
}

// One field: "M&v" starts an arc, "v" is its next difference; returns the value.
int64_t applyField(Arc& arc, const std::string& field) {
    const size_t amp = field.find('&');
    if (amp != std::string::npos) {
        // The '&' must stand right after one digit, which keeps the order within s.
        if (amp != 1 || field[0] < '0' || field[0] > '9') throw Fault{"bad arc start " + field};
        arc.order = field[0] - '0';
        arc.s[0] = integer(field.substr(2));
        arc.count = 1;
        return arc.s[0];
    }
    if (arc.count == 0) throw Fault{"difference without an arc: " + field};
    // The order of the incoming difference grows by one per value until it reaches the arc's
    // order, then stays there.
    const int m = arc.count < arc.order ? arc.count : arc.order;
    arc.s[m] = integer(field);
    // Runs downwards because each sum needs the next higher difference already updated. With
    // "3&100", "5", "2": the 5 becomes s[1] and gives 105; the 2 becomes s[2], lifts s[1] to 7 and
    // gives 112.
    for (int k = m - 1; k >= 0; --k) arc.s[k] += arc.s[k + 1];
    ++arc.count;
    return arc.s[0];
}

// Text differences: blank keeps, "&" gives a blank, anything else replaces; beyond the old
// text the characters are appended ("&" as a blank).
void applyText(std::string& text, const std::string& difference) {
    for (size_t i = 0; i < difference.size(); ++i) {
        const char ch = difference[i] == '&' ? ' ' : difference[i];
        // Past the old end a blank is appended as a real blank, since there is nothing to keep.
        // "AB" with the difference " &C" becomes "A C".
        if (i >= text.size()) text += ch;
        else if (difference[i] != ' ') text[i] = ch;
    }
}

// Writes a scaled integer as a decimal without floating point, so no digit is rounded. The sign is
// held apart because -5 with 3 decimals has integer part 0: it gives "-0.005", padded on the left
// to width. Longer text is not cut.
std::string fixed(int64_t value, int decimals, int width) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive
    // counterpart does not fit the signed type.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    std::string fraction = std::to_string(magnitude % scale);
    fraction.insert(0, size_t(decimals) - fraction.size(), '0');
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / scale) + "." + fraction;
    if (int(text.size()) < width) text.insert(0, size_t(width) - text.size(), ' ');
    return text;
}

struct Decoder {
    std::map<char, int> types;                                // N per system letter
    std::string epochText;
    // Satellites of the epoch before; one that is not in it starts with fresh arcs and flags.
    std::vector<std::string> previousList;
    bool hasClock = false;
    Arc clock;
    std::map<std::string, std::vector<Arc>> arcs;             // per satellite ID
    std::map<std::string, std::string> flags;
    std::string out;

    void put(const std::string& line) { out += line + "\r\n"; }

    void readTypes(const std::string& line) {
        // The size test comes first because compare throws when its start lies beyond the text. A
        // continuation line has a blank in column 0 and leaves the count as it is.
        if (line.size() >= 79 && line.compare(60, 19, "SYS / # / OBS TYPES") == 0 && line[0] != ' ')
            types[line[0]] = std::atoi(line.substr(3, 3).c_str());
    }

    // With the list emptied, every satellite of the next epoch counts as new, and satelliteLine
    // then clears its stored arcs and flags. The clock arc is not touched here.
    void reset() {
        epochText.clear();
        previousList.clear();
    }

    std::string satelliteLine(const std::string& id, const std::string& line, bool isNew) {
        const int n = types.count(id[0]) ? types[id[0]] : 0;
        std::vector<std::string> field(static_cast<size_t>(n));
        size_t pos = 0;
        // Each field ends at one blank, so two blanks in a row enclose an empty field. With n = 3,
        // "5  7 &1" gives "5", "", "7" and the flag difference "&1". A line that ends early leaves
        // its remaining fields empty.
        for (int i = 0; i < n && pos <= line.size(); ++i) {
            size_t blank = line.find(' ', pos);
            if (blank == std::string::npos) blank = line.size();
            field[size_t(i)] = line.substr(pos, blank - pos);
            pos = blank + 1;
        }
        // After a field that reaches the line's end, pos is one past the size, where substr would
        // throw.
        const std::string flagDifference = pos < line.size() ? line.substr(pos) : "";
        std::vector<Arc>& arc = arcs[id];
        arc.resize(size_t(n));
        std::string& f = flags[id];
        // Must come before the flag difference is applied, or a returning satellite would inherit
        // flags from its earlier appearance.
        if (isNew) {
            f.clear();
            for (Arc& a : arc) a.count = 0;
        }
        applyText(f, flagDifference);
        // Two flag characters per observation, so the substr calls below stay in range even when
        // trailing blanks were left out.
        f.resize(size_t(2 * n), ' ');
        std::string rebuilt = id;
        for (int i = 0; i < n; ++i) {
            // A missing observation ends its arc, so the next value in this place has to bring its
            // own "M&" start. Its flag columns are still written.
            if (field[size_t(i)].empty()) {
                arc[size_t(i)].count = 0;
                rebuilt += std::string(14, ' ');
            } else {
                rebuilt += fixed(applyField(arc[size_t(i)], field[size_t(i)]), 3, 14);
            }
            rebuilt += f.substr(size_t(2 * i), 2);
        }
        return rebuilt;
    }

    void epoch(Lines& in, const std::string& line) {
        // A line with '>' carries the whole epoch text, so it is applied to an empty one instead
        // of to the previous epoch.
        if (!line.empty() && line[0] == '>') reset();
        applyText(epochText, line);
        // Columns blanked at the end by "&" drop off here, so text that later returns there is
        // appended.
        epochText = stripped(epochText);
        std::string padded = epochText;
        if (padded.size() < 41) padded.resize(41, ' ');
        const int count = std::atoi(padded.substr(32, 3).c_str());
        if (!in.more()) throw Fault{"no clock line"};
        const std::string clockLine = stripped(in.take());
        // A blank clock line means no offset in this epoch and ends the clock arc.
        if (clockLine.empty()) {
            hasClock = false;
            clock.count = 0;
        } else {
            applyField(clock, clockLine);
            hasClock = true;
        }
        // The clock value counts units of 1e-12: 123456789 is written as 0.000123456789.
        put(hasClock ? padded.substr(0, 41) + fixed(clock.s[0], 12, 15) : stripped(padded.substr(0, 41)));
        std::vector<std::string> list;
        for (int i = 0; i < count; ++i) {
            // Satellite i occupies three characters from column 41 + 3 * i; a count larger than
            // the list is a fault.
            if (padded.size() < size_t(41 + 3 * i + 3)) throw Fault{"epoch text lacks satellite " + std::to_string(i)};
            const std::string id = padded.substr(size_t(41 + 3 * i), 3);
            bool isNew = true;
            for (const std::string& p : previousList) isNew = isNew && p != id;
            if (!in.more()) throw Fault{"missing satellite line of " + id};
            put(satelliteLine(id, in.take(), isNew));
            list.push_back(id);
        }
        // Only the directly preceding epoch counts, so a satellite absent for one epoch starts
        // anew.
        previousList = list;
    }

    void run(Lines& in) {
        if (!in.more()) throw Fault{"empty file"};
        const std::string first = in.take();
        // The size is tested before column 60 is compared, as a short line would make compare
        // throw.
        if (first.compare(0, 3, "3.0") != 0 || first.size() < 80 || first.compare(60, 20, "CRINEX VERS   / TYPE") != 0)
            throw Fault{"not a CRINEX 3.0 file: " + first};
        if (!in.more()) throw Fault{"no program line"};
        in.take();
        for (;;) {
            if (!in.more()) throw Fault{"no END OF HEADER"};
            const std::string line = in.take();
            put(line);
            readTypes(line);
            if (line.size() >= 73 && line.compare(60, 13, "END OF HEADER") == 0) break;
        }
        while (in.more()) {
            const std::string line = in.take();
            if (!line.empty() && line[0] == '&') continue;
            // Flags 2 to 6 in column 31 mark an event: the line is followed by the number of plain
            // lines given in columns 32 to 34, copied unchanged. Flags 0 and 1 go on to epoch().
            if (!line.empty() && line[0] == '>' && line.size() >= 32 && line[31] >= '2' && line[31] <= '6') {
                put(line);
                const int n = line.size() >= 35 ? std::atoi(line.substr(32, 3).c_str()) : 0;
                for (int i = 0; i < n && in.more(); ++i) {
                    const std::string copied = in.take();
                    put(copied);
                    // Header lines inside an event can change the observation count of a system
                    // for the epochs that follow.
                    readTypes(copied);
                }
                reset();
                clock.count = 0;
                continue;
            }
            epoch(in, line);
        }
    }
};

}  // namespace

DecodedRinex decodeCompactRinex(const std::string& crinex) {
    Lines in = splitLines(crinex);
    Decoder d;
    DecodedRinex result;
    try {
        d.run(in);
    } catch (const Fault& fault) {
        result.error = fault.text + " (CRINEX line " + std::to_string(in.next) + ")";
    }
    // Set after a fault too, so a test can see what was rebuilt up to that point.
    result.text = d.out;
    return result;
}

// error is written only on failure, so a caller that tests it passes it in empty. After a read
// error the bytes obtained so far are still returned.
std::string readGzipFile(const std::string& path, std::string& error) {
    std::string text;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return text;
    }
    char buffer[1 << 16];
    for (;;) {
        const int n = gzread(file, buffer, sizeof buffer);
        if (n < 0) {
            int code = 0;
            // The message belongs to the gzFile, so it is copied before gzclose.
            error = gzerror(file, &code);
            break;
        }
        if (n == 0) break;
        text.append(buffer, size_t(n));
    }
    gzclose(file);
    return text;
}
