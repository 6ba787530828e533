/*
 * Builds the SkillServices that the program runs with, binding each of its five callbacks to the
 * core function of the same name.
 */
#include "core/bridge_client.h"
#include "core/crypto.h"
#include "core/locator.h"
#include "core/release.h"
#include "skill/bridge_search.h"
#include "skill/subcommands.h"

namespace mml {

SkillServices default_skill_services() {
  SkillServices services;
  services.locate_parser_exe = locate_parser_exe;
  services.find_bridge_program = find_bridge_program;
  services.invoke_bridge = invoke_bridge;
  services.download_latest_parser = download_latest_parser;
  services.random_id = random_id;
  return services;
}

}  // namespace mml
