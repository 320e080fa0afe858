// Observation header metadata: "-hc", "-hm", "-hn", "-ht", "-ho", "-hr", "-ha", "-hp" and
// "-AN", checked against the RINEX field widths and merged with the log's site values.
#include "app/header_fields.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Sizes both the parts a split keeps and the fields an option describes, so the partCount of a
// PartOption must not exceed it.
constexpr int MAX_PARTS = 3;   // "NUMBER/TYPE/VERSION", "X/Y/Z"

// An option value split at "/": up to MAX_PARTS parts, count goes on past the limit.
struct Parts {
    std::string part[MAX_PARTS];
    int count = 0;
};

// Empty text gives count 0, but a trailing slash counts as a part: "A/" gives "A" and "", count 2.
// Empty parts are kept because they mean "not given" to partOr.
Parts splitParts(const std::string& text) {
    Parts parts;
    if (text.empty()) return parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find('/', start);
        const size_t length = slash == std::string::npos ? std::string::npos : slash - start;
        // Parts past the limit are counted but not stored, so "a/b/c/d" gives count 4 with three
        // strings, and checkParts can reject it by the count.
        if (parts.count < MAX_PARTS) parts.part[parts.count] = text.substr(start, length);
        ++parts.count;
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// A part of an option: its name in messages and its RINEX width.
struct PartField {
    const char* name;
    int width;
};

// One "A/B/C" header option and the fields of its parts.
struct PartOption {
    const char* option;
    const char* form;
    int partCount;
    PartField fields[MAX_PARTS];
};

// checkParts recognises the antenna and position options by the address of these objects, so they
// must be passed by reference; a copy would get the plain width check.
constexpr PartOption OBSERVER_OPTION = {"-ho", "OBSERVER/AGENCY", 2,
                                        {{"OBSERVER", HEADER_FIELD_WIDTH}, {"AGENCY", AGENCY_WIDTH}, {"", 0}}};
constexpr PartOption RECEIVER_OPTION = {
    "-hr", "NUMBER/TYPE/VERSION", 3,
    {{"NUMBER", HEADER_FIELD_WIDTH}, {"TYPE", HEADER_FIELD_WIDTH}, {"VERSION", HEADER_FIELD_WIDTH}}};
constexpr PartOption ANTENNA_OPTION = {"-ha", "NUMBER/TYPE", 2,
                                       {{"NUMBER", HEADER_FIELD_WIDTH}, {"TYPE", HEADER_FIELD_WIDTH}, {"", 0}}};
constexpr PartOption POSITION_OPTION = {"-hp", "X/Y/Z", 3, {{"X", 14}, {"Y", 14}, {"Z", 14}}};

std::string tooLong(const std::string& what, int width) {
    return "Too long for " + what + ": at most " + std::to_string(width) + " characters";
}

// An ECEF coordinate in metres: the whole text one finite number that F14.4 holds.
bool parseCoordinate(const std::string& text, double& value) {
    // strtod reads no characters from empty text and still ends at its end, so without this test
    // an omitted part would pass as coordinate 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an older error would reject a
    // good number.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The end pointer rejects trailing text such as "12m", and the size comparison is false for
    // NaN and infinity. value may have been changed even when the result is false.
    return errno == 0 && end == text.c_str() + text.size() && std::fabs(value) < MAX_POSITION_M;
}

// Returns the first fault, or empty text. Checking the count first keeps i within both part and
// fields in the loop.
std::string checkParts(const PartOption& o, const std::string& text) {
    const Parts parts = splitParts(text);
    if (parts.count > o.partCount)
        return std::string("Too many parts in ") + o.option + ": give " + o.form +
               " (an empty part keeps the log's value)";
    for (int i = 0; i < parts.count; ++i) {
        const std::string& part = parts.part[i];
        const std::string what = std::string(o.option) + " " + o.fields[i].name;
        // Coordinates are judged by their value, not by the length of their text; an empty one
        // passes and leaves that axis to the log.
        if (&o == &POSITION_OPTION) {
            double value = 0;
            if (!part.empty() && !parseCoordinate(part, value))
                return "Wrong value for " + what + ": give metres (ECEF) that fit F14.4, below 100000000 in size";
        } else if (&o == &ANTENNA_OPTION && i == 1) {
            // A type longer than its field is accepted when antennaTypeField can repack it without
            // loss.
            if (antennaTypeField(part).cut)
                return tooLong(what, o.fields[i].width) + " (or a model of up to 16, blanks and a 4-character radome)";
        } else if (int(part.size()) > o.fields[i].width) {
            return tooLong(what, o.fields[i].width);
        }
    }
    return {};
}

// The value of part i when it was given, else the fallback.
const std::string& partOr(const Parts& parts, int i, const std::string& fallback) {
    // The result refers into parts or to fallback, so both must outlive its use. The MAX_PARTS
    // test is needed because count can exceed the stored parts.
    return i < parts.count && i < MAX_PARTS && !parts.part[i].empty() ? parts.part[i] : fallback;
}

}  // namespace

