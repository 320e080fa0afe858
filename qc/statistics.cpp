// Running statistics of the report, epoch by epoch: completeness above the mask, timeline and
// sky-plot tracks, signal strength and code multipath against elevation, loss-of-lock flags and
// geometry-free jumps, receiver gaps and clock jumps.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "qc/qc.h"

namespace {

// Turns epochs and satellite lines into counters and sums kept in QcState. For each epoch
// qcEpochStatistics must run first: it sets the epoch time, books gaps and expected satellites,
// and decides whether the geometry is refreshed. qcSatelliteLine then uses that time and the
// satellite's current elevation to count tracking, find slips and extend the multipath arcs. An
// arc reaches the totals only when closeArc folds it in, so qcFinish has to close the open ones
// before the completeness and RMS functions are read.
double intervalOf(const QcState& qc) {
    return qc.header.interval > 0 ? qc.header.interval : qc.measuredInterval;
}

// True when t is more than one and a half intervals after `last` (a missing epoch).
bool isBreak(const QcState& qc, double last, double t) {
    const double iv = intervalOf(qc);
    return iv > 0 && t - last > 1.5 * iv;
}

// Times outside the span fold into the first or last bin. With 86400 s and 240 bins, 43200 s after
// the start gives bin 120.
int spanBin(const QcState& qc, double t, int bins) {
    if (qc.spanLength <= 0) return 0;
    const int b = int((t - qc.spanStart) / qc.spanLength * bins);
    return b < 0 ? 0 : (b >= bins ? bins - 1 : b);
}

void addSum(QcSums& s, double x) {
    s.count += 1;
    s.sum += x;
    s.sumSq += x * x;
}

void listMark(int& count, QcTimeMark (&list)[QC_MAX_LISTED], double time, double size) {
    if (count < QC_MAX_LISTED) list[count] = {time, size};
    ++count;
}

void clockStatistics(QcState& qc, double t, double clock) {
    QcSums& bin = qc.clockBins[spanBin(qc, t, QC_CLOCK_BINS)];
    addSum(bin, clock);
    if (qc.lastClockTime >= 0 && t > qc.lastClockTime) {
        const double dt = t - qc.lastClockTime;
        // Only the departure from the last known drift is tested, so a steadily drifting clock
        // raises no jump. Before a drift is known the whole change is tested.
        const double change = clock - qc.lastClock - (qc.clockDriftKnown ? qc.clockDrift * dt : 0.0);
        if (std::fabs(change) > QC_CLOCK_JUMP) {
            // A jump leaves the drift as it was, since its step divided by dt would spoil the next
            // prediction.
            listMark(qc.clockJumpCount, qc.clockJumps, t, change);
        } else {
            qc.clockDrift = (clock - qc.lastClock) / dt;
            qc.clockDriftKnown = true;
        }
    }
    qc.lastClock = clock;
    qc.lastClockTime = t;
}

void addTrackPoint(QcTrack& tr, double t, double azimuth, double elevation) {
    if (tr.skipped + 1 < tr.stride) {
        ++tr.skipped;
        return;
    }
    tr.skipped = 0;
    if (tr.count == QC_TRACK_POINTS) {   // full: keep every other point, halve the rate
        // Copying in place works because the source 2i is never behind i. With room for 4 points,
        // 0 1 2 3 becomes 0 2, and the new point 4 keeps the even spacing.
        for (int i = 0; i < QC_TRACK_POINTS / 2; ++i) {
            tr.azimuth[i] = tr.azimuth[2 * i];
            tr.elevation[i] = tr.elevation[2 * i];
            tr.time[i] = tr.time[2 * i];
        }
        tr.count = QC_TRACK_POINTS / 2;
        tr.stride *= 2;
    }
    tr.azimuth[tr.count] = float(azimuth);
    tr.elevation[tr.count] = float(elevation);
    tr.time[tr.count] = t;
    ++tr.count;
}

// Folds a finished arc into the satellite's and the system's arc-mean-removed sums.
void closeArc(QcSystem& s, QcSatellite& q, int signal) {
    QcArc& arc = q.arcs[signal];
    const double n = arc.all.count;
    if (n >= QC_MIN_ARC) {
        const double m = arc.all.sum / n;   // arc mean, relative to the arc's first value
        QcSums& total = q.multipath[signal];
        total.count += n;
        // Sum of squares about the mean without a second pass: values 0, 2, 4 give 20 - 6 * 2 = 8,
        // which is 4 + 0 + 4.
        total.sumSq += arc.all.sumSq - arc.all.sum * m;
        for (int b = 0; b < QC_ELEVATION_BINS; ++b) {
            const QcSums& bin = arc.bins[b];
            if (bin.count == 0) continue;
            QcSums& out = s.multipathBins[signal][b];
            out.count += bin.count;
            out.sumSq += bin.sumSq - 2 * m * bin.sum + bin.count * m * m;
        }
    }
    arc = QcArc{};
}

// Zero marks a wavelength as unknown and keeps the signal out of pairing. That is the outcome for
// a signal with a channel step when the satellite's channel is not known.
void setWavelengths(const QcState& qc, const QcSystem& s, QcSatellite& q) {
    for (int i = 0; i < s.signalCount; ++i) {
        const QcSignal& g = s.signals[i];
        double f = g.frequency;
        if (g.channelStep > 0) {
            if (!qc.header.glonassChannelKnown[q.number]) f = 0;
            else f += g.channelStep * qc.header.glonassChannel[q.number];
        }
        q.wavelength[i] = f > 0 ? SPEED_OF_LIGHT_QC / f : 0;
    }
}

// One observation of the line: the 14-column value of type t, false when blank or absent.
bool field(const char* line, int length, int type, double& value) {
    // Three characters of satellite id, then 16 per observation, of which the value takes 14 and
    // the loss-of-lock digit follows. Type 2 starts at 35 and needs a line of at least 49
    // characters.
    const int at = 3 + 16 * type;
    if (type < 0 || at + 14 > length) return false;
    if (line[at + 13] < '0' || line[at + 13] > '9') return false;   // F14.3 ends in a digit
    return parseFixedField(line + at, 14, value);
}

bool lossOfLock(const char* line, int length, int type) {
    const int at = 3 + 16 * type + 14;
    if (type < 0 || at >= length) return false;
    const char c = line[at];
    return c >= '0' && c <= '9' && ((c - '0') & 1) != 0;
}

// Satellites above the mask at the epoch time count as expected (weight epochs each).
void countExpected(QcState& qc, uint32_t weight) {
    if (qc.epochTime >= qc.nextGeometry) {
        qc.geometryEpoch = true;
        qcUpdateGeometry(qc);
        // The millisecond taken off lets an epoch whose time is rounded slightly early still
        // trigger the update.
        qc.nextGeometry = qc.epochTime + QC_GEOMETRY_STEP - 1e-3;
    }
    const int bin = spanBin(qc, qc.epochTime, QC_TIMELINE_BINS);
    for (QcSystem& s : qc.systems) {
        if (!s.present) continue;
        for (int i = 0; i < s.satCount; ++i) {
            QcSatellite& q = s.sats[i];
            if (q.record < 0 || q.elevation < qc.maskDeg) continue;
            q.expected += weight;
            q.timelineExpected[bin] += weight;
        }
    }
}

// Epochs missing between two epochs of the file: what was above the mask then was expected.
void countMissingEpochs(QcState& qc, double from, double to) {
    const double iv = intervalOf(qc);
    // Rounds to whole intervals: at 30 s, a step from 0 to 120 gives 4 - 1 = 3 missing epochs, at
    // 30, 60 and 90.
    const double missing = std::floor((to - from) / iv + 0.5) - 1;
    if (missing < 1) return;
    // Bounds the work for a long gap: each step stands for stride epochs, the last for what
    // remains. Ten missing with a limit of 4 gives stride 3 and weights 3, 3, 3, 1.
    const double stride = std::max(1.0, std::ceil(missing / QC_MAX_GAP_STEPS));
    for (double k = 1; k <= missing; k += stride) {
        qc.epochTime = from + k * iv;
        countExpected(qc, uint32_t(std::min(stride, missing - k + 1)));
    }
}

}  // namespace

