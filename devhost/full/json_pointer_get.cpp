// The development host's JSON_Pointer::get: a path that resolves to anything
// but a plain string gives false, the target untouched.
#include "devhost/shared/host_choices.h"

bool devhost::pointer_target_string(const json_spirit::Value& target, std::string& out)
{
  if (target.type() != json_spirit::str_type)
    // A secure string is not handed out: its text would end up in a plain
    // string.
    return false;
  out = target.get_str();
  return true;
}
