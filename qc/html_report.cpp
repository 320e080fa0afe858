// The report as one self-contained HTML page: inline CSS and SVG figures (sky plot, tracking
// timeline, signal strength and multipath against elevation, receiver clock), no script.
#include <cmath>

#include "qc/qc.h"

namespace {

// Writes the quality report as a stream of HTML, straight to the output file and in page order.
// writeQcHtml prints the head and then calls one function per section; each reads the finished
// QcState without changing it and closes the tags it opened. The figures are SVG drawn with
// coordinates computed here, where y grows downwards, so larger values are subtracted from the
// bottom edge. Systems are visited by index throughout, and that index also selects the letter,
// name and colour. When there are no satellite observations, only the station table and a notice
// are written.
constexpr const char* SYSTEM_COLOURS[QC_SYSTEMS] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                                     "#ff7f0e", "#8c564b", "#e377c2"};
constexpr const char* SIGNAL_COLOURS[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                          "#8c564b", "#17becf", "#bcbd22", "#7f7f7f", "#e377c2"};
// Must equal the number of entries in SIGNAL_COLOURS: elevationChart takes the line number modulo
// this, so an eleventh line starts again with the first colour.
constexpr int SIGNAL_COLOUR_COUNT = 10;
constexpr double PI = 3.141592653589793;

// The class names good, fair and poor are the strings grade returns, and none is the card of a
// system without expected observations. Renaming one here means changing the code that prints it.
const char* STYLE_SHEET =
    "body{font-family:system-ui,-apple-system,'Segoe UI',Roboto,Helvetica,Arial,sans-serif;margin:0;"
    "background:#f4f6f8;color:#1d2733}"
    "header{background:#1d3557;color:#fff;padding:18px 28px}header h1{margin:0;font-size:24px}"
    "header p{margin:4px 0 0;opacity:.85}main{padding:8px 28px 40px;max-width:1280px}"
    "section{background:#fff;border-radius:8px;box-shadow:0 1px 3px rgba(0,0,0,.12);padding:14px 20px;"
    "margin:16px 0}h2{font-size:18px;margin:0 0 10px;color:#1d3557}"
    "table{border-collapse:collapse;font-size:13px}td,th{padding:3px 10px;border-bottom:1px solid #e3e7ec;"
    "text-align:right}th{background:#eef2f6}td:first-child,th:first-child{text-align:left}"
    ".kv td{text-align:left}.kv td:first-child{font-weight:600;color:#445}"
    ".cards{display:flex;flex-wrap:wrap;gap:12px}.card{border-radius:6px;padding:10px 14px;min-width:120px;"
    "color:#fff}.card b{display:block;font-size:22px}.good{background:#2a9d8f}.fair{background:#e9c46a;"
    "color:#222}.poor{background:#e76f51}.none{background:#8d99ae}"
    ".bar{display:inline-block;height:10px;background:#2a9d8f;vertical-align:middle}"
    ".figs{display:flex;flex-wrap:wrap;gap:18px}.fig{font-size:12px}.fig h3{font-size:14px;margin:4px 0}"
    "svg text{font-family:inherit}.note{color:#556;font-size:13px}.warn{color:#b23a1e;font-weight:600}";

// For text that comes from the log or the header, such as the marker and receiver names. Without
// it, a marker holding "<" would be read as the start of a tag; "A<B" is written as "A&lt;B".
void escaped(std::FILE* out, const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == '<') std::fputs("&lt;", out);
        else if (*p == '>') std::fputs("&gt;", out);
        else if (*p == '&') std::fputs("&amp;", out);
        else if (*p == '"') std::fputs("&quot;", out);
        else std::fputc(*p, out);
    }
}

// Returns a CSS class of the style sheet: 98 and above is good, 90 up to just below 98 is fair,
// and the rest is poor. The unrounded value decides, so 97.96 prints as 98.0 but is fair.
const char* grade(double percent) { return percent >= 98 ? "good" : (percent >= 90 ? "fair" : "poor"); }