void qcEpochStatistics(QcState& qc, double t, bool clockGiven, double clock) {
    if (qc.epochCount == 0) {
        qc.firstEpoch = t;
        if (qc.spanLength <= 0) {   // no first/last epoch in the header: one day from here
            qc.spanStart = t;
            qc.spanLength = DAY_SECONDS;
        }
    } else {
        const double dt = t - qc.lastEpoch;
        if (qc.measuredInterval == 0 && dt > 0) qc.measuredInterval = dt;
        if (isBreak(qc, qc.lastEpoch, t)) {
            listMark(qc.gapCount, qc.gaps, qc.lastEpoch, dt - intervalOf(qc));
            countMissingEpochs(qc, qc.lastEpoch, t);
        }
    }
    ++qc.epochCount;
    qc.lastEpoch = t;
    // Gap counting moved the epoch time and may have set the geometry flag, so both are set again
    // before the real epoch is counted.
    qc.epochTime = t;
    qc.geometryEpoch = false;
    countExpected(qc, 1);
    if (clockGiven) clockStatistics(qc, t, clock);
}

void qcSatelliteLine(QcState& qc, const char* line, int length) {
    if (length < 3) return;
    const int sys = qcSystemIndex(line[0]);
    if (sys < 0 || !qc.systems[sys].present) return;
    QcSystem& s = qc.systems[sys];
    int number = 0;
    // from_chars does not skip blanks, so the space in an id such as "G 5" is stepped over here.
    const char* digits = line[1] == ' ' ? line + 2 : line + 1;
    std::from_chars(digits, line + 3, number);
    QcSatellite* found = qcSatellite(s, number);
    if (!found) return;
    QcSatellite& q = *found;
    if (q.epochs == 0) setWavelengths(qc, s, q);
    ++q.epochs;
    ++qc.satelliteLines;
    const double t = qc.epochTime;
    const bool usable = q.record >= 0;
    const bool above = usable && q.elevation >= qc.maskDeg;
    const int elevationBin = qcElevationBin(q.elevation);
    const int bin = spanBin(qc, t, QC_TIMELINE_BINS);
    if (!usable) ++q.withoutEphemeris;
    if (above) ++q.presentExpected;

    double code[QC_MAX_SIGNALS], phase[QC_MAX_SIGNALS];
    bool hasCode[QC_MAX_SIGNALS] = {}, hasPhase[QC_MAX_SIGNALS] = {}, lli[QC_MAX_SIGNALS] = {};
    bool anyPhase = false, anyLli = false;
    for (int i = 0; i < s.signalCount; ++i) {
        const QcSignal& g = s.signals[i];
        hasCode[i] = field(line, length, g.codeType, code[i]);
        hasPhase[i] = field(line, length, g.phaseType, phase[i]);
        lli[i] = hasPhase[i] && lossOfLock(line, length, g.phaseType);
        double snr = 0;   // sampled at the geometry updates: a mean per elevation bin needs no more
        if (usable && qc.geometryEpoch && field(line, length, g.snrType, snr) && snr > 0) addSum(s.snr[i][elevationBin], snr);
        if (hasCode[i] || hasPhase[i]) {
            ++q.signalPresent[i];
            if (above) ++q.signalPresentExpected[i];
        }
        anyPhase = anyPhase || hasPhase[i];
        if (lli[i]) {
            ++q.lli;
            anyLli = true;
        }
    }
    if (anyPhase) {
        ++q.phaseEpochs;
        ++q.timelinePhase[bin];
        // A break longer than QC_SLIP_SPAN is not counted as a gap, nor is one that ends below the
        // mask. With the elevation unknown it is counted.
        if (q.lastPhaseTime >= 0 && isBreak(qc, q.lastPhaseTime, t) && t - q.lastPhaseTime <= QC_SLIP_SPAN &&
            (above || !usable))
            ++q.gaps;
        q.lastPhaseTime = t;
    }
    // Each signal's partner and the geometry-free pair of the satellite: the first listed phases
    // it has that pair, chosen once so that the combinations stay continuous.
    for (int i = 0; i < s.signalCount; ++i) {
        // partner holds the index plus one, so 0 means not chosen yet; index 2 is stored as 3.
        if (q.partner[i] != 0 || !hasPhase[i]) continue;
        for (int j = 0; j < s.signalCount && q.partner[i] == 0; ++j)
            if (hasPhase[j] && q.wavelength[j] > 0 && q.wavelength[i] > 0 && qcCanPair(s, i, j)) q.partner[i] = int8_t(j + 1);
        if (q.gfA < 0 && q.partner[i] > 0) {
            q.gfA = int8_t(i);
            q.gfB = int8_t(q.partner[i] - 1);
        }
    }
    // Geometry-free phase (m): constant within an arc but for the ionosphere's slow change.
    bool jump = false;
    if (q.gfA >= 0 && hasPhase[q.gfA] && hasPhase[q.gfB]) {
        const double gf = q.wavelength[q.gfA] * phase[q.gfA] - q.wavelength[q.gfB] * phase[q.gfB];
        const double dt = t - q.lastGfTime;
        // The allowance grows with dt to let the ionosphere drift. The reference is renewed even
        // after a jump, so one slip is counted once.
        if (q.lastGfTime >= 0 && dt <= QC_SLIP_SPAN && std::fabs(gf - q.lastGf) > QC_GF_JUMP + QC_GF_JUMP_RATE * dt) {
            jump = true;
            ++q.gfSlips;
        }
        q.lastGf = gf;
        q.lastGfTime = t;
    }
    // At most one slip epoch, however many signals report it. The bin count stops at its maximum,
    // since wrapping to 0 would erase the mark.
    if (jump || anyLli) {
        ++q.slipEpochs;
        if (q.timelineSlips[bin] < UINT16_MAX) ++q.timelineSlips[bin];
    }
    // Code multipath: C - L - 2 / (alpha - 1) (L - L2), L in metres, alpha = (f / f2)^2.
    for (int i = 0; i < s.signalCount; ++i) {
        const int p = q.partner[i] - 1;
        if (p < 0 || !hasCode[i] || !hasPhase[i] || !hasPhase[p]) continue;
        const double li = q.wavelength[i], lp = q.wavelength[p];
        if (li <= 0 || lp <= 0) continue;
        // The frequency ratio comes from wavelengths, hence inverted: 0.19 m and 0.24 m give alpha
        // near 1.596 and a factor 2 / (alpha - 1) near 3.36. Equal wavelengths would divide by
        // zero.
        const double alpha = (lp / li) * (lp / li);
        const double mp = code[i] - li * phase[i] - 2 / (alpha - 1) * (li * phase[i] - lp * phase[p]);
        QcArc& arc = q.arcs[i];
        if (arc.lastTime < 0 || isBreak(qc, arc.lastTime, t) || jump || lli[i] || lli[p]) {
            // closeArc resets the arc, so the new offset must be set after it. Subtracting that
            // first value takes out the unknown phase ambiguity and keeps the squared sums small.
            closeArc(s, q, i);
            arc.offset = mp;
        }
        const double x = mp - arc.offset;
        addSum(arc.all, x);
        // Without an elevation the value counts in the arc but in no bin, so the bins can add up
        // to less than the total.
        if (usable) addSum(arc.bins[elevationBin], x);
        arc.lastTime = t;
    }
    if (qc.geometryEpoch && usable) addTrackPoint(q.track, t, q.azimuth, q.elevation);
}

