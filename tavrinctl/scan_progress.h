// The progress of a power scan on standard error: a bar drawn over itself on a
// terminal, one plain line per poll anywhere else (a log file, a pipe).
#ifndef TAVRIN_TAVRINCTL_SCAN_PROGRESS_H
#define TAVRIN_TAVRINCTL_SCAN_PROGRESS_H

#include <iosfwd>

namespace tavrinctl {

class ScanProgress {
public:
    ScanProgress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

    // The frequency being measured, in MHz.
    void show(float mhz);
    void finish();
    // So that a message that follows starts on a line of its own.
    void abandon();

private:
    std::ostream& err_;
    bool terminal_;
    bool drawn_ = false;
};

}  // namespace tavrinctl

#endif
