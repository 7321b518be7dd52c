#pragma once

// The program's start-up sequence, message loop and end.
int runApplication(int argc, char **argv);
