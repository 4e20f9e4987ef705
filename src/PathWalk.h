// Following the data path one name at a time, from a directory held open.
#ifndef PATH_WALK_H
#define PATH_WALK_H

#include "platform/Platform.h"

#include <string>

// Where a walk along a path ended: the directory that holds its last name
// (held open), that name, and what stands there (`missing`: nothing).
struct WalkEnd {
    platform::Directory parent;
    std::string name;
    platform::Step last;
    bool missing = false;
};

enum class WalkOutcome {
    reached,    // `end` is where the path leads
    unsafeLink, // a link of another user leads to what is not that user's
    failed      // the walk stopped; `cause` says why (`missing` when a
                // directory on the way is not there or is no directory)
};

// Walks a path from a held directory, each name looked at once through
// platform::stepInto(), the symbolic links met on the way (and at the end,
// when asked) followed from the text read from the very link looked at, up
// to 40 of them. A link that another user owns is followed only to a
// directory or file of that same user, on the way as at the end, so that a
// planted link never leads the run to what its owner could not change.
// Nothing is opened again by its path text: the directories of the walk
// are the ones it keeps.
class PathWalk {
  public:
    WalkOutcome walk(const platform::Directory& from, const std::string& path,
                     bool followLast, WalkEnd& end);
    // Follows the link `link`, which stands in `from`.
    WalkOutcome follow(const platform::Directory& from,
                       const platform::Step& link, WalkEnd& end);
    const platform::Result& cause() const { return why; }

  private:
    WalkOutcome enter(const platform::Directory& from, const std::string& name,
                      platform::Directory& next);
    WalkOutcome stop(platform::Result cause);

    int linksLeft = 40;
    platform::Result why;
};

#endif
