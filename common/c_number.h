#pragma once
// Number reading that does not follow the process locale.
namespace gp {

// strtod in the C locale: "." is the decimal point whatever LC_NUMERIC says.
double strtodC(const char* text, char** end);

// strtodC from the first character of `text`: true for a finite number, then
// in `out`. `end` (when given) gets the stop point either way; it is `text`
// when nothing converted.
bool readFiniteC(const char* text, double& out, const char** end = nullptr);

}  // namespace gp
