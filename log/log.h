// Receiver log input: the framing of a KRF log, the records kept per message identifier,
// the per-channel observation buffers and the receiver time, date and state records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- Run choices ---------------------------------------------------------------------------
// Set once by the driver from the options; every stage reads them, none changes them.

constexpr const char* PROGRAM_VERSION = "v0.1.2b";   // also written in the RINEX headers
constexpr int SYSTEM_COUNT = 6;     // GPS, GLONASS, Galileo, QZSS, BeiDou, NavIC

// The systems: the index of every per-system table of observations and navigation, in the
// order of the files (G R E J C I S); GLONASS CDMA is merged into GLONASS in the observation
// file; SYS_MIXED names a navigation file of every system. Receiver system codes, RINEX letters
// and option flags are converted to it where they are read.
enum SystemIndex : int {
    SYS_GPS, SYS_GLONASS, SYS_GALILEO, SYS_QZSS, SYS_BEIDOU, SYS_NAVIC, SYS_SBAS, SYS_GLONASS_CDMA, SYS_MIXED
};
static_assert(SYS_NAVIC + 1 == SYSTEM_COUNT, "systemEnabled holds GPS .. NavIC");

enum RinexVersion : uint8_t { RINEX_305, RINEX_400, RINEX_401 };

// What the RINEX version changes in the output.
struct RinexFormat {
    RinexVersion version = RINEX_401;
    const char* versionText = "4.01";   // "RINEX VERSION / TYPE", columns 1-9 right-justified
    bool rinex4Codes = true;            // observables first defined in RINEX 4.00
    bool rinex401Codes = true;          // observables first defined in RINEX 4.01 (NavIC L1)
    bool obsPhaseShifts = false;        // observation header: "SYS / PHASE SHIFT", "# OF SATELLITES"
    bool navRecordLines = true;         // navigation records open with "> EPH"; STO and ION records
    bool mixedNavFile = true;           // navigation in one mixed file (or one per system with "_xN.rnx"),
                                        // else one file per system with a short-name letter
    bool longNames = true;              // long file names on request (every version)
};

constexpr RinexFormat rinexFormat(RinexVersion version) {
    RinexFormat f;
    f.version = version;
    f.versionText = version == RINEX_305 ? "3.05" : version == RINEX_400 ? "4.00" : "4.01";
    f.rinex4Codes = version != RINEX_305;
    f.rinex401Codes = version == RINEX_401;
    f.obsPhaseShifts = version == RINEX_305;
    f.navRecordLines = version != RINEX_305;
    f.mixedNavFile = version != RINEX_305;
    return f;
}

// The systems a run converts and the format it writes.
struct RunChoice {
    bool systemEnabled[SYSTEM_COUNT] = {true, true, true, true, true, true};  // G R E J C I
    bool sbasEnabled = true;
    bool glonassCdmaEnabled = true;
    RinexFormat format;
};

// The run's enable flag of a system (GLONASS CDMA: its own flag; SYS_MIXED: none).
constexpr bool systemEnabledFor(const RunChoice& choice, int system) {
    if (system >= SYS_GPS && system <= SYS_NAVIC) return choice.systemEnabled[system];
    if (system == SYS_SBAS) return choice.sbasEnabled;
    if (system == SYS_GLONASS_CDMA) return choice.glonassCdmaEnabled;
    return false;
}

// ---- Framing -------------------------------------------------------------------------------

constexpr int MAX_BODY_BYTES = 0xFFF;                  // three hexadecimal length digits
constexpr int MAX_RECORD_BYTES = MAX_BODY_BYTES + 2;   // body and up to two separator bytes
constexpr int IU_KEPT_BYTES = 25;                      // "IU" keeps only its first 25 bytes
constexpr int MAX_EVENT_TEXT = 105;                    // data bytes of an "==" event text
constexpr int MAX_PM_TEXT = 4096;                      // text area of "PM"
constexpr int READ_BUFFER_BYTES = 1 << 20;             // one buffered read feeds many messages

