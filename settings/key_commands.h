// SET KEY and SHOW KEY: the commands over the key definition table.
#pragma once

#include "parser/command_line.h"
#include "parser/comnd.h"
#include "pc/key_definitions.h"
#include "pc/platform.h"

namespace tolvar {

// SET KEY, after the parameter keyword: key name, then the definition on a
// line of its own with the prompt "Definition string: ".
bool set_key_command(Comnd& comnd, CommandLine& line, KeyDefinitions& keys);
// SHOW KEY: confirmation, then one key press and its code and definition.
bool show_key_command(Comnd& comnd, Platform& platform, const KeyDefinitions& keys);

}  // namespace tolvar