void qcFinish(QcState& qc) {
    if (qc.finished) return;
    // A last line without a newline is still waiting in the buffer; it must be handled before the
    // arcs are closed.
    if (qc.lineLength > 0) {
        const char end = '\n';
        qcConsumeObsText(qc, &end, 1);
    }
    for (QcSystem& s : qc.systems) {
        for (int i = 0; i < s.satCount; ++i)
            for (int g = 0; g < s.signalCount; ++g) closeArc(s, s.sats[i], g);
        // The report lists satellites by number.
        std::sort(s.sats, s.sats + s.satCount, [](const QcSatellite& a, const QcSatellite& b) { return a.number < b.number; });
        // Sorting moved the satellites, so the table from number to slot has to be rebuilt; slots
        // are stored plus one.
        for (int i = 0; i < s.satCount; ++i) s.satIndex[s.sats[i].number] = int8_t(i + 1);
    }
    qc.finished = true;
}

QcCompleteness systemCompleteness(const QcSystem& s) {
    QcCompleteness c;
    for (int i = 0; i < s.satCount; ++i) {
        c.present += s.sats[i].presentExpected;
        c.expected += s.sats[i].expected;
    }
    return c;
}

// Two satellites with 100 expected epochs each, one tracked in 90 and the other never giving the
// signal, yield 90 of 100, not 90 of 200.
QcCompleteness signalCompleteness(const QcSystem& s, int signal) {
    QcCompleteness c;
    for (int i = 0; i < s.satCount; ++i) {
        const QcSatellite& q = s.sats[i];
        if (q.signalPresent[signal] == 0) continue;   // the satellite does not send or the receiver
        c.present += q.signalPresentExpected[signal]; // does not track this signal
        c.expected += q.expected;
    }
    return c;
}

