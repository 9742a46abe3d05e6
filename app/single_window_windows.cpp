// On Windows every start opens its window, as before: the window there has no
// session-wide name to claim yet.
#include "single_window.h"

DesktopClaim ClaimDesktopWindow(const std::string&, std::function<void()>)
{
    return DesktopClaim::Unshared;
}

void ReleaseDesktopWindow()
{
}
