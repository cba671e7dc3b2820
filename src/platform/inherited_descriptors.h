#pragma once
// Descriptors this process was started with beyond the standard three belong to whoever started it: a
// launcher that leaked its own, or a restart that hands over the instance's lock and socket. None of
// them may reach the programs this process runs (a leaked pipe would never see its end while a
// program holds it), so the first thing the process does is mark each one close-on-exec. They stay
// open here: a hand-over is checked and kept (or closed) by the single instance, and what a library
// opened before `main` keeps working.
namespace orvane::platform {

void keep_inherited_descriptors_from_programs();

}  // namespace orvane::platform
