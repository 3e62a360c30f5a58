// The contract-minimal host's JSON_Pointer::get: a path that resolves to
// anything but a string throws (the development host's gives false).
#include "devhost/shared/host_choices.h"

#include <stdexcept>

bool devhost::pointer_target_string(const json_spirit::Value& target, std::string& out)
{
  using namespace json_spirit;
  if (target.type() == str_type)
    out = target.get_str();
  else if (target.type() == secure_str_type)
    out.assign(target.get_secure_str().data(), target.get_secure_str().size());
  else
    throw std::domain_error("the JSON Pointer path resolves to a value that is not a string");
  return true;
}
