// SET, SHOW and STATUS: the command loop's handlers for the settings.
#pragma once

namespace tolvar {

class Program;

// Hooks SET, SHOW and STATUS into the program's command table.
void install_settings_commands(Program& program);

bool set_command(Program& program);
bool show_command(Program& program);
bool status_command(Program& program);

}  // namespace tolvar
