// Every warning and error line the program writes to stderr.
#ifndef WARNINGS_H
#define WARNINGS_H

#include "CosmeticManager.h"

#include <iosfwd>
#include <string>

// Every warning and error line that the console writes to the error
// stream, with the words for each failure. Each function writes whole
// lines, each ended with a newline and a flush, to the stream it is given
// and nothing else; the caller flushes standard output first where the
// order of the two streams matters. A failed write only sets the stream's
// state.
namespace warnings {

// The words for why the system refused a file, in the user's language:
// 权限不足, 磁盘空间不足, 只读, 设备读写出错 and the like, or the
// system's own code (errno, GetLastError()) where there are no words for
// it. The one table of causes: every message that names a cause takes
// its words from here. The words are written to a stream as they stand,
// with nothing allocated, so that a warning still reaches the user when
// memory has run out. The cause must outlive the words.
struct CauseWords {
    const platform::Result& cause;
    bool unsure; // couldNotTell()
};
std::ostream& operator<<(std::ostream& err, const CauseWords& words);
CauseWords causeOf(const platform::Result& cause);
// The words for a check that could not be made: the system's answer was
// an error, so whether the file was changed is not known.
CauseWords couldNotTell(const platform::Result& cause);

// The save after a change failed: the change lives only in memory. The
// line names the cause (causeOf()) unless saveFindings() gave a line for it.
void unsavedChange(std::ostream& err, const SaveResult& save);

// The save at the end of the run failed; its cause as for unsavedChange().
// The line names the rescue copy by its full path and says how to put it
// back, or, when none could be written, a second line says so and why.
void unsavedAtQuit(std::ostream& err, const SaveResult& save,
                   const RescueResult& rescue);

// What a save found and why it fell short: another program's change (the
// file removed and written anew, or changed and backed up); the change in
// the file but not confirmed on the disk; the data path made to lead
// elsewhere; the file-size limit. A line for each; nothing for a plain
// save or a failure of another cause.
void saveFindings(std::ostream& err, const SaveResult& save);

// The input ended while the dialog `operation` ("添加化妆品") still
// waited for an answer: nothing of it was stored.
void inputEndedInDialog(std::ostream& err, const char* operation);

// Standard input could not be read (`cause`: the system's): the run ends
// here, saved as at the end of the input.
void unreadableInput(std::ostream& err, const platform::Result& cause);

// Standard output could not be written; `saved` says whether the data
// file was saved all the same.
void lostOutput(std::ostream& err, bool saved);

// What a load that went ahead found: the lines of records that could not
// be read (and whether the file was backed up), dates the console would
// refuse, names that are not UTF-8 (the first few of each, and how many),
// no lock on this file system, other hard links. A line for each finding,
// nothing for a clean load.
void loadFindings(std::ostream& err, const LoadReport& report);

// Why the run does not start; `report.failure` is not LoadFailure::none.
// A read error names the system's cause where the report has one.
void refusedStart(std::ostream& err, const LoadReport& report);

} // namespace warnings

#endif
