// help: tavrinctl's help, or one command's.
#include "session.h"
#include "values.h"

namespace tavrinctl {

// Prints the general help when no command is named, else the help of the first argument alone; an
// unknown name throws UsageError listing the commands.
int run_help(Session& s)
{
    if (s.cl.args.empty()) {
        print_general_help(s.out);
        return kExitOk;
    }
    const Command* command = find_command(s.cl.args[0]);
    if (!command)
        throw UsageError{"unknown command " + quoted(s.cl.args[0]) + "; the commands are " +
                         command_names()};
    print_command_help(s.out, *command);
    return kExitOk;
}

}  // namespace tavrinctl
