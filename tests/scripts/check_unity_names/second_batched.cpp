// Alone, scaled(3) below halves 3.0; after first_batched.cpp in one batch it doubles 3.
namespace {

double scaled(double value) { return value / 2; }

}  // namespace

double second_scaled() { return scaled(3); }
