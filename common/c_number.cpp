#include "common/c_number.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

#include <locale.h>

namespace gp {

double strtodC(const char* text, char** end) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, c);
}

bool readFiniteC(const char* text, double& out, const char** end) {
    char* stop = nullptr;
    const double v = strtodC(text, &stop);
    if (end) *end = stop;
    if (stop == text || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace gp
