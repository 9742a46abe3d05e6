// Names, descriptions and roles for screen readers on GTK: set on the ATK object of
// the native widget, which the AT-SPI bridge of GTK hands to the screen reader.
#include "accessibility.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace accessibility {

namespace {

AtkObject* AccessibleOf(wxWindow* window)
{
    GtkWidget* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

}  // namespace

void SetName(wxWindow* window, const wxString& name)
{
    if (AtkObject* object = AccessibleOf(window))
        atk_object_set_name(object, name.utf8_str());
}

void SetDescription(wxWindow* window, const wxString& description)
{
    if (AtkObject* object = AccessibleOf(window))
        atk_object_set_description(object, description.utf8_str());
}

void SetRole(wxWindow* window, Role role)
{
    AtkObject* object = AccessibleOf(window);
    if (!object)
        return;
    switch (role) {
    case Role::SpinButton:
        atk_object_set_role(object, ATK_ROLE_SPIN_BUTTON);
        break;
    case Role::StatusBar:
        atk_object_set_role(object, ATK_ROLE_STATUSBAR);
        break;
    case Role::Redundant:
        atk_object_set_role(object, ATK_ROLE_REDUNDANT_OBJECT);
        break;
    }
}

}  // namespace accessibility
