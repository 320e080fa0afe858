// The report as plain text: the header table, completeness, timeline, sky tracks, signal
// strength and multipath against elevation, cycle slips, receiver gaps and clock.
#include <cmath>
#include <cstdarg>

#include "qc/qc.h"

namespace {

// Prints the finished statistics as fixed-width tables. writeQcText calls one function per section
// in report order; the per-system sections walk the systems present, then their satellites or
// signals, and read QcState without changing it. Text goes out through qcPrint, which leaves write
// errors in the stream's own error flag. The multipath figures hold closed arcs only, so qcFinish
// has to run before the report is written.
constexpr int TEXT_TIMELINE_COLUMNS = 60;   // timeline bins shown per row

void headerTable(std::FILE* out, const QcState& qc, const QcRunInfo& run) {
    const QcHeader& h = qc.header;
    qcPrint(out, "KESTRIN station quality report\n==============================\n\n");
    qcPrint(out, "Log                 %s\n", run.logName.c_str());
    qcPrint(out, "Station (marker)    %s\n", h.marker);
    qcPrint(out, "Receiver            %s / %s / %s\n", h.receiverNumber, h.receiverType, h.receiverVersion);
    qcPrint(out, "Antenna             %s / %s\n", h.antennaNumber, h.antennaType);
    qcPrint(out, "Position XYZ (m)    %.4f %.4f %.4f%s\n", h.position[0], h.position[1], h.position[2],
        qc.stationKnown ? "" : "  (unknown: no elevations)");
    // Without an epoch there is no first or last time to show, so both lines are left out.
    if (qc.epochCount > 0) {
        qcPrint(out, "First epoch (GPS)   %s\n", qcTimeText(qc.firstEpoch).c_str());
        qcPrint(out, "Last epoch (GPS)    %s\n", qcTimeText(qc.lastEpoch).c_str());
    }
    qcPrint(out, "Interval (s)        %.3f\n", h.interval > 0 ? h.interval : qc.measuredInterval);
    qcPrint(out, "Epochs              %u\n", unsigned(qc.epochCount));
    qcPrint(out, "Elevation mask (deg) %.1f\n", qc.maskDeg);
    qcPrint(out, "Files written      ");
    for (const std::string& f : run.files) qcPrint(out, " %s", f.c_str());
    qcPrint(out, "\n\n");
}

void completeness(std::FILE* out, const QcState& qc) {
    qcPrint(out, "Completeness above the mask (observed / expected from the broadcast ephemerides)\n");
    qcPrint(out, "%-8s %-6s %10s %10s %8s\n", "system", "signal", "observed", "expected", "%");
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        if (!s.present) continue;
        const QcCompleteness c = systemCompleteness(s);
        qcPrint(out, "%-8s %-6s %10.0f %10.0f %8.2f\n", QC_SYSTEM_NAMES[sys], "all", c.present, c.expected, completenessPercent(c));
        for (int g = 0; g < s.signalCount; ++g) {
            // Nothing is expected for a signal that no satellite gave, or whose satellites stayed
            // below the mask, so its row is dropped rather than shown as 0 percent.
            const QcCompleteness cg = signalCompleteness(s, g);
            if (cg.expected > 0) qcPrint(out, "%-8s %-6s %10.0f %10.0f %8.2f\n", "", s.signals[g].name, cg.present, cg.expected, completenessPercent(cg));
        }
        // These epochs stand on neither side of the ratio, so they are listed to show how much
        // data the percentages leave out.
        for (int i = 0; i < s.satCount; ++i)
            if (s.sats[i].withoutEphemeris > 0)
                qcPrint(out, "  %c%02d: %u epochs without a usable ephemeris (not counted as missing)\n", QC_SYSTEM_LETTERS[sys],
                    s.sats[i].number, unsigned(s.sats[i].withoutEphemeris));
        if (s.satOverflow > 0) qcPrint(out, "  %d satellites beyond the report's capacity\n", s.satOverflow);
    }
    qcPrint(out, "\n");
}

// One character per group of bins: '#' phase in (nearly) every expected epoch, '+' in part,
// '-' expected with no phase, ':' phase while not expected, 'x' a slip or loss of lock.
char timelineMark(const QcSatellite& q, int from, int to) {
    uint32_t phase = 0, expected = 0, slips = 0;
    for (int b = from; b < to; ++b) {
        phase += q.timelinePhase[b];
        expected += q.timelineExpected[b];
        slips += q.timelineSlips[b];
    }
    // A slip outranks the other marks, so a fully tracked group with one slip shows x.
    if (slips > 0) return 'x';
    if (expected == 0) return phase > 0 ? ':' : ' ';
    if (phase == 0) return '-';
    // Whole-number form of 95 percent: 19 of 20 compares 1900 with 1900 and shows #, 18 of 20
    // gives 1800 and shows +.
    return phase * 100 >= expected * 95 ? '#' : '+';
}