void headerSection(std::FILE* out, const QcState& qc, const QcRunInfo& run) {
    const QcHeader& h = qc.header;
    std::fputs("<section><h2>Station</h2><table class=\"kv\">", out);
    // Only the value is escaped; the keys are literals of this function and go out unchanged, so a
    // new key must not hold markup characters.
    const auto row = [out](const char* key, const char* value) {
        qcPrint(out, "<tr><td>%s</td><td>", key);
        escaped(out, value);
        std::fputs("</td></tr>", out);
    };
    row("Log", run.logName.c_str());
    row("Station (marker)", h.marker);
    row("Receiver (number / type / version)",
        (std::string(h.receiverNumber) + " / " + h.receiverType + " / " + h.receiverVersion).c_str());
    row("Antenna (number / type)", (std::string(h.antennaNumber) + " / " + h.antennaType).c_str());
    // One buffer serves several rows in turn. That works because row writes the value out before
    // the next snprintf overwrites it.
    char text[160];
    std::snprintf(text, sizeof text, "X %.4f  Y %.4f  Z %.4f%s", h.position[0], h.position[1], h.position[2],
                  qc.stationKnown ? "" : " (unknown: no elevations)");
    row("Approximate position (m)", text);
    // Without epochs there is no first or last time to show, so both rows are left out.
    if (qc.epochCount > 0) {
        row("First epoch (GPS time)", qcTimeText(qc.firstEpoch).c_str());
        row("Last epoch (GPS time)", qcTimeText(qc.lastEpoch).c_str());
    }
    // The interval declared in the header comes first; the one measured from the epochs is used
    // when the header gives none. The timeline makes the same choice.
    std::snprintf(text, sizeof text, "%.3f s", h.interval > 0 ? h.interval : qc.measuredInterval);
    row("Interval", text);
    std::snprintf(text, sizeof text, "%u", unsigned(qc.epochCount));
    row("Epochs", text);
    std::snprintf(text, sizeof text, "%.1f deg", qc.maskDeg);
    row("Elevation mask of this report", text);
    std::string files;
    for (const std::string& f : run.files) files += (files.empty() ? "" : ", ") + f;
    row("Files written", files.c_str());
    std::fputs("</table></section>", out);
}

void summaryCards(std::FILE* out, const QcState& qc) {
    std::fputs("<section><h2>Completeness by system</h2><div class=\"cards\">", out);
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        if (!s.present) continue;
        const QcCompleteness c = systemCompleteness(s);
        const double p = completenessPercent(c);
        // With nothing expected, a percentage would have no meaning, so the card turns grey and
        // shows a dash instead of a grade.
        if (c.expected > 0)
            qcPrint(out, "<div class=\"card %s\" id=\"card-%c\">%s<b>%.1f %%</b>%.0f of %.0f expected</div>", grade(p),
                    QC_SYSTEM_LETTERS[sys], QC_SYSTEM_NAMES[sys], p, c.present, c.expected);
        else
            qcPrint(out, "<div class=\"card none\" id=\"card-%c\">%s<b>&ndash;</b>no usable ephemeris</div>",
                    QC_SYSTEM_LETTERS[sys], QC_SYSTEM_NAMES[sys]);
    }
    std::fputs("</div><p class=\"note\">Expected: the satellite is above the mask at the epoch by its broadcast "
               "ephemeris and the header position. Satellites without a usable ephemeris are listed, not counted "
               "as missing.</p>", out);
    // One row per system: all signals, then each signal's per cent (observed of expected).
    std::fputs("<table><tr><th>System</th><th>All signals</th><th colspan=\"12\" style=\"text-align:left\">By signal "
               "(band and attribute)</th></tr>", out);
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        if (!s.present) continue;
        const QcCompleteness all = systemCompleteness(s);
        qcPrint(out, "<tr><td style=\"color:%s;font-weight:600\">%s</td><td>%.2f %%</td>", SYSTEM_COLOURS[sys],
                QC_SYSTEM_NAMES[sys], completenessPercent(all));
        for (int g = 0; g < s.signalCount; ++g) {
            const QcCompleteness c = signalCompleteness(s, g);
            // A signal without expected observations gets no cell. Cells therefore do not line up
            // by signal between rows, which is why each one carries its own signal name.
            if (c.expected == 0) continue;
            const double p = completenessPercent(c);
            // The bar is half a pixel per per cent, so 100 % is 50 px wide and 80 % is 40 px. The
            // counts behind the percentage appear as the cell's tooltip.
            qcPrint(out, "<td title=\"%.0f of %.0f\"><b>%s</b> %.1f<br><span class=\"bar\" style=\"width:%.0fpx\"></span></td>",
                    c.present, c.expected, s.signals[g].name, p, p * 0.5);
        }
        std::fputs("</tr>", out);
        // The warning rows follow the row of their own system, one for each satellite with at
        // least one epoch lacking a usable ephemeris.
        for (int i = 0; i < s.satCount; ++i)
            if (s.sats[i].withoutEphemeris > 0)
                qcPrint(out, "<tr><td></td><td colspan=\"12\" class=\"warn\" style=\"text-align:left\">%c%02d: %u epochs "
                             "without a usable ephemeris</td></tr>", QC_SYSTEM_LETTERS[sys], s.sats[i].number,
                        unsigned(s.sats[i].withoutEphemeris));
    }
    std::fputs("</table></section>", out);
}

