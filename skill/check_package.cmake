# Checks the skill package: the folder holds exactly SKILL.md at its root (the same bytes as
# the source SKILL.md), the skill program in "scripts" and the server of this release in
# "assets", and the ZIP unpacks to the same files, byte for byte.
#   cmake -DPACKAGE_DIR=<dir holding quorlin-veltane and its ZIP> -DSKILL_MD=<source SKILL.md>
#         -DWORK_DIR=<scratch> -P ...
set(expected "quorlin-veltane/SKILL.md;quorlin-veltane/assets/Quorlin_MCP_Server_V2.1.10.exe;quorlin-veltane/scripts/quorlin_skill.exe")

file(GLOB_RECURSE folder_files RELATIVE ${PACKAGE_DIR} ${PACKAGE_DIR}/quorlin-veltane/*)
list(SORT folder_files)
if(NOT folder_files STREQUAL expected)
  message(FATAL_ERROR "package folder holds: ${folder_files}")
endif()

file(SHA256 ${SKILL_MD} source_hash)
file(SHA256 ${PACKAGE_DIR}/quorlin-veltane/SKILL.md package_hash)
if(NOT source_hash STREQUAL package_hash)
  message(FATAL_ERROR "the package's SKILL.md differs from ${SKILL_MD}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(ARCHIVE_EXTRACT INPUT ${PACKAGE_DIR}/quorlin-veltane.zip DESTINATION ${WORK_DIR})
file(GLOB_RECURSE zip_files RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
list(SORT zip_files)
if(NOT zip_files STREQUAL expected)
  message(FATAL_ERROR "package ZIP holds: ${zip_files}")
endif()
foreach(name IN LISTS expected)
  file(SHA256 ${PACKAGE_DIR}/${name} folder_hash)
  file(SHA256 ${WORK_DIR}/${name} zip_hash)
  if(NOT folder_hash STREQUAL zip_hash)
    message(FATAL_ERROR "${name} differs between the folder and the ZIP")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "skill package: ${expected}")