void timeline(std::FILE* out, const QcState& qc) {
    qcPrint(out, "Tracking timeline (%d columns over the span; # tracked, + partly, - expected but missing, "
             ": below the mask, x slip or loss of lock)\n", TEXT_TIMELINE_COLUMNS);
    // The division must come out even, or the bins left over at the end of the span would not be
    // drawn. With 240 bins each column covers 4.
    constexpr int per = QC_TIMELINE_BINS / TEXT_TIMELINE_COLUMNS;
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        if (!s.present) continue;
        for (int i = 0; i < s.satCount; ++i) {
            const QcSatellite& q = s.sats[i];
            // A satellite that was expected but never seen keeps its row, since a line of - is
            // what reveals it.
            if (q.epochs == 0 && q.expected == 0) continue;
            char row[TEXT_TIMELINE_COLUMNS + 1];
            for (int c = 0; c < TEXT_TIMELINE_COLUMNS; ++c) row[c] = timelineMark(q, c * per, (c + 1) * per);
            row[TEXT_TIMELINE_COLUMNS] = 0;
            qcPrint(out, "%c%02d |%s|\n", QC_SYSTEM_LETTERS[sys], q.number, row);
        }
    }
    qcPrint(out, "\n");
}

void skyTracks(std::FILE* out, const QcState& qc) {
    qcPrint(out, "Sky tracks (azimuth / elevation, deg)\n%-4s %7s %16s %16s %16s\n", "sat", "points", "first", "highest", "last");
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        for (int i = 0; s.present && i < s.satCount; ++i) {
            const QcTrack& t = s.sats[i].track;
            if (t.count == 0) continue;
            // The strict comparison keeps the earliest of equal maxima. Only stored points are
            // searched, so the true peak may lie between two of them.
            int top = 0;
            for (int k = 1; k < t.count; ++k)
                if (t.elevation[k] > t.elevation[top]) top = k;
            qcPrint(out, "%c%02d  %7d %7.1f / %5.1f %7.1f / %5.1f %7.1f / %5.1f\n", QC_SYSTEM_LETTERS[sys], s.sats[i].number,
                t.count, double(t.azimuth[0]), double(t.elevation[0]), double(t.azimuth[top]), double(t.elevation[top]),
                double(t.azimuth[t.count - 1]), double(t.elevation[t.count - 1]));
        }
    }
    qcPrint(out, "\n");
}

// The column widths, 8 and 6 and then 5 per bin, must match the rows of signalStrength and
// multipath, or the tables go out of line.
void elevationHeading(std::FILE* out, const char* title) {
    qcPrint(out, "%s\n%-8s %-6s", title, "system", "signal");
    for (int b = 0; b < QC_ELEVATION_BINS; ++b) qcPrint(out, " %5d", int(b * QC_BIN_DEGREES));
    qcPrint(out, "\n");
}

void signalStrength(std::FILE* out, const QcState& qc) {
    elevationHeading(out, "Mean signal strength (dB-Hz) by elevation (bins from the degrees shown)");
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        for (int g = 0; s.present && g < s.signalCount; ++g) {
            // A negative type means the signal has no strength observation. One that has the type
            // but no samples still gets a row of dashes.
            if (s.signals[g].snrType < 0) continue;
            qcPrint(out, "%-8s %-6s", QC_SYSTEM_NAMES[sys], s.signals[g].name);
            for (int b = 0; b < QC_ELEVATION_BINS; ++b) {
                const QcSums& x = s.snr[g][b];
                if (x.count > 0) qcPrint(out, " %5.1f", x.sum / x.count);
                else qcPrint(out, " %5s", "-");
            }
            qcPrint(out, "\n");
        }
    }
    qcPrint(out, "\n");
}

void multipath(std::FILE* out, const QcState& qc) {
    qcPrint(out, "Code multipath (code minus carrier on two frequencies, mean removed per arc)\n");
    qcPrint(out, "%-8s %-6s %12s %9s\n", "system", "signal", "values", "RMS (m)");
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        for (int g = 0; s.present && g < s.signalCount; ++g) {
            const QcSums m = systemMultipath(s, g);
            if (m.count == 0) continue;
            qcPrint(out, "%-8s %-6s %12.0f %9.3f\n", QC_SYSTEM_NAMES[sys], s.signals[g].name, m.count, sumsRms(m));
        }
    }
    qcPrint(out, "\n");
    elevationHeading(out, "Multipath RMS (m) by elevation");
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        for (int g = 0; s.present && g < s.signalCount; ++g) {
            // Same test as in the first table, so both list the same signals. A signal can pass it
            // and still show only dashes, as values without an elevation enter no bin.
            if (systemMultipath(s, g).count == 0) continue;
            qcPrint(out, "%-8s %-6s", QC_SYSTEM_NAMES[sys], s.signals[g].name);
            for (int b = 0; b < QC_ELEVATION_BINS; ++b) {
                if (s.multipathBins[g][b].count > 0) qcPrint(out, " %5.2f", sumsRms(s.multipathBins[g][b]));
                else qcPrint(out, " %5s", "-");
            }
            qcPrint(out, "\n");
        }
    }
    qcPrint(out, "\n");
}

