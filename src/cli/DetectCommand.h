#pragma once

class CliOutput;
struct CliOptions;

// "yunfanrf-cli detect": opens the port and tries the adapter modes and line speeds
// with the query frame until the module answers (session/Detect.h), then prints the
// options to use with that module: "--port … --baud … --mode … --type …". The type is
// the replies' where they tell it, the command line's otherwise.
// Exit codes: 0 found, 1 no answer at any setting, 3 the port, 130 Ctrl+C.
int runDetect(const CliOptions &o, CliOutput &out);
