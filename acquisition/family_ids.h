#pragma once
// How an identification text begins for each family: what a worker writes
// first in the ids it builds, and what the readers of an id match. Each ends
// in the comma after the maker but the AVHzY ones: every AVHzY id begins
// "AVHzY", a named C3's "AVHzY," (the others are kAvhzyUnnamedC3Id and
// kAvhzyLegacyId, avhzy_frames.h).

inline constexpr char kOwonIdPrefix[] = "OWON,";
inline constexpr char kPldIdPrefix[] = "PLD,";
inline constexpr char kMbmIdPrefix[] = "MBM,";
inline constexpr char kUulIdPrefix[] = "2UUL,";
inline constexpr char kIbridgeIdPrefix[] = "Qianli,";
inline constexpr char kAvhzyIdPrefix[] = "AVHzY";
inline constexpr char kAvhzyNamedIdPrefix[] = "AVHzY,";
inline constexpr char kRidenIdPrefix[] = "Riden,";
inline constexpr char kQ7IdPrefix[] = "Orvik,";
inline constexpr char kUnitIdPrefix[] = "UNIT,";
