// SPDX-License-Identifier: MIT
#include "watcher/lights_record.h"

#include <cstdio>

namespace glowdance {
namespace {

// Renders one light record as a text line with aligned columns or as a JSON object, each built in
// a fixed stack buffer.
const char* OnOff(bool On) {
    return On ? "on " : "off";
}

const char* TrueFalse(bool On) {
    return On ? "true" : "false";
}

} // namespace

std::string FormatText(const LightsLine& Line) {
    char buffer[80];
    // OnOff pads "on" to three characters to keep the next column in place; Scroll comes last and
    // needs no padding.
    std::snprintf(buffer, sizeof buffer, "%8llu ms  Num %s  Caps %s  Scroll %s",
                  static_cast<unsigned long long>(Line.Ms), OnOff(Line.Num), OnOff(Line.Caps),
                  Line.Scroll ? "on" : "off");
    return buffer;
}

std::string FormatJson(const LightsLine& Line) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, R"({"ms":%llu,"num":%s,"caps":%s,"scroll":%s})",
                  static_cast<unsigned long long>(Line.Ms), TrueFalse(Line.Num),
                  TrueFalse(Line.Caps), TrueFalse(Line.Scroll));
    return buffer;
}

} // namespace glowdance
