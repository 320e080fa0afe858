// Reads a log built in a test back through the converter's own reader.
#pragma once

#include <functional>
#include <string>

#include "log/log.h"
#include "support/message_writer.h"

// Writes the log into the test's scratch folder and reads it message by message, as one pass
// of the converter does; each taken message is handed to onMessage after it was stored.
void readBuiltLog(const LogBuilder& log, const std::string& testName, LogInput& input,
                  const std::function<void(const Message&)>& onMessage);
