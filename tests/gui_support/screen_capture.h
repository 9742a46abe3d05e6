// Writes a rectangle of the screen to a PNG file with ImageMagick's import. wxScreenDC
// under GTK3 sometimes reads the screen as all black once input has been simulated;
// the X server's own image of the root window is reliable.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/utils.h>

namespace gui {

inline bool CaptureRootWindow(const wxRect& rect, const wxString& pngFile)
{
    const wxString geometry =
        wxString::Format("%dx%d+%d+%d", rect.width, rect.height, rect.x, rect.y);
    const wxString target = "png:" + pngFile;
    const wxScopedCharBuffer geometryText = geometry.utf8_str();
    const wxScopedCharBuffer targetText = target.utf8_str();
    const char* const argv[] = {"import", "-silent", "-window", "root", "-crop",
                                geometryText.data(), "+repage", targetText.data(), nullptr};
    return wxExecute(argv, wxEXEC_SYNC | wxEXEC_NOEVENTS) == 0;
}

}  // namespace gui
