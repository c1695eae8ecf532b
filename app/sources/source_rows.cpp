/*
 * Builds the five rows as pointers into the given DeviceWorkers, which must outlive them, with
 * requested, started and forced still false.
 */
#include "app/sources/source_rows.h"

bool SourceRow::live() const {
    // Read once, so both comparisons below judge the same value even if the status changes
    // meanwhile.
    const WorkerStatus s = status();
    return running() && (s == WorkerStatus::Connected || s == WorkerStatus::Busy);
}

SourceRows sourceRowsFor(const DeviceWorkers& w) {
    using F = SourceFlags;
    //        kind                worker      title         hot plug      serial reconnect  withdrawn
    return {{{SourceKind::Ble, &w.ble, {F::Either, F::Forced, F::Forced, false}},
             {SourceKind::Fnirsi, &w.fnirsi, {F::Requested, F::Requested, F::Requested, false}},
             {SourceKind::Unit, &w.unit, {F::Requested, F::Either, F::Requested, true}},
             {SourceKind::Q7, &w.q7, {F::Either, F::Either, F::Either, true}},
             {SourceKind::Usbtmc, &w.usbtmc, {F::Requested, F::Requested, F::Requested, true}}}};
}
