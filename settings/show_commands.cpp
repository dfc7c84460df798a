// SHOW, STATUS and HANGUP: the commands of the settings block that change
// nothing in it.
#include <array>
#include <string>
#include <string_view>

#include "settings/key_commands.h"
#include "settings/settings_commands.h"
#include "settings/status_text.h"

namespace tolvar {

namespace {

constexpr Keyword kShowChoices[] = {{"KEY", 0}, {"MACRO", 1}};
constexpr KeywordTable kShowTable{kShowChoices};
static_assert(kShowTable.sorted());

}  // namespace

bool SettingsCommands::show_command() {
  uint16_t choice = 0;
  // The keyword's value picks the handler. SHOW MACRO reads the rest of the line itself, so
  // nothing is confirmed here.
  if (!comnd_.keyword(kShowTable, nullptr, choice)) return false;
  if (choice == 0) return show_key_command(comnd_, platform_, keys_);
  return show_macro();
}

bool SettingsCommands::status_command() {
  if (!comnd_.confirm()) return false;
  show("\r\n");
  // check_in_use_ refers to the protocol's own variable, so STATUS shows the type now in force,
  // which can differ from the requested settings_.block_check_type.
  show(build_status_text(settings_, check_in_use_, port_.current_line().modem_lines()));
  show(extension_status_text(settings_.extension, extension_agreed_));
  return true;
}

bool SettingsCommands::hangup_command() {
  if (!comnd_.confirm()) return false;
  PortGuard guard(port_);
  // When the guard tests false the hang-up is skipped, yet the command still returns true: false
  // is kept for a line that was not confirmed.
  if (guard) port_.hang_up(true);
  return true;
}

bool SettingsCommands::show_macro() {
  std::array<uint8_t, CommandLine::kSize> text{};
  uint8_t len = 0;
  if (!comnd_.text(text, " Confirm with carriage return ", len)) return false;
  if (len != 0) {
    show("\r\n?Not confirmed");
    return true;
  }
  // A name's value is the key to its body. Without macros only the closing CR LF is written.
  for (const Keyword& k : macros_.names()) {
    show("\r\n ");
    show(k.text);
    show(" = ");
    // Bodies are shown the way SHOW KEY shows definitions.
    std::string_view body = macros_.body(k.value);
    show(render_key_text({reinterpret_cast<const uint8_t*>(body.data()), body.size()}));
  }
  show("\r\n");
  return true;
}

}  // namespace tolvar
