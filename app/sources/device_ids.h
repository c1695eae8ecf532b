#pragma once
// Device identification texts: "brand,model,serial,..." lines as an
// instrument's *IDN? reply gives them or a worker builds them.
#include <string>

#include "acquisition/device_kinds.h"

// Removes every CR and LF and trims leading and trailing blanks and TABs; for
// every one-line value that comes from a file, the command line or a device.
std::string sanitizeConfigOneLineValue(const std::string& value);

// Field 2 (the model), with surrounding LF, CR and blanks removed.
std::string extractModelName(const std::string& deviceId);
// The model as titles and the device list name it: the worker's model name
// beside the id (MeterState::deviceModel) when it has one, else field 2.
std::string shownModelName(const std::string& deviceId, const std::string& deviceModel);
// The name of an AVHzY meter whose identification has no model field:
// "AVHzY CT-2" for the meter read with the legacy request, else "AVHzY C3".
const char* avhzyMeterName(const std::string& deviceId);
// An instrument as the device list names it: its model (the whole id when
// it has none) and serial number, "on" and the port's name
// ("XDM1041 24010004 on ttyUSB1"); a serial number that is the port's name
// is not repeated. `name` replaces the model when not empty.
std::string instrumentOnPort(const std::string& deviceId, const std::string& port, const std::string& name = {});
// Where this window's connected serial instrument is named: its entry in the
// device list (OPEN METER) or the window title.
enum class DeviceNameIn { DeviceList, Title };
// That instrument's name there: its kind's name for the place where the kind
// has one (DeviceKind::listName, titleName), else its model
// (shownModelName), else an AVHzY meter's avhzyMeterName; with none of these
// the device list says "OWON" and the title names nothing.
std::string serialDeviceName(DeviceNameIn where, DeviceType type, const std::string& deviceId,
                             const std::string& deviceModel);
// Field 3 (the serial number), trimmed like the model; empty with fewer than
// two commas.
std::string ridenSerialField(const std::string& deviceId);
// A Riden RD60xx supply: "Riden," and a model of at least 5 characters
// beginning "RD60".
bool ridenDeviceIdIsRd60xxFamily(const std::string& deviceId);
// Whether a candidate identification text is the bound device: equal after
// sanitising and lower-casing, or the same model and non-empty serial.
bool deviceIdBindMatch(const std::string& bindId, const std::string& candidateId);
// The name the background probe gives the family of `bindId` when that
// family's ids are not read by the probe (PLD, MBM, 2UUL, AVHzY); null for
// any other id.
const char* bindFamilyProbedName(const std::string& bindId);
// Whether `candidateId` is of the same such family as `bindId`.
bool sameBindFamily(const std::string& bindId, const std::string& candidateId);
// The serial part of a window title: field 3 with trailing LF, CR and blanks
// and leading blanks removed; empty with fewer than two commas.
std::string titleSerialField(const std::string& deviceId);
// A port as the device list names it: its path under /dev ("ttyUSB0",
// "pts/32"), or the last part of any other path.
std::string shownPortName(const std::string& port);
// The probe's name of an OWON-family instrument from its "*IDN?" reply: field
// 2 with trailing LF, CR and blanks and leading blanks removed; "OWON" when
// that leaves nothing.
std::string owonProbeName(const std::string& idnReply);
