/*
 * The program's entry point: the platform layer's run decides the exit status.
 */
#include "platform/run.h"

int main(int argc, char** argv) { return orvane::platform::run(argc, argv); }