// Polar sky plot: zenith in the centre, north up, east right; one polyline per pass.
void skyPlot(std::FILE* out, const QcState& qc) {
    // Centre and horizon radius in pixels. The distance from the centre falls linearly with
    // elevation: 0 degrees lies at 230, 30 degrees at 153.3 and 90 degrees at the centre.
    constexpr double C = 260, R = 230;
    std::fputs("<div class=\"fig\"><h3>Sky plot</h3><svg id=\"skyplot\" width=\"520\" height=\"540\" "
               "viewBox=\"0 0 520 540\" xmlns=\"http://www.w3.org/2000/svg\">", out);
    std::fputs("<g fill=\"none\" stroke=\"#c8d0da\">", out);
    for (int el = 0; el < 90; el += 30) qcPrint(out, "<circle cx=\"%.0f\" cy=\"%.0f\" r=\"%.1f\"/>", C, C, R * (90 - el) / 90);
    // Spokes every 30 degrees of azimuth. Sine goes with x and the cosine is subtracted from y, so
    // azimuth 0 points up and 90 points right.
    for (int az = 0; az < 360; az += 30)
        qcPrint(out, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.1f\"/>", C, C, C + R * std::sin(az * PI / 180),
                C - R * std::cos(az * PI / 180));
    std::fputs("</g><g font-size=\"13\" fill=\"#445\" text-anchor=\"middle\">", out);
    qcPrint(out, "<text x=\"%.0f\" y=\"22\">N</text><text x=\"%.0f\" y=\"%.0f\">S</text><text x=\"%.0f\" y=\"%.0f\">E</text>"
                 "<text x=\"%.0f\" y=\"%.0f\">W</text>", C, C, C + R + 22, C + R + 14, C + 4, C - R - 14, C + 4);
    for (int el = 30; el < 90; el += 30) qcPrint(out, "<text x=\"%.0f\" y=\"%.1f\" font-size=\"10\">%d&#176;</text>", C + 12, C - R * (90 - el) / 90 + 12, el);
    std::fputs("</g>", out);
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        if (!s.present) continue;
        qcPrint(out, "<g id=\"sky-%c\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.4\">", QC_SYSTEM_LETTERS[sys], SYSTEM_COLOURS[sys]);
        for (int i = 0; i < s.satCount; ++i) {
            const QcTrack& t = s.sats[i].track;
            if (t.count == 0) continue;
            // The longest time between two stored points that are still joined: three times the
            // stride times QC_GEOMETRY_STEP. It grows with the stride, so a thinned track is not
            // cut at every point.
            const double join = 3.0 * t.stride * QC_GEOMETRY_STEP;
            qcPrint(out, "<polyline points=\"");
            double lastX = 0, lastY = 0;
            for (int k = 0; k < t.count; ++k) {
                // Elevations below the horizon are drawn on the outer circle rather than outside
                // it.
                const double el = std::max(0.0, double(t.elevation[k])), az = double(t.azimuth[k]) * PI / 180;
                lastX = C + R * (90 - el) / 90 * std::sin(az);
                lastY = C - R * (90 - el) / 90 * std::cos(az);
                // Closes the current polyline and opens another before the point is written, so
                // the point after a gap starts the new pass and no line crosses the sky between
                // two passes.
                if (k > 0 && t.time[k] - t.time[k - 1] > join) qcPrint(out, "\"/><polyline points=\"");
                qcPrint(out, "%.1f,%.1f ", lastX, lastY);
            }
            // After the loop lastX and lastY hold the final point, so the label stands beside the
            // end of the last pass. The track has at least one point here, as empty ones were
            // skipped.
            qcPrint(out, "\"/><text x=\"%.1f\" y=\"%.1f\" fill=\"%s\" stroke=\"none\" font-size=\"10\">%c%02d</text>",
                    lastX + 3, lastY - 3, SYSTEM_COLOURS[sys], QC_SYSTEM_LETTERS[sys], s.sats[i].number);
        }
        std::fputs("</g>", out);
    }
    double x = 10;
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        // Only systems that are present advance x, so the legend has no holes: the entries start
        // at 10, 102, 194 and so on.
        if (!qc.systems[sys].present) continue;
        qcPrint(out, "<rect x=\"%.0f\" y=\"522\" width=\"12\" height=\"12\" fill=\"%s\"/><text x=\"%.0f\" y=\"533\" "
                     "font-size=\"12\">%s</text>", x, SYSTEM_COLOURS[sys], x + 16, QC_SYSTEM_NAMES[sys]);
        x += 92;
    }
    std::fputs("</svg></div>", out);
}