// What one call of readMessage returns. A message that is not taken has left every record
// and buffer as it was (unknown or discarded identifiers, unlisted variant lengths, bodies
// shorter than their layout needs, a message cut off by the end of the log).
// What a pass does with a message, as the message registry gives it per identifier and pass.
enum PassHandler : uint8_t {
    ON_NONE,
    ON_RECEIVER_TIME,       // "~~": a new epoch, its receiver time
    ON_RECEIVER_DATE,       // "RD"
    ON_EPOCH_END,           // "TD" (pass 1; pass 2 closes the epoch in its loop)
    ON_GLONASS_NUMBERS,     // "NN"
    ON_NAV_STORE,           // parameter and ephemeris messages: the store of their record
    ON_MARKER_NAME,         // "JP": the file identification
    ON_RECEIVER_IDENTITY,   // "PM"
    ON_ANTENNA_TYPE,        // "=="
    ON_SYSTEMS,             // "SX"
    ON_CLOCK_OFFSET,        // "TO"
    ON_APPROX_POSITION,     // "PV"
};

struct Message {
    char id[2] = {0, 0};
    PassHandler pass1 = ON_NONE;   // the registry's handler of each pass
    PassHandler pass2 = ON_NONE;
    int8_t record = -1;            // RecordIndex of kept and variant messages
    int length = 0;       // L as read from the length field (may be negative or 0)
    bool taken = false;   // the body was stored for this identifier's handler
    bool end = false;     // no complete message was left: the pass ends
};

inline bool isMessage(const Message& m, const char* id) { return m.id[0] == id[0] && m.id[1] == id[1]; }

// Body lengths L (with the checksum byte) of the navigation messages that come in several
// layouts; the reader keeps such a message only at one of them, its decoder reads the layout.
constexpr int GPS_LNAV_LENGTH = 123;          // "GE", "QE": legacy navigation message
constexpr int GPS_L1C_LENGTH = 160;           // with L1C corrections
constexpr int GPS_ISC_LENGTH = 168;           // with L1/L2/L5 inter-signal corrections
constexpr int BEIDOU_D1D2_LENGTH = 134;       // "CN": D1/D2
constexpr int BEIDOU_CIVIL_LENGTH = 152;      // B-CNAV
constexpr int BEIDOU_CIVIL_LONG_LENGTH = 160; // B-CNAV with its tail
constexpr int GLONASS_SHORT_LENGTH = 88;      // "NE"
constexpr int GLONASS_LONG_LENGTH = 103;      // with the extension
constexpr int SBAS_EPHEMERIS_LENGTH = 73;     // "WE"
constexpr int SBAS_UTC_LENGTH = 32;           // "WU"

// Records kept whole, overwritten by each message of their identifier, never cleared.
enum RecordIndex {
    REC_TIME,   // "~~" receiver time of day
    REC_RD, REC_PV, REC_TO, REC_AI,
    REC_UO, REC_NU, REC_EU, REC_QU, REC_CU, REC_IU, REC_WU,
    REC_IO, REC_QI, REC_CI, REC_II,
    REC_EN, REC_IE, REC_GE, REC_QE, REC_CN, REC_NE, REC_WE,
    REC_JP,
    REC_COUNT
};

struct LogRecord {
    uint8_t bytes[MAX_RECORD_BYTES];
    int length = 0;        // L of the last message of this identifier (variants: even when skipped)
};

struct LogRecords {
    LogRecord rec[REC_COUNT];
    char pmText[MAX_PM_TEXT];       // "PM": the text part of the body
    int pmTextLength = 0;
    char eventText[MAX_EVENT_TEXT]; // "==": the data bytes of the event text
    int eventLength = 0;
};

// ---- Per-channel observation buffers -------------------------------------------------------

constexpr int MAX_CHANNELS = 180;       // elements of every per-channel buffer
constexpr int MAX_FLAG_CELLS = 360;     // cells of the tracking-flag buffers
constexpr int MAX_NN_VALUES = 24;       // GLONASS slot numbers of one epoch

template <typename T, int N>
struct ChannelBuffer {
    T values[std::size_t(N)];
    uint8_t checksum = 0;
    uint8_t separator = 0;
    int32_t count = 0;      // elements of the latest message of this epoch
};

struct SatelliteListBuffer {       // "SX": system code and satellite number per channel
    uint8_t system[MAX_CHANNELS];
    uint8_t number[MAX_CHANNELS];
    uint8_t checksum = 0;
    uint8_t separator = 0;
    int32_t count = 0;
};