// Valid for sums whose mean is already removed, since sum is not used. The clamp catches a tiny
// negative sumSq left by rounding.
double sumsRms(const QcSums& s) { return s.count > 0 ? std::sqrt(std::max(0.0, s.sumSq) / s.count) : 0; }

double satelliteMultipathRms(const QcSystem& s, const QcSatellite& q) {
    for (int g = 0; g < s.signalCount; ++g)
        if (q.multipath[g].count > 0) return sumsRms(q.multipath[g]);
    return 0;
}

QcSums systemMultipath(const QcSystem& s, int signal) {
    QcSums total;
    for (int i = 0; i < s.satCount; ++i) {
        total.count += s.sats[i].multipath[signal].count;
        total.sumSq += s.sats[i].multipath[signal].sumSq;
    }
    return total;
}

// Fractions of a second are dropped, not rounded: 90061.9 is day 1 and 3661 s, printed as
// 01:01:01.
std::string qcTimeText(double gpsSeconds) {
    const double whole = std::floor(gpsSeconds);
    const int64_t days = int64_t(std::floor(whole / DAY_SECONDS));
    const int64_t sec = int64_t(whole) - days * DAY_SECONDS;
    int y = 0, m = 0, d = 0;
    civilFromDays(days + GPS_EPOCH_DAYS, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, int(sec / 3600), int(sec / 60 % 60),
                  int(sec % 60));
    return text;
}