// One row per satellite over the span: tracked, partly tracked, expected but missing, tracked
// below the mask; slips and loss-of-lock marks on top.
void timeline(std::FILE* out, const QcState& qc) {
    // The rows are counted before drawing because the height of the SVG is written first. The test
    // must stay the same as the one that skips satellites in the drawing loop, or rows would run
    // past the figure or leave blank space.
    int rows = 0;
    for (const QcSystem& s : qc.systems)
        for (int i = 0; s.present && i < s.satCount; ++i) rows += s.sats[i].epochs > 0 || s.sats[i].expected > 0;
    constexpr double LEFT = 44, WIDTH = 960, ROW = 11;
    const double height = 40 + rows * ROW;
    const double cell = WIDTH / QC_TIMELINE_BINS;
    // A bin shorter than the interval holds every other epoch: draw each one interval wide.
    const double interval = qc.header.interval > 0 ? qc.header.interval : qc.measuredInterval;
    // Example: a span of 3600 s at a 30 s interval needs at least 960 x 30 / 3600 = 8 px for each
    // mark. The extra 0.05 px overlaps neighbours, so that no hairline shows between them.
    const double drawn = std::max(cell, qc.spanLength > 0 ? WIDTH * interval / qc.spanLength : cell) + 0.05;
    qcPrint(out, "<div class=\"fig\"><h3>Tracking timeline</h3><svg id=\"timeline\" width=\"%.0f\" height=\"%.0f\" "
                 "xmlns=\"http://www.w3.org/2000/svg\" font-size=\"9\">", LEFT + WIDTH + 10, height);
    // Hour ticks (or tenths of the span when it is short).
    const double step = qc.spanLength >= 4 * 3600 ? 3600 * std::ceil(qc.spanLength / 3600 / 12) : qc.spanLength / 10;
    const std::size_t clockChars = qc.spanLength >= 4 * 3600 ? 5 : 8;   // hh:mm, or hh:mm:ss
    for (double t = 0; step > 0 && t <= qc.spanLength; t += step) {
        const double x = LEFT + WIDTH * t / qc.spanLength;
        // The clock time starts at character 11 of the time text, after the date; the length is 5
        // or 8 characters, so ticks of a short span show seconds too.
        qcPrint(out, "<line x1=\"%.1f\" y1=\"14\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#dde3ea\"/><text x=\"%.1f\" y=\"10\" "
                     "text-anchor=\"middle\">%s</text>", x, x, height - 20, x, qcTimeText(qc.spanStart + t).substr(11, clockChars).c_str());
    }
    int row = 0;
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        if (!s.present) continue;
        qcPrint(out, "<g id=\"timeline-%c\">", QC_SYSTEM_LETTERS[sys]);
        for (int i = 0; i < s.satCount; ++i) {
            const QcSatellite& q = s.sats[i];
            if (q.epochs == 0 && q.expected == 0) continue;
            // Rows are 11 px apart, starting at y = 16. The counter advances only for satellites
            // that are drawn and runs on from one system to the next.
            const double y = 16 + row++ * ROW;
            qcPrint(out, "<text x=\"2\" y=\"%.1f\" fill=\"%s\">%c%02d</text>", y + 8, SYSTEM_COLOURS[sys], QC_SYSTEM_LETTERS[sys], q.number);
            for (int b = 0; b < QC_TIMELINE_BINS; ++b) {
                const uint32_t phase = q.timelinePhase[b], expected = q.timelineExpected[b];
                const char* colour = nullptr;
                // Integer arithmetic for the 95 % limit: 19 phases of 20 expected give 1900 >=
                // 1900 and count as tracked, while 18 give 1800 and count as partly. Expected bins
                // without any phase are red.
                if (expected > 0) colour = phase == 0 ? "#e63946" : (phase * 100 >= expected * 95 ? "#2a9d8f" : "#a8dadc");
                else if (phase > 0) colour = "#b8c0cc";
                if (colour)
                    qcPrint(out, "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"9\" fill=\"%s\"/>", LEFT + b * cell, y,
                            drawn, colour);
                // Drawn after the bin's own rectangle, because SVG paints later elements on top. A
                // slip is marked even in a bin that got no colour.
                if (q.timelineSlips[b] > 0)
                    qcPrint(out, "<rect x=\"%.2f\" y=\"%.1f\" width=\"2\" height=\"11\" fill=\"#1d1d1d\"/>", LEFT + b * cell, y - 1);
            }
        }
        std::fputs("</g>", out);
    }
    // These colours repeat the ones used for the bins and slips above; a change there has to be
    // made here too.
    const char* legend[][2] = {{"#2a9d8f", "tracked"}, {"#a8dadc", "partly"}, {"#e63946", "expected, missing"},
                               {"#b8c0cc", "below the mask"}, {"#1d1d1d", "slip / loss of lock"}};
    for (int k = 0; k < 5; ++k)
        qcPrint(out, "<rect x=\"%d\" y=\"%.0f\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%.0f\" "
                     "font-size=\"11\">%s</text>", 44 + k * 150, height - 14, legend[k][0], 58 + k * 150, height - 5, legend[k][1]);
    std::fputs("</svg></div>", out);
}

