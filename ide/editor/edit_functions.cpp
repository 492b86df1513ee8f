#include "editor/edit_functions.h"

#include <cstring>

#include "windows/key_map.h"
#include "windows/window.h"

const char* const edit_function_names[FN_COUNT] = {
    "BLI", "FLI", "BCH", "FCH", "BPG", "FPG", "SOL", "EOL", "CMD", "REP", "INS", "DEL", "BSD", "ELD",
    "POS", "TOP", "TAG", "DLI", "DLE", "IDL", "FUN", "SOF", "EOF", "BWR", "FWR", "HLP", "XXX"};

const char* const extended_function_names[FN_EXTENDED_END - FN_EXTENDED_FIRST] = {"UND", "RDO", "SAV",
                                                                                  "NXE", "NXF", "GTL"};

const char* key_macros[MAX_MACROS] = {};
int macro_count = 0;

int edit_function_code(const char* name) {
  for (int f = 0; f < FN_COUNT; ++f)
    if (std::strcmp(name, edit_function_names[f]) == 0) return f;
  for (int f = FN_EXTENDED_FIRST; f < FN_EXTENDED_END; ++f)
    if (std::strcmp(name, extended_function_names[f - FN_EXTENDED_FIRST]) == 0) return f;
  return -1;
}

void edit_default_keys(uint8_t* map) {
  std::memset(map, 0, KEY_SLOTS);
  for (int i = 0; i < 26; ++i) map[i] = static_cast<uint8_t>(i + 1);
  map[SLOT_ESC] = 27;
  static const struct {
    int code;
    int function;
  } DEFAULTS[] = {
      {KEY_UP, FN_BLI},         {KEY_DOWN, FN_FLI},       {KEY_LEFT, FN_BCH},       {KEY_RIGHT, FN_FCH},
      {KEY_PGUP, FN_BPG},       {KEY_PGDN, FN_FPG},       {KEY_HOME, FN_SOL},       {KEY_END, FN_EOL},
      {KEY_KP_PLUS, FN_CMD},    {KEY_KP_MINUS, FN_REP},   {KEY_INS, FN_INS},        {KEY_DEL, FN_DEL},
      {KEY_BS, FN_BSD},         {KEY_F1, FN_HLP},         {KEY_F2, FN_POS},         {KEY_F3, FN_ELD},
      {KEY_F4, FN_TAG},         {KEY_F5, FN_DLI},         {KEY_F6, FN_DLE},         {KEY_F7, FN_IDL},
      {KEY_F8, FN_FUN},         {KEY_F9, FN_REP},         {KEY_F10, FN_CMD},        {KEY_CTRL_PGUP, FN_SOF},
      {KEY_CTRL_PGDN, FN_EOF},  {KEY_CTRL_HOME, FN_TOP},  {KEY_CTRL_LEFT, FN_BWR},  {KEY_CTRL_RIGHT, FN_FWR},
      // The added functions sit on Alt letters, which no original binding uses.
      {key_alt('U'), FN_UND},   {key_alt('R'), FN_RDO},   {key_alt('S'), FN_SAV},   {key_alt('N'), FN_NXE},
  };
  for (const auto& d : DEFAULTS) map[key_slot(d.code)] = static_cast<uint8_t>(BIND_FUNCTION + d.function);
}
