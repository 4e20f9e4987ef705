// Every warning and error line the program writes to stderr.
#ifndef WARNINGS_H
#define WARNINGS_H

#include "CosmeticManager.h"

#include <iosfwd>

// Every warning and error line that the console writes to the error
// stream, with the words for each failure. Each function writes whole
// lines, each ended with a newline and a flush, to the stream it is given
// and nothing else; the caller flushes standard output first where the
// order of the two streams matters. A failed write only sets the stream's
// state.
namespace warnings {

// The save after a change failed: the change lives only in memory.
void unsavedChange(std::ostream& err);

// The save at the end of the run failed.
void unsavedAtQuit(std::ostream& err);

// What a save found and why it fell short, where that has words of its
// own: another program's change (the file removed and written anew, or
// changed and backed up); the change in the file but not confirmed on the
// disk; the data path made to lead elsewhere; the file-size limit. A line
// for each; nothing for a plain save or a plain failure.
void saveFindings(std::ostream& err, const SaveResult& save);

// Standard output could not be written; `saved` says whether the data
// file was saved all the same.
void lostOutput(std::ostream& err, bool saved);

// What a load that went ahead found: a damaged record (and whether the
// file was backed up), no lock on this file system, other hard links. A
// line for each finding, nothing for a clean load.
void loadFindings(std::ostream& err, const LoadReport& report);

// Why the run does not start; `failure` is not LoadFailure::none.
void refusedStart(std::ostream& err, LoadFailure failure);

} // namespace warnings

#endif
