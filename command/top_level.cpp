// The top-level command table and its help text.
#include "command/program.h"

namespace tolvar {

namespace {

constexpr uint16_t v(CommandId id) {
  return static_cast<uint16_t>(id);
}

// C stands before CLOSE and CONNECT so that C alone is CONNECT; H stands
// before HANGUP and HELP so that H alone is still HELP.
constexpr Keyword kTopLevel[] = {
    {"BYE", v(CommandId::kBye)},
    {"C", v(CommandId::kConnect)},
    {"CLOSE", v(CommandId::kClose)},
    {"CONNECT", v(CommandId::kConnect)},
    {"DEFINE", v(CommandId::kDefine)},
    {"DELETE", v(CommandId::kDelete)},
    {"DIRECTORY", v(CommandId::kDirectory)},
    {"DO", v(CommandId::kDo)},
    {"EXIT", v(CommandId::kExit)},
    {"FINISH", v(CommandId::kFinish)},
    {"GET", v(CommandId::kGet)},
    {"H", v(CommandId::kHelp)},
    {"HANGUP", v(CommandId::kHangup)},
    {"HELP", v(CommandId::kHelp)},
    {"LOCAL", v(CommandId::kLocal)},
    {"LOG", v(CommandId::kLog)},
    {"LOGOUT", v(CommandId::kLogout)},
    {"PUSH", v(CommandId::kPush)},
    {"QUIT", v(CommandId::kQuit)},
    {"RECEIVE", v(CommandId::kReceive)},
    {"REMOTE", v(CommandId::kRemote)},
    {"RUN", v(CommandId::kRun)},
    {"SEND", v(CommandId::kSend)},
    {"SERVER", v(CommandId::kServer)},
    {"SET", v(CommandId::kSet)},
    {"SHOW", v(CommandId::kShow)},
    {"SPACE", v(CommandId::kSpace)},
    {"STATUS", v(CommandId::kStatus)},
    {"TAKE", v(CommandId::kTake)},
};
static_assert(std::size(kTopLevel) == 29);
constexpr KeywordTable kTopLevelTable{kTopLevel};
static_assert(kTopLevelTable.sorted());

}  // namespace

const KeywordTable& top_level_table() {
  return kTopLevelTable;
}

const char* const kTopLevelHelp =
    "\r\nBYE\t\tCLOSE\t\tCONNECT\t\tDEFINE\t\t\r\n"
    "DELETE\t\tDIRECTORY\tDO\t\tEXIT\t\t\r\n"
    "FINISH\t\tGET\t\tHANGUP\t\tHELP\t\t\r\n"
    "LOCAL\t\tLOG\t\tLOGOUT\t\tPUSH\t\t\r\n"
    "QUIT\t\tRECEIVE\t\tREMOTE\t\tRUN\t\t\r\n"
    "SEND\t\tSERVER\t\tSET\t\tSHOW\t\t\r\n"
    "SPACE\t\tSTATUS\t\tTAKE";

}  // namespace tolvar
