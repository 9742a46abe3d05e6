// The tool as users start it: the window on the transmitters this computer has.
#include "gui.h"

wxIMPLEMENT_APP(MyApp);
