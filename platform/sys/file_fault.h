// Faults that tests inject into the file layer: a full disk, a flush the
// device refuses, a folder that takes no new file, a rename or an open that
// fails. An armed fault fails one call of its operation, after a number of
// calls that pass, with a system error number, exactly as the system would
// fail it; the layer's callers cannot tell the difference. Nothing but
// tests arms a fault, and an unarmed layer costs one atomic load per call.
//
// Typical use in a test:
//     platform::FileFaultScope faults;            // clears them at the end
//     faults.arm(platform::FileFault::WRITE, ENOSPC);
//     EXPECT_FALSE(db->save());
// Faults are process-wide; a test that arms one owns the file layer while
// it runs.
#pragma once

namespace quil::platform {

enum class FileFault {
    CREATE, // a save's new temporary file
    OPEN, // opening a file by name, any disposition
    WRITE,
    FLUSH, // the flush to disk of a file's data
    RENAME,
};

// The call after `skip` passing calls of the operation fails with error (an
// errno value such as ENOSPC); a fault armed again replaces the earlier one.
void inject_file_fault(FileFault operation, int error, int skip = 0);
void clear_file_faults();
// For the file layer: the error the present call of the operation must fail
// with, or 0 when it goes on. Each armed fault is taken once.
int take_file_fault(FileFault operation);

// Clears every fault when it goes.
class FileFaultScope {
public:
    FileFaultScope() = default;
    FileFaultScope(const FileFaultScope&) = delete;
    FileFaultScope& operator=(const FileFaultScope&) = delete;
    ~FileFaultScope() { clear_file_faults(); }
    void arm(FileFault operation, int error, int skip = 0)
    {
        inject_file_fault(operation, error, skip);
    }
};

} // namespace quil::platform