using Int32Buffer = ChannelBuffer<int32_t, MAX_CHANNELS>;
using Int16Buffer = ChannelBuffer<int16_t, MAX_CHANNELS>;
using Uint16Buffer = ChannelBuffer<uint16_t, MAX_CHANNELS>;
using Uint8Buffer = ChannelBuffer<uint8_t, MAX_CHANNELS>;
using FlagBuffer = ChannelBuffer<uint32_t, MAX_FLAG_CELLS>;   // u16 flags in the low half

struct RawObsBuffers {
    SatelliteListBuffer buf_SX;
    ChannelBuffer<uint8_t, MAX_NN_VALUES> buf_NN;
    Int32Buffer buf_rc, buf_rx;
    Int16Buffer buf_1r, buf_2r, buf_3r, buf_5r, buf_lr;
    Int32Buffer buf_cp, buf_1p, buf_2p, buf_3p, buf_5p, buf_lp;
    Int32Buffer buf_DC, buf_DX;
    Int16Buffer buf_0d, buf_1d, buf_2d, buf_3d, buf_5d, buf_ld;
    Uint8Buffer buf_CE, buf_1E, buf_2E, buf_3E, buf_5E, buf_lE;
    FlagBuffer buf_FC, buf_F1, buf_F2, buf_F3, buf_F5, buf_Fl;
    Uint16Buffer buf_TC;
    Uint16Buffer buf_cr, buf_cc, buf_c1, buf_c2, buf_c3, buf_c5, buf_cl;
    Uint8Buffer buf_SI, buf_EL, buf_SS;
    uint8_t ssExtra = 0;            // "SS": the byte after its status bytes
    // Pass 1 reads of the channel messages only "SX", "NN" and the tracking flags: the value
    // arrays are stepped over (their counts, checksums and separators kept, their elements
    // left as they were).
    bool stepOverValues = false;
};

// ---- The reader ------------------------------------------------------------------------------

// How the bytes of a log file are stored, told by their first bytes (never by the name).
enum LogCompression : uint8_t { LOG_PLAIN, LOG_GZIP, LOG_XZ, LOG_ZSTD };
const char* compressionName(LogCompression compression);   // "", "gzip", "xz", "zstd"

struct LogDecoder;   // the decompression state of a compressed log (reader.cpp)

// Called after each block read from the file, with the file bytes read so far and the file's
// size (0 when unknown); for the progress line.
struct ReadProgress {
    void (*onBlock)(void* context, int64_t fileBytesRead, int64_t fileSize) = nullptr;
    void* context = nullptr;
};

// One pass over the log: a plain regular file is mapped read-only and viewed through a window
// of READ_BUFFER_BYTES that moves along the mapping (no copy of the file into a buffer); any
// other log is read in blocks of READ_BUFFER_BYTES into the reader's buffer, a compressed file
// decompressed as a stream into it. Each message is viewed in place and copied once, into its
// record or buffer.
struct LogReader {
    std::FILE* file = nullptr;
    const uint8_t* data = nullptr;  // the window: the reader's buffer, or the mapping at dataOffset
    uint8_t* buffer = nullptr;      // READ_BUFFER_BYTES of buffer, owned by the reader
    const uint8_t* mapping = nullptr;   // the mapped file of this pass (nullptr: read by blocks)
    size_t mappingBytes = 0;        // bytes mapped (the file's size when the pass began)
    int64_t mappedEnd = 0;          // log bytes the mapping still holds (less once the file shrank)
    int64_t droppedTo = 0;          // mapped bytes before this were given back (see moveWindow)
    int begin = 0;                  // first unread byte
    int end = 0;                    // one past the last log byte in the window
    bool fileEnded = false;         // the log has no more bytes
    bool readError = false;         // the file reported an error, or its compressed data is damaged
    const char* failure = nullptr;  // what went wrong beyond errno (damaged compressed data, spooling)
    LogCompression compression = LOG_PLAIN;
    LogDecoder* decoder = nullptr;  // compressed logs: stream state and compressed block
    bool spooled = false;           // read once from standard input, a pipe, FIFO or device into a temporary file
    int64_t fileSize = 0;           // bytes of the file the passes read (0: unknown)
    int64_t fileBytesRead = 0;      // bytes read from the file in this pass
    int64_t dataOffset = 0;         // log byte (after decompression) at data[0]
    bool endedInMessage = false;    // the pass ended inside a message
    int64_t endedInMessageAt = 0;   // log byte where that message begins
    int unknownMessages = 0;        // messages of this pass with an identifier the reader does not know
    int unusableMessages = 0;       // known messages whose length or body could not be used
    ReadProgress progress;
};

