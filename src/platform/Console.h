#pragma once

// The console the programs print to. On Windows a program with a window has no
// console of its own, and a console program prints in the console's code page.
namespace Console {

// yunfanrf-cli: the console shows what the program prints as UTF-8. The console's own
// code page comes back when the program ends (also by Ctrl+C or Ctrl+Break).
void useUtf8Output();
// The window program: what it prints (--help, --version, errors at start) reaches the
// console it was started from, unless its output is redirected.
void attachToParentConsole();

} // namespace Console
