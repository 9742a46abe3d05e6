// Names, descriptions and roles for screen readers on Windows, through the toolkit's
// accessibility layer over MSAA (wxAccessible). What is not set here the system derives
// from the control, as before.
#include "accessibility.h"

#include <wx/window.h>

#if wxUSE_ACCESSIBILITY
#include <wx/access.h>

namespace accessibility {

namespace {

// Answers for the window itself where something was set, and leaves the rest, and
// every child, to the system's own object.
class Described : public wxAccessible {
public:
    explicit Described(wxWindow* window) : wxAccessible(window) {}

    wxAccStatus GetName(int childId, wxString* name) override
    {
        return Answer(childId, m_name, name);
    }
    wxAccStatus GetDescription(int childId, wxString* description) override
    {
        return Answer(childId, m_description, description);
    }
    wxAccStatus GetRole(int childId, wxAccRole* role) override
    {
        if (childId != wxACC_SELF || m_role == wxROLE_NONE)
            return wxACC_NOT_IMPLEMENTED;
        *role = m_role;
        return wxACC_OK;
    }

    wxString m_name;
    wxString m_description;
    wxAccRole m_role = wxROLE_NONE;

private:
    static wxAccStatus Answer(int childId, const wxString& text, wxString* answer)
    {
        if (childId != wxACC_SELF || text.empty())
            return wxACC_NOT_IMPLEMENTED;
        *answer = text;
        return wxACC_OK;
    }
};

Described* DescribedOf(wxWindow* window)
{
    auto* described = dynamic_cast<Described*>(window->GetAccessible());
    if (!described) {
        described = new Described(window);
        window->SetAccessible(described);
    }
    return described;
}

}  // namespace

void SetName(wxWindow* window, const wxString& name)
{
    if (!window)
        return;
    DescribedOf(window)->m_name = name;
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_NAMECHANGE, window, wxOBJID_CLIENT, wxACC_SELF);
}

void SetDescription(wxWindow* window, const wxString& description)
{
    if (!window)
        return;
    DescribedOf(window)->m_description = description;
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_DESCRIPTIONCHANGE, window, wxOBJID_CLIENT,
                              wxACC_SELF);
}

void SetRole(wxWindow* window, Role role)
{
    // MSAA has no role for a redundant part: it keeps the system's, and its name.
    if (!window || role == Role::Redundant)
        return;
    DescribedOf(window)->m_role =
        role == Role::SpinButton ? wxROLE_SYSTEM_SPINBUTTON : wxROLE_SYSTEM_STATUSBAR;
}

}  // namespace accessibility

#else

// A toolkit built without its accessibility layer: the system's own names stay.
namespace accessibility {

void SetName(wxWindow*, const wxString&)
{
}
void SetDescription(wxWindow*, const wxString&)
{
}
void SetRole(wxWindow*, Role)
{
}

}  // namespace accessibility

#endif
