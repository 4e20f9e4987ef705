// What the command line asks of the program: the menu, its help or its version.
#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

#include <iosfwd>

// The program takes no arguments of its own but these two, each alone:
// "--help" and "--version". Every other command line starts the menu as
// an empty one does (a file dropped on the program's icon passes its path,
// which is ignored).
enum class Request { menu, help, version };

// What `argc` and `argv`, as main() receives them, ask for.
Request requestOf(int argc, const char* const argv[]);

// Writes the help or the version (not Request::menu) to `out` and flushes
// it; touches no file. The exit status: 0, or 1 when `out` could not be
// written (a line on `err` says so).
int answer(Request request, std::ostream& out, std::ostream& err);

#endif