// Opens a log for binary reading: "-" is standard input; a pipe, FIFO or terminal is first read
// once into a temporary file in TMPDIR (unlinked as soon as it is open, so nothing is left
// behind whatever ends the run), which both passes then read; gzip, xz and zstd data are
// decompressed as they are read. False when it cannot be opened: errno set, and `failure` when
// the temporary copy failed.
bool openLog(LogReader& reader, const char* path);
// Reads an already open binary stream (the reader closes it); compression is detected.
void attachLog(LogReader& reader, std::FILE* file);
// Starts the next pass at the first byte of the log; false (errno set) when the file cannot
// be positioned. A mapped file that shrinks under a pass ends the pass at its new end, as a
// read would, while the reader has not yet handed out bytes past it; bytes past the new end read
// as zeros until the reader sees the shorter size, and once it has handed out any of them the
// pass ends with readError set ("the log file shrank while it was read").
bool rewindLog(LogReader& reader);
// Log bytes the reader has handed out so far (after decompression).
inline int64_t logPosition(const LogReader& reader) { return reader.dataOffset + reader.begin; }
void closeLog(LogReader& reader);

// The log state the reader fills: records, buffers and the time of the last "~~".
struct LogInput {
    LogRecords records;
    RawObsBuffers obs;
    uint32_t latestEpochTime = 0;   // time field of the last "~~", ms of day, never reset
};

// Reads one message, stores its body and returns what was read.
Message readMessage(LogReader& reader, LogInput& input);

// Little-endian fields of a stored body.
inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
double readF8(const uint8_t* p);
float readF4(const uint8_t* p);

// ---- Receiver time, date and state ------------------------------------------------------------

// An epoch's date and time: year, month, day, hour, minute, second (with the milliseconds of
// the receiver time), time scale (the "RD" byte). Whole numbers except the second.
struct EpochDate {
    float year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, timeScale = 0;
};

// A date field where the format needs an integer (year, month, day, hour, minute, time scale,
// the second of navigation epochs): its whole part; 0 for NaN, infinity and magnitudes above 1e9.
int wholeField(float value);

struct EpochTime {
    EpochDate current;     // the epoch being processed
    EpochDate first;       // first epoch of the log with a known year (pass 1)
    EpochDate last;        // last epoch of the log (pass 1)
    bool firstOpen = true; // first is still to be fixed
};

constexpr uint32_t MS_PER_DAY = 86400000;   // a time of day at or above this lies in a later day

// The receiver's site and equipment, for the observation header (filled in pass 2).
struct SiteInfo {
    std::string systemLetter;       // "G", "R", "E", "J", "C", "I", "S", or "M" for several
    std::string markerName;         // "JP"
    std::string receiverId;         // "PM" rcv/id=
    std::string receiverType;       // "PM" rcv/igs=
    std::string receiverVersion;    // "PM" rcv/ver/main=
    std::string antennaType;        // "==" _ANT=
    double approxPosition[3] = {0, 0, 0};   // m, ECEF X, Y, Z ("PV")
};

// GLONASS frequency channel and orbital slot pairs, in order of first appearance.
constexpr int MAX_GLONASS_SLOT_ENTRIES = 32;
struct GlonassSlotEntry {
    int frequencyNumber = 0;        // k, -7 .. +6
    int slotNumber = 0;             // 1 .. 24; 0 = free entry
};
struct GlonassSlotTable {
    GlonassSlotEntry entries[MAX_GLONASS_SLOT_ENTRIES];
    int count = 0;                  // entries in use
    uint32_t listed[8] = {};        // bit s: an entry holds slot number s
};

