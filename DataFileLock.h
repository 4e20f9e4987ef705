#ifndef DATA_FILE_LOCK_H
#define DATA_FILE_LOCK_H

#include <string>

// Keeps two runs from working on one data file at once. The lock is an
// advisory lock on the directory that holds the file the data path leads
// to (symbolic links followed), so it adds no file, survives the renames of
// every save, and is dropped by the kernel however the process ends.
class DataFileLock {
  public:
    enum class Result {
        acquired,      // this object holds the lock until it is destroyed
        heldElsewhere, // another open of that directory holds it
        unsupported    // the directory cannot be opened or locked here
    };

    DataFileLock() = default;
    // Releases the lock, if held.
    ~DataFileLock();
    DataFileLock(const DataFileLock&) = delete;
    DataFileLock& operator=(const DataFileLock&) = delete;

    // Tries once, without waiting, to lock for the data file at `dataPath`.
    // On `unsupported` (for example ENOLCK or EOPNOTSUPP) the caller goes
    // on without the lock.
    Result acquire(const std::string& dataPath);

  private:
    int fd = -1;
};

#endif
