// The menu loop and its dialogs, on the streams they are given.
#ifndef CONSOLE_MENU_H
#define CONSOLE_MENU_H

#include "CosmeticManager.h"

#include <iostream>

// Writes the menu, headed by today's date, ending with the prompt.
void displayMenu(std::ostream& out = std::cout);

// Runs the whole console session on `manager`: loads the data file, then
// serves menu choices read from `in` until the user quits or the input
// ends, and saves once more. Warnings and errors go to `err`. Returns the
// exit status: 0 after a successful final save, 1 when it failed, when `out`
// could not be written (a line on `err` says so, after the save), or when
// the data file could not be loaded (then only `err` is written: one line,
// and the menu is never shown). A price is read as PriceText.h says; a name
// that holds a control character (TerminalText.h) is an invalid answer.
// `inputFailure`, when given, tells why `in` ended (platform::Streams): a
// read that failed ends the run as the end of the input does, with a line
// on `err` before the save, and the status is 1.
int runConsole(CosmeticManager& manager, std::istream& in, std::ostream& out,
               std::ostream& err,
               const platform::Result* inputFailure = nullptr);

#endif
