// What a screen reader announces for a window: its name, a longer description, and
// for a few windows a role other than the toolkit's own. wxWidgets 3.2 offers this on
// no Unix port, so each platform sets it on its native widget (accessibility_gtk.cpp);
// where nothing is set, a control keeps what the platform derives from its label.
#pragma once

#include <wx/string.h>

class wxWindow;

namespace accessibility {

enum class Role {
    SpinButton,  // an entry for a number that steps up and down
    StatusBar,   // the line that says what happens; its name is its text
    Redundant,   // a part that another window offers in full; screen readers skip it
};

void SetName(wxWindow* window, const wxString& name);
void SetDescription(wxWindow* window, const wxString& description);
void SetRole(wxWindow* window, Role role);

}  // namespace accessibility
