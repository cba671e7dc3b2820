// The fixture pair of scripts/check-unity-names (not built): two sources with a file-local helper of
// one name and other parameters. Batched together they compile, and the call in second_batched.cpp
// binds to this file's helper, an exact match for its int argument.
namespace {

int scaled(int value) { return value * 2; }

}  // namespace

int first_scaled(int value) { return scaled(value); }