// A line chart against elevation (0-90 deg) of one system, one line per signal.
template <typename Value>
void elevationChart(std::FILE* out, const char* id, const char* title, const QcSystem& s, int sys, double yMin,
                    double yMax, const char* unit, Value value) {
    // Left and top offset, width and height of the plot area in pixels. The rest of the 420 px
    // width holds the signal names, and the space below holds the elevation labels.
    constexpr double L = 46, T = 12, W = 300, H = 170;
    qcPrint(out, "<div class=\"fig\"><h3>%s %s</h3><svg id=\"%s-%c\" width=\"420\" height=\"215\" "
                 "xmlns=\"http://www.w3.org/2000/svg\" font-size=\"10\">", QC_SYSTEM_NAMES[sys], title, id,
            QC_SYSTEM_LETTERS[sys]);
    qcPrint(out, "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"#fafbfc\" stroke=\"#c8d0da\"/>", L, T, W, H);
    // Five grid lines with labels. For the range 20 to 60, k = 2 is labelled 40 and lies at y = 12
    // + 170 - 85 = 97, the middle of the plot.
    for (int k = 0; k <= 4; ++k) {
        const double y = T + H - H * k / 4;
        qcPrint(out, "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#e3e7ec\"/><text x=\"%.0f\" y=\"%.1f\" "
                     "text-anchor=\"end\">%.3g</text>", L, L + W, y, y, L - 4, y + 3, yMin + (yMax - yMin) * k / 4);
    }
    for (int el = 0; el <= 90; el += 15)
        qcPrint(out, "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%d</text>", L + W * el / 90, T + H + 13, el);
    qcPrint(out, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">elevation (deg)</text><text x=\"10\" y=\"%.0f\" "
                 "transform=\"rotate(-90 10 %.0f)\" text-anchor=\"middle\">%s</text>", L + W / 2, T + H + 27, T + H / 2,
            T + H / 2, unit);
    // Counts the signals actually drawn. It selects both colour and label height, so signals
    // without values leave no hole, and one signal can have different colours in two charts.
    int line = 0;
    for (int g = 0; g < s.signalCount; ++g) {
        bool any = false;
        for (int b = 0; b < QC_ELEVATION_BINS; ++b) {
            double v = 0;
            // The callback returns false for a bin without data, and that bin gets no point. The
            // line then runs straight between the neighbouring bins that have one.
            if (!value(g, b, v)) continue;
            // The polyline is opened only at the first bin with a value, so a signal without
            // values writes nothing. The any flag also tells the code after the loop whether there
            // is a tag to close.
            if (!any) qcPrint(out, "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"%s\" points=\"",
                              SIGNAL_COLOURS[line % SIGNAL_COLOUR_COUNT]);
            any = true;
            // Values outside the axis are drawn on its edge: on the axis from 20 to 60, a signal
            // strength of 15 appears at 20. Points stand in the middle of their elevation bin.
            const double clamped = std::min(std::max(v, yMin), yMax);
            qcPrint(out, "%.1f,%.1f ", L + W * (b + 0.5) * QC_BIN_DEGREES / 90, T + H - H * (clamped - yMin) / (yMax - yMin));
        }
        if (!any) continue;
        qcPrint(out, "\"/><text x=\"%.0f\" y=\"%d\" fill=\"%s\">%s</text>", L + W + 10, int(T) + 10 + 13 * line,
                SIGNAL_COLOURS[line % SIGNAL_COLOUR_COUNT], s.signals[g].name);
        ++line;
    }
    if (line == 0) qcPrint(out, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">no values</text>", L + W / 2, T + H / 2);
    std::fputs("</svg></div>", out);
}

void elevationFigures(std::FILE* out, const QcState& qc) {
    std::fputs("<section><h2>Signal strength against elevation</h2><div class=\"figs\">", out);
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        if (!s.present) continue;
        // A fixed range of 20 to 60 dB-Hz keeps the charts of different systems comparable. The
        // callback gives the mean of the bin and guards the division against an empty one.
        elevationChart(out, "snr", "signal strength", s, sys, 20, 60, "dB-Hz", [&s](int g, int b, double& v) {
            const QcSums& x = s.snr[g][b];
            if (x.count == 0) return false;
            v = x.sum / x.count;
            return true;
        });
    }
    std::fputs("</div></section><section><h2>Code multipath</h2><p class=\"note\">Code minus carrier on two "
               "frequencies, the mean removed per continuous arc (arcs of at least 10 epochs).</p>", out);
    std::fputs("<table><tr><th>System</th><th colspan=\"12\" style=\"text-align:left\">RMS (m) by signal</th></tr>", out);
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        if (!s.present) continue;
        qcPrint(out, "<tr><td style=\"color:%s;font-weight:600\">%s</td>", SYSTEM_COLOURS[sys], QC_SYSTEM_NAMES[sys]);
        for (int g = 0; g < s.signalCount; ++g) {
            const QcSums m = systemMultipath(s, g);
            if (m.count > 0)
                qcPrint(out, "<td title=\"%.0f values\"><b>%s</b> %.3f</td>", m.count, s.signals[g].name, sumsRms(m));
        }
        std::fputs("</tr>", out);
    }
    std::fputs("</table><div class=\"figs\">", out);
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        if (!s.present) continue;
        // The axis starts from at least 0.5 m, so low multipath is not blown up to full height and
        // the range is never zero, which would break the scaling in elevationChart.
        double top = 0.5;
        for (int g = 0; g < s.signalCount; ++g)
            for (int b = 0; b < QC_ELEVATION_BINS; ++b) top = std::max(top, sumsRms(s.multipathBins[g][b]));
        // The upper limit is rounded up to the next half metre: a largest RMS of 0.73 gives
        // ceil(1.46) / 2 = 1.0. It covers all signals of the system, so no bin is clamped.
        elevationChart(out, "mp", "multipath RMS", s, sys, 0, std::ceil(top * 2) / 2, "m", [&s](int g, int b, double& v) {
            if (s.multipathBins[g][b].count == 0) return false;
            v = sumsRms(s.multipathBins[g][b]);
            return true;
        });
    }
    std::fputs("</div></section>", out);
}