// A pair whose slot number is not listed yet joins the table while it has room; slot 0 (no
// number given) and 255 (unknown) never do. The listed numbers are looked up by bit, not by a
// walk of the entries: every epoch offers its GLONASS channels again.
inline void addGlonassSlot(GlonassSlotTable& table, int frequencyNumber, int slotNumber) {
    if (slotNumber <= 0 || slotNumber >= 255 || table.count >= MAX_GLONASS_SLOT_ENTRIES) return;
    uint32_t& word = table.listed[slotNumber >> 5];
    const uint32_t bit = 1u << (slotNumber & 31);
    if (word & bit) return;
    word |= bit;
    table.entries[table.count++] = {frequencyNumber, slotNumber};
}

// Dates the epochs from the receiver: each epoch's time of day is its own "~~", on the date
// of the latest "RD" with a year, one day later for every midnight crossed since that "RD".
struct ReceiverClock {
    uint32_t epochTimeOfDay = 0;    // ms, "~~" of the epoch being read
    uint32_t previousTime = 0;      // ms, the "~~" before it
    bool timeSeen = false;          // a "~~" was read in this pass
    int dayWraps = 0;               // midnights crossed in this pass
    bool dated = false;             // a dated "RD" was read (pass 2: also one of pass 1)
    int64_t anchorDay = 0;          // days from 1970-01-01 of that "RD"
    int anchorWraps = 0;            // dayWraps when it was read
    float timeScale = 0;            // its time-scale byte
    bool firstDated = false;        // pass 1: the first dated "RD", which also dates the
    int64_t firstAnchorDay = 0;     // pass-2 epochs read before their own first "RD"
    int firstAnchorWraps = 0;
    float firstTimeScale = 0;
};

constexpr int PRESENCE_FLAGS = 7;   // GPS, GLONASS, SBAS, Galileo, QZSS, BeiDou, NavIC

// The receiver state records of a conversion.
struct ReceiverState {
    SiteInfo site;
    GlonassSlotTable glonassSlots;
    double receiverClockOffset = 0; // s, the last "TO"
    int systemsPresent = 0;         // enabled systems in the last "SX"
    bool present[PRESENCE_FLAGS] = {};
    ReceiverClock clock;
};


// The Gregorian calendar: leap years, and the days of a month 1-12 (0 for any other month).
bool isLeapYear(int year);
int daysInMonth(int year, int month);
// Calendar date of a day count from 1970-01-01, and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);
void civilFromDays(int64_t days, int& year, int& month, int& day);

// "~~" read: the epoch's time of day; a time below the previous one crossed midnight.
void noteReceiverTime(ReceiverClock& clock, uint32_t timeOfDay);
// "RD" read (u16 year, u8 month, u8 day, u8 time scale): a date with a year anchors the calendar.
void noteReceiverDate(ReceiverClock& clock, const uint8_t* body);
// Between the passes: pass 2 counts midnights afresh from the first dated "RD" of pass 1.
void startPass2Clock(ReceiverClock& clock);
// Date and time of a time of day read now (second with its milliseconds).
EpochDate makeEpochDate(const ReceiverClock& clock, uint32_t timeOfDay);

// Pass 1, "RD" and "~~" once a "~~" was read: last = the epoch's date; first too while it
// has no year.
void updateFirstAndLast(EpochTime& time, const ReceiverClock& clock);
// current = the date of the epoch being read.
void updateCurrent(EpochTime& time, const ReceiverClock& clock);
// "SX": presence of the enabled systems, systemsPresent and the file's system letter.
void updateSystems(ReceiverState& state, const SatelliteListBuffer& sx, const RunChoice& choice);
// "JP" record: the first blank-terminated word after "KRF" becomes the marker name.
void updateMarkerName(SiteInfo& site, const LogRecord& jp);
// "PM" text: receiver id, type and version from its quoted key values.
void updateReceiverIdentity(SiteInfo& site, const char* text, int length);
// "==" data bytes: the antenna type of an "_ANT=" event of kind 0.
void updateAntennaType(SiteInfo& site, const char* data, int length);

// Pass 1: "RD" and "~~" (epoch time); false for other messages.
bool dispatchReceiverPass1(ReceiverState& state, EpochTime& time, const LogInput& input, const Message& m);
// Pass 2: "JP", "PM", "==", "AI", "SX", "TO", "RD", "PV" and the epoch time of "~~"; false
// for other messages (the passes close epochs at "TD" and free the slots at "JP").
bool dispatchReceiverPass2(ReceiverState& state, EpochTime& time, const LogInput& input, const RunChoice& choice,
                           const Message& m);