void slips(std::FILE* out, const QcState& qc) {
    qcPrint(out, "Cycle slips and tracking per satellite\n%-4s %8s %8s %6s %6s %6s %6s %10s %9s\n", "sat", "epochs",
        "phase", "gaps", "LLI", "GF", "slips", "obs/slip", "MP RMS");
    forEachTrackedSatellite(qc, [out](int sys, const QcSystem& s, const QcSatellite& q) {
        // The dash stays for a satellite without slips, where the ratio has no value. 2880 phase
        // epochs with 4 slip epochs print 720.
        char ratio[16] = "-";
        if (q.slipEpochs > 0) std::snprintf(ratio, sizeof ratio, "%.0f", double(q.phaseEpochs) / q.slipEpochs);
        // LLI counts each flagged signal while slips counts epochs, so two flags in one epoch give
        // LLI 2 and slips 1.
        qcPrint(out, "%c%02d  %8u %8u %6u %6u %6u %6u %10s %9.3f\n", QC_SYSTEM_LETTERS[sys], q.number, unsigned(q.epochs),
            unsigned(q.phaseEpochs), unsigned(q.gaps), unsigned(q.lli), unsigned(q.gfSlips), unsigned(q.slipEpochs),
            ratio, satelliteMultipathRms(s, q));
    });
    qcPrint(out, "\n");
}

void receiver(std::FILE* out, const QcState& qc) {
    qcPrint(out, "Receiver gaps (missing epochs): %d\n", qc.gapCount);
    // The counter may exceed the number of stored marks, hence the smaller bound. The time is that
    // of the last epoch before the gap; at 30 s, epochs at 0 and 120 print 90 s missing.
    for (int i = 0; i < std::min(qc.gapCount, QC_MAX_LISTED); ++i)
        qcPrint(out, "  after %s  %.3f s missing\n", qcTimeText(qc.gaps[i].time).c_str(), qc.gaps[i].size);
    qcPrint(out, "Epochs with event flags: %u\n\n", unsigned(qc.eventEpochs));
    qcPrint(out, "Receiver clock offset (s)\n");
    int shown = 0;
    // Samples the span at about twelve places: with 96 bins the step is 8, and each line is the
    // mean of that one bin, not of the eight. Fewer than 12 bins would make the step zero and the
    // loop endless.
    for (int b = 0; b < QC_CLOCK_BINS; b += QC_CLOCK_BINS / 12) {
        const QcSums& x = qc.clockBins[b];
        if (x.count == 0) continue;
        qcPrint(out, "  %s  %.12f\n", qcTimeText(qc.spanStart + qc.spanLength * b / QC_CLOCK_BINS).c_str(), x.sum / x.count);
        ++shown;
    }
    if (shown == 0) qcPrint(out, "  none given\n");
    // The drift is the one from the last pair of clock values without a jump between them.
    qcPrint(out, "Clock drift (s/s): %.3e\nClock jumps: %d\n", qc.clockDrift, qc.clockJumpCount);
    for (int i = 0; i < std::min(qc.clockJumpCount, QC_MAX_LISTED); ++i)
        qcPrint(out, "  at %s  %.9f s\n", qcTimeText(qc.clockJumps[i].time).c_str(), qc.clockJumps[i].size);
    qcPrint(out, "\n");
}

}  // namespace

// Works as printf does: an argument whose type does not fit its format is undefined behaviour,
// which is why callers cast the counters to unsigned.
void qcPrint(std::FILE* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
}

// Nothing expected gives 0 instead of a division by zero; 45 of 50 gives 90.
double completenessPercent(const QcCompleteness& c) { return c.expected > 0 ? 100.0 * c.present / c.expected : 0; }

void writeQcText(std::FILE* out, const QcState& qc, const QcRunInfo& run) {
    headerTable(out, qc, run);
    // Without satellite lines the satellite tables would have nothing observed to show, so the
    // report ends here, and the gap and clock section is left out too.
    if (qc.satelliteLines == 0) {
        qcPrint(out, "No observations: the observation file holds %u epochs and no satellite observation.\n",
                unsigned(qc.epochCount));
        return;
    }
    completeness(out, qc);
    timeline(out, qc);
    skyTracks(out, qc);
    signalStrength(out, qc);
    multipath(out, qc);
    slips(out, qc);
    receiver(out, qc);
}