void slipTable(std::FILE* out, const QcState& qc) {
    std::fputs("<section><h2>Cycle slips and tracking per satellite</h2><p class=\"note\">LLI: phases with the "
               "loss-of-lock flag; GF: jumps of the geometry-free phase within an arc or across a short break; "
               "obs/slip: epochs with a phase per epoch with a slip.</p><table><tr><th>Satellite</th><th>Epochs</th>"
               "<th>Phase</th><th>Gaps</th><th>LLI</th><th>GF</th><th>Slips</th><th>Obs/slip</th><th>MP RMS (m)</th></tr>", out);
    forEachTrackedSatellite(qc, [out](int sys, const QcSystem& s, const QcSatellite& q) {
        qcPrint(out, "<tr><td style=\"color:%s\">%c%02d</td><td>%u</td><td>%u</td><td>%u</td><td>%u</td><td>%u</td>"
                     "<td>%u</td>", SYSTEM_COLOURS[sys], QC_SYSTEM_LETTERS[sys], q.number, unsigned(q.epochs),
                unsigned(q.phaseEpochs), unsigned(q.gaps), unsigned(q.lli), unsigned(q.gfSlips), unsigned(q.slipEpochs));
        // Phase epochs per epoch with a slip: 1200 phase epochs and 4 slip epochs give 300.
        // Without slips the ratio does not exist and a dash is shown.
        if (q.slipEpochs > 0) qcPrint(out, "<td>%.0f</td>", double(q.phaseEpochs) / q.slipEpochs);
        else std::fputs("<td>&ndash;</td>", out);
        qcPrint(out, "<td>%.3f</td></tr>", satelliteMultipathRms(s, q));
    });
    std::fputs("</table></section>", out);
}

