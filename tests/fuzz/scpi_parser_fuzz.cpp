// libFuzzer target: every SCPIParser operation on one reply line. The input
// is copied to a buffer of exactly its size, so a read past the given length
// is caught by AddressSanitizer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/scpi_models.h"
#include "acquisition/scpi_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> buf(data, data + size);
    const char* text = buf.data();
    SCPIParser p;
    p.swapDiodeContinuity = size > 0 && (data[0] & 1);
    // A model row picked by the first byte, or none.
    if (size > 0 && (data[0] & 2)) p.model = &gp::kScpiModels[(data[0] >> 2) % gp::kScpiModels.size()];
    // A reading of a model with an overload bound is below it or the
    // overload value, with its sign.
    auto boundValueOk = [&](double v) {
        return p.model == nullptr || p.model->overloadFrom <= 0 || std::fabs(v) < p.model->overloadFrom ||
               std::fabs(v) == kScpiOverloadValue;
    };

    MeasurementData reading;
    if (p.parseLine(text, size, reading) && (!std::isfinite(reading.value) || !boundValueOk(reading.value)))
        std::abort();
    MeterMode mode;
    p.parseFUNC(text, size, mode);
    double v = 0;
    if (p.parsePSUValue(text, size, SCPIParser::Unit::Volts, v) && !std::isfinite(v)) std::abort();
    SCPIParser::PSUAllInfo info;
    p.parsePSUAllInfo(text, size, info);
    SCPIParser::DMMConfResult conf;
    if (p.parseDMMConf(text, size, conf) && (!std::isfinite(conf.value) || !boundValueOk(conf.value)))
        std::abort();
    p.stringToMode(text, size);
    std::string idn;
    if (p.parseIDN(text, size, idn) && idn.size() != size) std::abort();
    // A reading reply never sets the mode.
    const MeterMode before = p.currentMode;
    SCPIParser::Reply reply = p.parseReply(text, size, SCPIParser::Query::Reading);
    if (reply.kind == SCPIParser::Reply::Kind::Mode || p.currentMode != before) std::abort();
    if (reply.kind == SCPIParser::Reply::Kind::Reading && !std::isfinite(reply.reading.value)) std::abort();
    reply = p.parseReply(text, size, SCPIParser::Query::Function);
    if (reply.kind == SCPIParser::Reply::Kind::Reading && !std::isfinite(reply.reading.value)) std::abort();
    SCPIParser::parseDeviceType(std::string(text, size));
    SCPIParser::isOwonFamilyIdn(std::string(text, size));
    return 0;
}
