// Pass 1: each parameter and ephemeris message goes to its store, in the dispatcher's order.
#include "nav/nav.h"

void dispatchNavPass1(NavState& nav, const Message& m, const LogInput& input, const EpochDate& current) {
    if (!m.taken) return;
    const LogRecord* rec = input.records.rec;
    NavParams& p = nav.params;
    EphemerisStore& s = nav.store;
    if (isMessage(m, "IU")) storeNavicUtc(p, rec[REC_IU].bytes, current);
    else if (isMessage(m, "GE")) storeGpsEphemeris(s.gps, rec[REC_GE].bytes, rec[REC_GE].length, current);
    else if (isMessage(m, "IE")) storeNavicEphemeris(s.navic, rec[REC_IE].bytes, current);
    else if (isMessage(m, "NU")) storeGlonassTime(p, rec[REC_NU].bytes, current);
    else if (isMessage(m, "UO")) storeGpsUtc(p, rec[REC_UO].bytes, current);
    else if (isMessage(m, "IO")) storeGpsIono(p, rec[REC_IO].bytes, current);
    else if (isMessage(m, "II")) storeNavicIono(p, rec[REC_II].bytes, current);
    else if (isMessage(m, "CI")) storeBeidouIono(p, rec[REC_CI].bytes, current, s.beidou);
    else if (isMessage(m, "NE")) storeGlonassEphemeris(s.glonass, rec[REC_NE].bytes, rec[REC_NE].length, current);
    else if (isMessage(m, "EN")) storeGalileoEphemeris(s.galileo, rec[REC_EN].bytes, current);
    else if (isMessage(m, "EU")) storeGalileoUtc(p, rec[REC_EU].bytes, current);
    else if (isMessage(m, "CN")) storeBeidouEphemeris(s.beidou, rec[REC_CN].bytes, rec[REC_CN].length, current);
    else if (isMessage(m, "CU")) storeBeidouUtc(p, rec[REC_CU].bytes, current);
    else if (isMessage(m, "QE")) storeGpsEphemeris(s.qzss, rec[REC_QE].bytes, rec[REC_QE].length, current);
    else if (isMessage(m, "QU")) storeQzssUtc(p, rec[REC_QU].bytes, current);
    else if (isMessage(m, "QI")) storeQzssIono(p, rec[REC_QI].bytes, current);
    else if (isMessage(m, "WE")) storeSbasEphemeris(s.sbas, rec[REC_WE].bytes);
    else if (isMessage(m, "WU")) storeSbasUtc(p, rec[REC_WU].bytes, current);
}