void clockSection(std::FILE* out, const QcState& qc) {
    std::fputs("<section><h2>Receiver</h2><div class=\"figs\"><div class=\"fig\"><h3>Clock offset of the epoch "
               "lines</h3>", out);
    // Start values beyond any real offset. If no bin has data, hi stays below lo, and the test
    // further down then leaves out the curve, its labels and the jump marks.
    double lo = 1e300, hi = -1e300;
    for (const QcSums& b : qc.clockBins)
        if (b.count > 0) {
            lo = std::min(lo, b.sum / b.count);
            hi = std::max(hi, b.sum / b.count);
        }
    constexpr double L = 90, T = 10, W = 600, H = 160;
    qcPrint(out, "<svg id=\"clock\" width=\"710\" height=\"200\" xmlns=\"http://www.w3.org/2000/svg\" font-size=\"10\">"
                 "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"#fafbfc\" stroke=\"#c8d0da\"/>", L, T, W, H);
    if (hi >= lo) {
        // A constant clock would make the range zero and the scaling divide by it. Widening by
        // half a nanosecond on both sides puts the line at half height.
        if (hi - lo < 1e-9) {
            hi += 5e-10;
            lo -= 5e-10;
        }
        qcPrint(out, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">%.3f &#181;s</text><text x=\"%.0f\" y=\"%.0f\" "
                     "text-anchor=\"end\">%.3f &#181;s</text><polyline fill=\"none\" stroke=\"#1d3557\" stroke-width=\"2\" points=\"",
                L - 4, T + 8, hi * 1e6, L - 4, T + H, lo * 1e6);
        for (int b = 0; b < QC_CLOCK_BINS; ++b) {
            const QcSums& x = qc.clockBins[b];
            // Each bin is plotted at its mean offset, in the middle of its share of the width.
            // Empty bins are skipped, so the curve bridges them with a straight line.
            if (x.count > 0) qcPrint(out, "%.1f,%.1f ", L + W * (b + 0.5) / QC_CLOCK_BINS, T + H - H * (x.sum / x.count - lo) / (hi - lo));
        }
        std::fputs("\"/>", out);
        // At most QC_MAX_LISTED jumps are marked here and listed below, while the printed count is
        // the full one. The same holds for the receiver gaps.
        for (int i = 0; i < std::min(qc.clockJumpCount, QC_MAX_LISTED); ++i) {
            const double x = L + W * (qc.clockJumps[i].time - qc.spanStart) / qc.spanLength;
            qcPrint(out, "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%.0f\" y2=\"%.0f\" stroke=\"#e63946\"/>", x, x, T, T + H);
        }
    }
    qcPrint(out, "<text x=\"%.0f\" y=\"%.0f\">%s</text><text x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">%s</text></svg>",
            L, T + H + 14, qcTimeText(qc.spanStart).c_str(), L + W, T + H + 14, qcTimeText(qc.spanStart + qc.spanLength).c_str());
    qcPrint(out, "</div></div><p>Clock drift %.3e s/s. Clock jumps: %d.", qc.clockDrift, qc.clockJumpCount);
    for (int i = 0; i < std::min(qc.clockJumpCount, QC_MAX_LISTED); ++i)
        qcPrint(out, "<br>at %s: %.9f s", qcTimeText(qc.clockJumps[i].time).c_str(), qc.clockJumps[i].size);
    qcPrint(out, "</p><p>Receiver gaps (missing epochs): %d.", qc.gapCount);
    for (int i = 0; i < std::min(qc.gapCount, QC_MAX_LISTED); ++i)
        qcPrint(out, "<br>after %s: %.3f s missing", qcTimeText(qc.gaps[i].time).c_str(), qc.gaps[i].size);
    qcPrint(out, "</p><p>Epochs with event flags: %u.</p></section>", unsigned(qc.eventEpochs));
}

}  // namespace

