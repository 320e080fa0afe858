// Observation header metadata: the header options checked against their RINEX widths, and the
// station lines the header writes (an option's value over the log's).
#pragma once

#include <string>
#include <string_view>

#include "app/settings.h"
#include "log/log.h"
#include "rinex_obs/rinex_obs.h"

// Empty when every header option fits its RINEX field, else the message that ends the run
// (it names the option and the width).
std::string checkHeaderOptions(const RunSettings& settings);

// The antenna type as "ANT # / TYPE" columns 21-40 hold it. Trailing blanks dropped; a text of
// up to 20 characters as it is; a longer model + blanks + 4-character radome in the IGS layout
// (model in 16 columns, radome in the last 4); any other longer text cut at 20 (cut = true).
struct AntennaTypeField {
    std::string text;
    bool cut = false;
};
AntennaTypeField antennaTypeField(std::string_view type);

// Fills the station texts, the antenna number and type and the comments of the header input:
// each option part that was given over the log's value.
void fillStationLines(ObsHeaderInput& in, const RunSettings& settings, const SiteInfo& site);

// Empty, or the standard-error note that the log's antenna type was cut to fit its field.
std::string antennaCutNote(const RunSettings& settings, const SiteInfo& site);
