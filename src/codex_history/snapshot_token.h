#pragma once
// The snapshot token of a plan: a SHA-256 over every value that the plan read and would change, so
// that an apply can tell whether anything changed since the preview.
#include <optional>
#include <string>

namespace orvane {

struct HistoryMigrationPlan;

std::string compute_snapshot_token(const HistoryMigrationPlan& plan);

// Renderings fed into the token: an integer in decimal, a double in its shortest round-trip form with at
// least one digit after the point ("1700000000.0"), exponent form below 1e-4 and from 1e16 ("1e16").
std::string render_double(double value);
std::string render_nullable_int(const std::optional<int64_t>& value);
std::string render_nullable_double(const std::optional<double>& value);

}  // namespace orvane