// Reports only the first fault, in the order comments, single texts, then split options.
// fillStationLines repeats none of the width checks, so this has to pass first.
std::string checkHeaderOptions(const RunSettings& s) {
    if (s.commentCount > MAX_HEADER_COMMENTS)
        return "Too many -hc comments: at most " + std::to_string(MAX_HEADER_COMMENTS);
    for (int i = 0; i < s.commentCount; ++i)
        if (int(s.comments[i].size()) > COMMENT_WIDTH) return tooLong("-hc", COMMENT_WIDTH);
    struct TextOption { const char* option; const std::string& value; int width; };
    const TextOption texts[] = {{"-hm", s.markerName, MARKER_NAME_WIDTH},
                                {"-hn", s.markerNumber, HEADER_FIELD_WIDTH},
                                {"-ht", s.markerType, HEADER_FIELD_WIDTH},
                                {"-AN", s.antennaNumber, HEADER_FIELD_WIDTH}};
    for (const TextOption& t : texts)
        if (int(t.value.size()) > t.width) return tooLong(t.option, t.width);
    const std::pair<const PartOption*, const std::string*> partOptions[] = {
        {&OBSERVER_OPTION, &s.observerAgency}, {&RECEIVER_OPTION, &s.receiverInfo},
        {&ANTENNA_OPTION, &s.antennaInfo}, {&POSITION_OPTION, &s.positionText}};
    for (const auto& [option, text] : partOptions)
        if (std::string fault = checkParts(*option, *text); !fault.empty()) return fault;
    return {};
}

AntennaTypeField antennaTypeField(std::string_view type) {
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    // Past this line the text is longer than the whole field, so taking the radome off its end
    // cannot underflow.
    if (int(type.size()) <= HEADER_FIELD_WIDTH) return {std::string(type), false};
    // model, one or more blanks, a radome of 4 characters without blanks
    const std::string_view radome = type.substr(type.size() - IGS_RADOME_WIDTH);
    std::string_view model = type.substr(0, type.size() - IGS_RADOME_WIDTH);
    const bool blankBefore = !model.empty() && model.back() == ' ';
    while (!model.empty() && model.back() == ' ') model.remove_suffix(1);
    // "ABC123", 13 blanks and "NONE" make 23 characters; the model is padded to 16 and the radome
    // appended, giving exactly 20. With no blank before the last four characters, or a model over
    // 16, the text is cut instead.
    if (blankBefore && !model.empty() && int(model.size()) <= IGS_MODEL_WIDTH &&
        radome.find(' ') == std::string_view::npos) {
        std::string text(model);
        text.resize(IGS_MODEL_WIDTH, ' ');
        text.append(radome);
        return {text, false};
    }
    return {std::string(type.substr(0, HEADER_FIELD_WIDTH)), true};
}

void fillStationLines(ObsHeaderInput& in, const RunSettings& s, const SiteInfo& site) {
    in.comments = s.comments;
    // The clamp keeps the count within the header's comment limit even if the options were not
    // checked.
    in.commentCount = s.commentCount < MAX_HEADER_COMMENTS ? s.commentCount : MAX_HEADER_COMMENTS;
    in.markerName = s.markerName.empty() ? site.markerName : s.markerName;
    // Marker number and type, like observer and agency below, come from the options alone and stay
    // empty when not given.
    in.markerNumber = s.markerNumber;
    in.markerType = s.markerType;

    const Parts observer = splitParts(s.observerAgency);
    const std::string none;
    in.observer = partOr(observer, 0, none);
    in.agency = partOr(observer, 1, none);

    const Parts receiver = splitParts(s.receiverInfo);
    in.receiverNumber = partOr(receiver, 0, site.receiverId);
    in.receiverType = partOr(receiver, 1, site.receiverType);
    in.receiverVersion = partOr(receiver, 2, site.receiverVersion);

    const Parts antenna = splitParts(s.antennaInfo);
    // A number in "-ha" wins over "-AN", which serves as the fallback here instead of a log value.
    in.antenna.number = partOr(antenna, 0, s.antennaNumber);
    // An overlong type from the log is shortened here without a message; antennaCutNote supplies
    // the text for that.
    in.antenna.type = antennaTypeField(partOr(antenna, 1, site.antennaType)).text;

    const Parts position = splitParts(s.positionText);
    for (int i = 0; i < 3; ++i) {
        // The log's value goes in first and is replaced only by a part that parses, so each axis
        // is independent: "//4500.5" changes Z and keeps X and Y.
        in.approxPosition[i] = site.approxPosition[i];
        double value = 0;
        if (parseCoordinate(partOr(position, i, none), value)) in.approxPosition[i] = value;
    }
}

std::string antennaCutNote(const RunSettings& s, const SiteInfo& site) {
    // A type given in "-ha" replaces the log's, so there is nothing to report. The temporaries
    // behind partOr's reference last until the end of this condition, which is long enough for
    // empty().
    if (!partOr(splitParts(s.antennaInfo), 1, std::string()).empty()) return {};
    const AntennaTypeField field = antennaTypeField(site.antennaType);
    if (!field.cut) return {};
    return "Antenna type \"" + site.antennaType + "\" is longer than " + std::to_string(HEADER_FIELD_WIDTH) +
           " characters: \"ANT # / TYPE\" gets \"" + field.text + "\"";
}