void writeQcHtml(std::FILE* out, const QcState& qc, const QcRunInfo& run) {
    // The marker is written twice, in the title and in the heading, and goes through escaped both
    // times. It is kept apart from the qcPrint calls because those insert their arguments
    // unchanged.
    qcPrint(out, "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quality report ");
    escaped(out, qc.header.marker);
    qcPrint(out, "</title><style>%s</style></head><body><header><h1>Station quality report: ", STYLE_SHEET);
    escaped(out, qc.header.marker);
    std::fputs("</h1><p>", out);
    escaped(out, run.logName.c_str());
    if (qc.epochCount > 0)
        qcPrint(out, " &middot; %s to %s GPS time", qcTimeText(qc.firstEpoch).c_str(), qcTimeText(qc.lastEpoch).c_str());
    std::fputs("</p></header><main>", out);
    // The station table is still useful without observations, but the other sections would be
    // empty. This path writes its own closing tags, because it returns before the common end of
    // the page.
    if (qc.satelliteLines == 0) {
        qcPrint(out, "<section><h2>No observations</h2><p class=\"warn\">The observation file holds %u epochs and no "
                     "satellite observation: there is nothing to report.</p></section>", unsigned(qc.epochCount));
        headerSection(out, qc, run);
        std::fputs("</main></body></html>\n", out);
        return;
    }
    headerSection(out, qc, run);
    summaryCards(out, qc);
    std::fputs("<section><h2>Sky and tracking</h2><div class=\"figs\">", out);
    skyPlot(out, qc);
    std::fputs("</div><div class=\"figs\">", out);
    timeline(out, qc);
    std::fputs("</div></section>", out);
    elevationFigures(out, qc);
    slipTable(out, qc);
    clockSection(out, qc);
    std::fputs("</main></body></html>\n", out);
}
