// Following the data path one name at a time, from a directory held open.
#include "PathWalk.h"

#include <utility>
#include <vector>

using platform::Directory;
using platform::Result;
using platform::Status;
using platform::Step;

WalkOutcome PathWalk::stop(Result cause) {
    why = cause;
    return WalkOutcome::failed;
}

// For "a/b/c", a and b go through enter() and c is looked at here. Links make this recursive:
// enter() and follow() call back into walk(), so `end` is filled by the innermost walk that
// reaches the target.
WalkOutcome PathWalk::walk(const Directory& from, const std::string& path,
                           bool followLast, WalkEnd& end) {
    Directory held; // where the walk is, once it left `from`
    const Directory* at = &from;
    if (const std::string root = platform::rootOf(path); !root.empty()) {
        if (const Result opened = platform::openRoot(root, from, held);
            !opened.ok()) {
            return stop(opened);
        }
        at = &held;
    }
    const std::vector<std::string> names = platform::namesOf(path);
    if (names.empty()) {
        return stop(Result(Status::notRegularFile)); // a directory
    }
    // Written as i + 1 so the last name is left out; with a single name the loop does not run and
    // `at` stays put.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        Directory next;
        if (const WalkOutcome entered = enter(*at, names[i], next);
            entered != WalkOutcome::reached) {
            return entered;
        }
        // enter() fills a separate `next` because `at` may point to `held`, which has to stay open
        // until the step from it is done.
        held = std::move(next);
        at = &held;
    }
    Step last;
    const Result found = platform::stepInto(*at, names.back(), last);
    // A missing last name still counts as reached, reported through end.missing; a missing
    // directory earlier on the way fails in enter().
    if (!found.ok() && found != Status::missing) {
        return stop(found);
    }
    if (found.ok() && last.state.symbolicLink && followLast) {
        return follow(*at, last, end);
    }
    // `from` is borrowed and cannot be moved into `end`, so stepping to "." yields a directory
    // that `end` can own.
    if (at == &from) { // the end's directory is held on its own too
        Step same;
        if (const Result opened = platform::stepInto(from, ".", same);
            !opened.ok()) {
            return stop(opened);
        }
        held = std::move(same.directory);
    }
    end.parent = std::move(held);
    end.name = names.back();
    end.last = std::move(last);
    end.missing = !found.ok();
    return WalkOutcome::reached;
}

WalkOutcome PathWalk::follow(const Directory& from, const Step& link,
                             WalkEnd& end) {
    // The count is shared by nested links and by later walks of the same object, and is never
    // reset: the 41st link fails.
    if (--linksLeft < 0) {
        return stop(Result(Status::failed)); // a loop of links
    }
    // The link's text is resolved from the directory that holds the link. Further links at its end
    // are followed too, each passing its own owner check.
    if (const WalkOutcome reached = walk(from, link.link, true, end);
        reached != WalkOutcome::reached) {
        return reached;
    }
    const std::uint32_t owner = link.state.owner;
    // With current user 1000, a link of user 1001 passes only if its final target exists and
    // belongs to 1001. The unsafeLink outcome leaves cause() unchanged.
    const bool safe = owner == platform::currentUser() ||
                      (!end.missing && end.last.state.owner == owner);
    return safe ? WalkOutcome::reached : WalkOutcome::unsafeLink;
}

WalkOutcome PathWalk::enter(const Directory& from, const std::string& name,
                            Directory& next) {
    Step step;
    if (const Result found = platform::stepInto(from, name, step);
        !found.ok()) {
        return stop(found);
    }
    if (step.state.directory) {
        next = std::move(step.directory);
        return WalkOutcome::reached;
    }
    if (!step.state.symbolicLink) {
        return stop(Result(Status::missing)); // no directory on the way
    }
    WalkEnd end;
    if (const WalkOutcome reached = follow(from, step, end);
        reached != WalkOutcome::reached) {
        return reached;
    }
    // follow() also succeeds on a missing target or a plain file, neither of which can be walked
    // through.
    if (end.missing || !end.last.state.directory) {
        return stop(Result(Status::missing));
    }
    next = std::move(end.last.directory);
    return WalkOutcome::reached;
}
